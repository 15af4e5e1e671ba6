"""Compound documents exchanged with tools that no one here wrote.

    interop.py CASE --zeldoc PATH

Cases:
  pack              zeldoc pack writes a tree; olefile and gsf read every stream back
  wide              a storage of 100,000 streams: olefile and gsf read it, its tree is
                    a balanced red-black tree
  names             Latin-1 names as olefile and gsf show them; other names and
                    symbolic links refused, followed with --dereference
  read-gsf          gsf createole writes; zeldoc reads what olefile reads
  read-storage-lite OLE::Storage_Lite writes (with a 10 MB stream); zeldoc reads
  read-workbook     Spreadsheet::WriteExcel writes a workbook; zeldoc reads
  refuse-4096       a document with 4096-byte sectors, which olefile reads, is refused
  damaged           damaged documents end with a status, never a crash or a hang
  looped-chains     the stored documents whose data chains loop fail zeldoc cat (gsf refuses
                    the FAT one too), while their sound streams still read

Run with /usr/bin/python3, which sees Debian's olefile.
"""

import argparse
import os
import random
import re
import resource
import struct
import subprocess
import sys
import tempfile

import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 120


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, timeout=TIMEOUT, **kw):
    return subprocess.run(args, capture_output=True, timeout=timeout, **kw)


def data(size, seed):
    return random.Random(seed).randbytes(size)


def escape(name):
    """A name as zeldoc prints it: narrowed to 8 bits, controls as \\xNN."""
    out = []
    for ch in name:
        c = ord(ch) & 0xFF
        if c == 0x5C:
            out.append("\\\\")
        elif c < 0x20 or c == 0x7F or c == 0x2F:
            out.append("\\x%02X" % c)
        else:
            out.append(chr(c))
    return "".join(out)


class Zeldoc:
    def __init__(self, path):
        self.path = path

    def ls(self, doc):
        r = run([self.path, "ls", doc])
        check(r.returncode == 0, "zeldoc ls %s: status %d: %s" % (doc, r.returncode, r.stderr))
        listing = {}
        for line in r.stdout.decode("utf-8").splitlines():
            m = re.match(r"^(storage|stream|other)\s+(\d+) (.*)$", line)
            check(m is not None, "zeldoc ls: unexpected line %r" % line)
            check(m.group(3) not in listing, "zeldoc ls lists %s twice" % m.group(3))
            listing[m.group(3)] = (m.group(1), int(m.group(2)))
        return listing

    def cat(self, doc, path):
        r = run([self.path, "cat", doc, path])
        check(r.returncode == 0, "zeldoc cat %s %s: status %d: %s"
              % (doc, path, r.returncode, r.stderr))
        return r.stdout


def olefile_view(doc):
    """Every storage and stream that olefile finds, with the stream bytes."""
    ole = olefile.OleFileIO(doc)
    try:
        view = {}
        for parts in ole.listdir(streams=True, storages=True):
            key = "/".join(escape(p) for p in parts)
            if ole.get_type(parts) == olefile.STGTY_STORAGE:
                view[key] = ("storage", 0, None)
            else:
                view[key] = ("stream", ole.get_size(parts), ole.openstream(parts).read())
        return view
    finally:
        ole.close()


def same_as_olefile(zeldoc, doc):
    """zeldoc lists what olefile lists and reads the same bytes."""
    view = olefile_view(doc)
    listing = zeldoc.ls(doc)
    check(set(listing) == set(view),
          "%s: zeldoc lists %s, olefile %s" % (doc, sorted(listing), sorted(view)))
    for path, (kind, size, content) in view.items():
        check(listing[path] == (kind, size),
              "%s: %s is %s for zeldoc, %s for olefile" % (doc, path, listing[path], (kind, size)))
        if kind == "stream":
            got = zeldoc.cat(doc, path)
            check(got == content, "%s: %s: zeldoc reads %d bytes, olefile %d, or they differ"
                  % (doc, path, len(got), len(content)))
    return len(view)


def write_tree(root, tree):
    for name, value in tree.items():
        path = os.path.join(root, name)
        if isinstance(value, dict):
            os.mkdir(path)
            write_tree(path, value)
        else:
            with open(path, "wb") as f:
                f.write(value)


def flatten(tree, prefix=""):
    for name, value in tree.items():
        if isinstance(value, dict):
            yield prefix + name, None
            yield from flatten(value, prefix + name + "/")
        else:
            yield prefix + name, value


def gsf_list(doc, timeout=TIMEOUT):
    r = run(["gsf", "list", doc], timeout=timeout)
    check(r.returncode == 0, "gsf list %s: %s" % (doc, r.stderr))
    found = {}
    for line in r.stdout.decode().splitlines()[1:]:
        m = re.match(r"^([fd])\s+(?:\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\s+)?(\d+) (.*)$", line)
        check(m is not None, "gsf list: unexpected line %r" % line)
        if m.group(3) != "*root*":
            found[m.group(3)] = (m.group(1), int(m.group(2)))
    return found


def remove_nest(top):
    """Removes folders nested in top/d/d/..., which shutil would remove by
    recursion too deep for Python: the nest is lifted one level at a time."""
    nest, lifted = os.path.join(top, "d"), os.path.join(top, "lifted")
    while os.path.isdir(nest):
        inner = os.path.join(nest, "d")
        if os.path.isdir(inner):
            os.rename(inner, lifted)
        for name in os.listdir(nest):
            os.remove(os.path.join(nest, name))
        os.rmdir(nest)
        if os.path.isdir(lifted):
            os.rename(lifted, nest)


def case_pack(zeldoc, work):
    tree = {
        "Ten": data(10, 1),
        "Empty": b"",
        "Storage": {
            "MiniEdge": data(4095, 2),
            "Cutoff": data(4096, 3),
            "Past": data(4097, 4),
            "Nested": {"Deeper": {"Leaf": data(777, 5), "Nothing": b""}, "Small": data(64, 6)},
            "EmptyStorage": {},
        },
        "Large": data(300000, 7),
        "Huge": data(10 * 1024 * 1024, 8),
        "MixedCase": data(100, 9),
        "mixedcasf": data(101, 10),
    }
    source = os.path.join(work, "tree")
    os.mkdir(source)
    write_tree(source, tree)
    doc = os.path.join(work, "packed.doc")
    r = run([zeldoc.path, "pack", doc, source])
    check(r.returncode == 0, "zeldoc pack: status %d: %s" % (r.returncode, r.stderr))
    check(os.path.getsize(doc) > 10 * 1024 * 1024, "the packed document is too small")

    # olefile: the same entries, every stream's bytes identical to the files.
    view = olefile_view(doc)
    expected = dict(flatten(tree))
    check(set(view) == set(expected), "olefile lists %s, expected %s"
          % (sorted(view), sorted(expected)))
    for path, content in expected.items():
        kind, size, got = view[path]
        if content is None:
            check(kind == "storage", "olefile: %s is not a storage" % path)
        else:
            check(kind == "stream" and got == content, "olefile: %s differs" % path)
    ole = olefile.OleFileIO(doc)
    check(ole.root.name == "Root Entry", "olefile: root named %r" % ole.root.name)
    ole.close()

    # gsf: list and cat.
    listed = gsf_list(doc)
    check(set(listed) == set(expected), "gsf lists %s" % sorted(listed))
    for path, content in expected.items():
        if content is None:
            # gsf shows a storage without children as an empty file, its own
            # documents' too.
            empty = not any(p.startswith(path + "/") for p in expected)
            check(listed[path][0] == "d" or (empty and listed[path] == ("f", 0)),
                  "gsf: %s is not a folder" % path)
            continue
        check(listed[path] == ("f", len(content)), "gsf: %s listed as %s" % (path, listed[path]))
        r = run(["gsf", "cat", doc, path])
        check(r.returncode == 0 and r.stdout == content,
              "gsf cat %s: status %d, %d bytes" % (path, r.returncode, len(r.stdout)))

    # And our own reader agrees with olefile.
    same_as_olefile(zeldoc, doc)

    # Names that the format cannot hold are refused, and nothing is left behind.
    bad = os.path.join(work, "bad")
    os.mkdir(bad)
    write_tree(bad, {"x" * 31: b"long"})
    out = os.path.join(work, "bad.doc")
    r = run([zeldoc.path, "pack", out, bad])
    check(r.returncode == 1 and not os.path.exists(out), "a 31-character name was accepted")

    # Folders nested 1500 deep pack with a few descriptors, one level at a time.
    deep = os.path.join(work, "deep")
    os.mkdir(deep)
    fd = os.open(deep, os.O_RDONLY)
    for _ in range(1500):
        os.mkdir("d", dir_fd=fd)
        inner = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    leaf = os.open("leaf", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(leaf, b"at the bottom")
    os.close(leaf)
    os.close(fd)
    out = os.path.join(work, "deep.doc")
    r = run([zeldoc.path, "pack", out, deep],
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (16, 16)))
    check(r.returncode == 0, "zeldoc pack of 1500 levels: status %d: %s" % (r.returncode, r.stderr))
    bottom = "d/" * 1500 + "leaf"
    check(zeldoc.cat(out, bottom) == b"at the bottom", "zeldoc cat of the deepest stream")
    r = run(["gsf", "cat", out, bottom])
    check(r.returncode == 0 and r.stdout == b"at the bottom", "gsf cat of the deepest stream")
    remove_nest(deep)
    print("pack: %d entries read back by olefile and gsf; 1500 levels" % len(expected))


def sibling_tree(ole, storage):
    """Depth of a storage's sibling tree, and whether its colours are those of
    a red-black tree (no red entry below a red one, every path as many black
    entries)."""
    entries = ole.direntries
    depth, valid, blacks = 0, True, set()
    pending = [(storage.sid_child, 1, 0, False)]
    while pending:
        sid, level, black, red_above = pending.pop()
        if sid == olefile.NOSTREAM:
            blacks.add(black)
            continue
        entry = entries[sid] or ole._load_direntry(sid)
        red = entry.color == 0  # the format: 0 red, 1 black
        valid = valid and not (red and red_above)
        depth = max(depth, level)
        black += 0 if red else 1
        pending.append((entry.sid_left, level + 1, black, red))
        pending.append((entry.sid_right, level + 1, black, red))
    return depth, valid and len(blacks) == 1


def case_wide(zeldoc, work):
    count = 100000
    source = os.path.join(work, "wide")
    os.mkdir(source)
    names = ["n%05d" % i for i in range(count)]
    for i, name in enumerate(names):
        with open(os.path.join(source, name), "wb") as f:
            f.write(b"%d" % i)
    doc = os.path.join(work, "wide.doc")
    r = run([zeldoc.path, "pack", doc, source])
    check(r.returncode == 0, "zeldoc pack: status %d: %s" % (r.returncode, r.stderr))

    ole = olefile.OleFileIO(doc)
    try:
        listed = sorted(p[0] for p in ole.listdir())
        check(listed == names, "olefile lists %d of %d streams" % (len(listed), count))
        for i in random.Random(1).sample(range(count), 200):
            got = ole.openstream(names[i]).read()
            check(got == b"%d" % i, "olefile: %s reads %r" % (names[i], got))
        depth, valid = sibling_tree(ole, ole.root)
    finally:
        ole.close()
    # A balanced tree of 100,000 entries: 17 levels, the last one partly filled.
    check(depth == 17, "the tree of %d entries is %d deep" % (count, depth))
    check(valid, "the tree's colours are no red-black colouring")

    # gsf's reader sorts each storage's children as it finds them, which
    # takes it minutes for this one (longer for a document it wrote itself),
    # so its listing is the one read here; pack has gsf read streams.
    listed = gsf_list(doc, timeout=1200)
    check(sorted(listed) == names, "gsf lists %d of %d streams" % (len(listed), count))
    check(len(zeldoc.ls(doc)) == count, "zeldoc ls lists another number of streams")
    check(zeldoc.cat(doc, names[54321]) == b"54321", "zeldoc cat %s" % names[54321])
    print("wide: %d streams read back by olefile, gsf and zeldoc; tree depth %d" % (count, depth))


def case_names(zeldoc, work):
    source = os.path.join(work, "names")
    os.mkdir(source)
    longest = "\u00e9" * 30
    write_tree(source, {"caf\u00e9": b"1", "\u00c0 \u00ff": {longest: b"2"}, "plain": b"3"})
    doc = os.path.join(work, "names.doc")
    r = run([zeldoc.path, "pack", doc, source])
    check(r.returncode == 0, "zeldoc pack: status %d: %s" % (r.returncode, r.stderr))
    expected = {"caf\u00e9", "\u00c0 \u00ff", "\u00c0 \u00ff/" + longest, "plain"}
    ole = olefile.OleFileIO(doc)
    try:
        seen = {"/".join(p) for p in ole.listdir(streams=True, storages=True)}
        check(seen == expected, "olefile shows %r" % sorted(seen))
        check(ole.openstream(["\u00c0 \u00ff", longest]).read() == b"2", "olefile reads the long name")
    finally:
        ole.close()
    check(set(gsf_list(doc)) == expected, "gsf shows %r" % sorted(gsf_list(doc)))
    check(set(zeldoc.ls(doc)) == expected, "zeldoc ls shows %r" % sorted(zeldoc.ls(doc)))
    check(zeldoc.cat(doc, "CAF\u00e9") == b"1", "zeldoc cat of a Latin-1 name")

    # Refused with a message naming the file; nothing is left behind.
    refused = [
        ({"\u65e5\u672c": b"x"}, "\u65e5\u672c", "Latin-1"),
        ({"\u00e9" * 31: b"x"}, "\u00e9" * 31, "30 characters"),
        ({"ok": {"bad\udcff": b"x"}}, "ok/bad\udcff", "UTF-8"),
    ]
    for i, (tree, name, reason) in enumerate(refused):
        folder = os.path.join(work, "refused%d" % i)
        os.mkdir(folder)
        write_tree(folder, tree)
        out = os.path.join(work, "refused%d.doc" % i)
        r = run([zeldoc.path, "pack", out, folder])
        shown = os.fsencode(os.path.join(folder, name))
        check(r.returncode == 1 and shown in r.stderr and reason.encode() in r.stderr,
              "pack of %r: status %d, %r" % (name, r.returncode, r.stderr))
        check(not os.path.exists(out), "pack of %r left a document" % name)

    # Symbolic links: refused, or followed with --dereference; a loop refused.
    linked = os.path.join(work, "linked")
    write_tree(work, {"linked": {"file": b"target", "dir": {"inner": b"in"}}})
    os.symlink("file", os.path.join(linked, "to-file"))
    os.symlink("dir", os.path.join(linked, "to-dir"))
    out = os.path.join(work, "linked.doc")
    r = run([zeldoc.path, "pack", out, linked])
    check(r.returncode == 1 and b"to-dir" in r.stderr and not os.path.exists(out),
          "a symbolic link was followed without --dereference: %r" % r.stderr)
    r = run([zeldoc.path, "pack", "--dereference", out, linked])
    check(r.returncode == 0, "pack --dereference: %r" % r.stderr)
    check(zeldoc.ls(out) == {"dir": ("storage", 0), "dir/inner": ("stream", 2),
                             "file": ("stream", 6), "to-dir": ("storage", 0),
                             "to-dir/inner": ("stream", 2), "to-file": ("stream", 6)},
          "pack --dereference lists %r" % zeldoc.ls(out))
    os.symlink("..", os.path.join(linked, "dir", "up"))
    os.remove(out)
    r = run([zeldoc.path, "pack", "--dereference", out, linked])
    check(r.returncode == 1 and b"dir/up" in r.stderr and not os.path.exists(out),
          "a loop of links: status %d, %r" % (r.returncode, r.stderr))
    print("names: Latin-1 names shown alike by olefile, gsf and zeldoc; %d refusals"
          % (len(refused) + 2))


def case_read_gsf(zeldoc, work):
    tree = {
        "small.txt": data(10, 11),
        "edge.bin": data(4095, 12),
        "cutoff.bin": data(4096, 13),
        "large.bin": data(300000, 14),
        "empty": b"",
        "dir": {"inner.bin": data(5000, 15), "sub": {"leaf": data(1, 16)}},
    }
    source = os.path.join(work, "tree")
    os.mkdir(source)
    write_tree(source, tree)
    doc = os.path.join(work, "gsf.ole")
    names = sorted(tree)
    r = run(["gsf", "createole", doc] + names, cwd=source)
    check(r.returncode == 0, "gsf createole: %s" % r.stderr)
    count = same_as_olefile(zeldoc, doc)
    print("read-gsf: %d entries" % count)


def case_read_storage_lite(zeldoc, work):
    doc = os.path.join(work, "lite.ole")
    r = run(["perl", os.path.join(HERE, "make_storage_lite.pl"), doc, "big"])
    check(r.returncode == 0, "OLE::Storage_Lite: %s" % r.stderr)
    count = same_as_olefile(zeldoc, doc)
    print("read-storage-lite: %d entries" % count)


def case_read_workbook(zeldoc, work):
    for rows in (0, 3000):
        doc = os.path.join(work, "book%d.xls" % rows)
        r = run(["perl", os.path.join(HERE, "make_workbook.pl"), doc, str(rows)])
        check(r.returncode == 0, "Spreadsheet::WriteExcel: %s" % r.stderr)
        count = same_as_olefile(zeldoc, doc)
        print("read-workbook %d rows: %d entries" % (rows, count))


def large_sector_document():
    """A version 4 document with 4096-byte sectors: one stream of 5000 bytes."""
    size = 4096
    # Sector 0: FAT; 1: directory; 2-3: the stream.
    fat = [0xFFFFFFFD, 0xFFFFFFFE, 3, 0xFFFFFFFE] + [0xFFFFFFFF] * (size // 4 - 4)
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 4, 0xFFFE, 12, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 1, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    struct.pack_into("<I", header, 76, 0)
    header[80:512] = b"\xff" * 432
    header = bytes(header) + bytes(size - 512)

    def entry(name, kind, child, start, length):
        raw = name.encode("utf-16-le") + b"\0\0"
        e = bytearray(128)
        e[0:len(raw)] = raw
        struct.pack_into("<HBBIII", e, 64, len(raw), kind, 1, 0xFFFFFFFF, 0xFFFFFFFF, child)
        struct.pack_into("<III", e, 116, start, length, 0)
        return bytes(e)

    directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Data", 2, 0xFFFFFFFF, 2, 5000)
    directory += bytes(size - len(directory))
    content = data(5000, 21)
    return header + struct.pack("<%dI" % len(fat), *fat) + directory + content + bytes(
        2 * size - len(content)), content


def case_refuse_4096(zeldoc, work):
    doc = os.path.join(work, "v4.ole")
    raw, content = large_sector_document()
    with open(doc, "wb") as f:
        f.write(raw)
    ole = olefile.OleFileIO(doc)
    check(ole.openstream("Data").read() == content, "olefile cannot read the v4 fixture")
    ole.close()
    for args in (["ls", doc], ["cat", doc, "Data"]):
        r = run([zeldoc.path] + args)
        check(r.returncode == 1 and r.stdout == b"" and b"not a compound document" in r.stderr,
              "zeldoc %s: status %d, %r" % (args[0], r.returncode, r.stderr))
    print("refuse-4096: refused with status 1")


def mutations(raw, seed, count):
    """Damaged copies of a document: fields that matter, then random bytes."""
    header_fields = {44: [0x7FFFFFFF, 0], 48: [0x7FFFFFFF, 0xFFFFFFFE, 0], 60: [0x7FFFFFFF, 1],
                     64: [0x7FFFFFFF, 1000], 68: [0, 1], 72: [0x7FFFFFFF, 3]}
    for offset, values in header_fields.items():
        for v in values:
            b = bytearray(raw)
            struct.pack_into("<I", b, offset, v)
            yield "header %d = %#x" % (offset, v), bytes(b)
    for offset, v in ((30, 12), (30, 7), (32, 5), (32, 9), (28, 0xFEFF)):
        b = bytearray(raw)
        struct.pack_into("<H", b, offset, v)
        yield "header %d = %d" % (offset, v), bytes(b)
    first_dir, = struct.unpack_from("<I", raw, 48)
    directory = (first_dir + 1) * 512
    entries = [directory + 128 * i for i in range(4)]
    for e in entries:
        for field in (68, 72, 76, 116, 120):
            for v in (0, 1, 2, 3, 0xFFFFFFF0, 0x3FFFFFFF):
                b = bytearray(raw)
                struct.pack_into("<I", b, e + field, v)
                yield "entry @%d field %d = %#x" % (e, field, v), bytes(b)
        b = bytearray(raw)
        struct.pack_into("<H", b, e + 64, 0xFFFF)
        yield "entry @%d name length" % e, bytes(b)
    rng = random.Random(seed)
    for i in range(count):
        b = bytearray(raw)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        yield "random %d" % i, bytes(b)


def case_damaged(zeldoc, work):
    # A small document with a nested storage, mini and regular streams.
    source = os.path.join(work, "tree")
    os.mkdir(source)
    write_tree(source, {"a": data(100, 31), "b": data(5000, 32), "s": {"c": data(700, 33)}})
    good = os.path.join(work, "good.doc")
    r = run([zeldoc.path, "pack", good, source])
    check(r.returncode == 0, "zeldoc pack: %s" % r.stderr)
    with open(good, "rb") as f:
        raw = f.read()
    doc = os.path.join(work, "damaged.doc")
    runs = 0
    for what, damaged in mutations(raw, 41, 60):
        with open(doc, "wb") as f:
            f.write(damaged)
        for args in (["ls", doc], ["cat", doc, "b"], ["cat", doc, "s/c"]):
            try:
                r = run([zeldoc.path] + args, timeout=20)
            except subprocess.TimeoutExpired:
                raise Failure("%s: zeldoc %s hangs" % (what, args[0]))
            check(r.returncode in (0, 1), "%s: zeldoc %s ends with status %d: %s"
                  % (what, " ".join(args[:1] + args[2:]), r.returncode, r.stderr[-2000:]))
            runs += 1
    print("damaged: %d runs, every one ended with a status" % runs)


def case_looped_chains(zeldoc, work):
    # Each holds Data (9000 bytes, regular sectors) and Small (190 bytes, mini
    # sectors); one chain of each file comes back to a sector it passed.
    stored = os.path.join(HERE, "..", "..", "data", "cfb", "fail")
    for name, looped, sound in (("looped-fat-chain.doc", "Data", "Small"),
                                ("looped-minifat-chain.doc", "Small", "Data")):
        doc = os.path.join(stored, name)
        r = run([zeldoc.path, "cat", doc, looped])
        check(r.returncode != 0, "%s: zeldoc cat %s succeeded" % (name, looped))
        check(r.stdout == b"", "%s: zeldoc cat %s gave %d bytes" % (name, looped, len(r.stdout)))
        message = r.stderr.decode()
        check(message.count("\n") == 1 and doc in message and looped in message,
              "%s: zeldoc cat %s said %r" % (name, looped, message))
        r = run([zeldoc.path, "cat", doc, sound])
        check(r.returncode == 0 and len(r.stdout) == (9000 if sound == "Data" else 190),
              "%s: zeldoc cat %s: status %d" % (name, sound, r.returncode))
    r = run(["gsf", "cat", os.path.join(stored, "looped-fat-chain.doc"), "Data"])
    check(len(r.stdout) < 9000, "gsf read the looped chain whole")
    print("looped-chains: refused by zeldoc cat, the sound streams read")


def case_cli(zeldoc, work):
    source = os.path.join(work, "tree")
    os.mkdir(source)
    write_tree(source, {"a": b"alpha", "s": {"\x05Info": b"x"}})
    doc = os.path.join(work, "cli.doc")
    check(run([zeldoc.path, "pack", doc, source]).returncode == 0, "pack failed")
    r = run([zeldoc.path, "--help"])
    check(r.returncode == 0 and b"usage: zeldoc ls FILE" in r.stdout, "--help")
    expectations = [
        ([], 2), (["ls"], 2), (["frobnicate", doc], 2), (["cat", doc], 2),
        (["ls", os.path.join(work, "missing.doc")], 1),
        (["ls", source], 1),                       # a folder is no document
        (["cat", doc, "missing"], 1), (["cat", doc, "s"], 1), (["cat", doc, "s/a"], 1),
        (["cat", doc, "a/b"], 1), (["cat", doc, "bad\\q"], 2), (["cat", doc, "/"], 2),
        (["pack", os.path.join(work, "x.doc"), os.path.join(work, "nowhere")], 1),
        (["pack", os.path.join(work, "no", "such", "dir.doc"), source], 1),
        (["pack", os.path.join(work, "y.doc"), os.path.join(work, "odd")], 1),
    ]
    write_tree(work, {"odd": {"back\\slash": b"?"}})
    for args, status in expectations:
        r = run([zeldoc.path] + args)
        check(r.returncode == status, "zeldoc %s: status %d, expected %d"
              % (" ".join(args), r.returncode, status))
        check(status == 0 or r.stderr.startswith(b"zeldoc: ") or b"usage:" in r.stderr,
              "zeldoc %s: no message" % " ".join(args))
    check(zeldoc.cat(doc, "A") == b"alpha", "names are found regardless of case")
    check(zeldoc.cat(doc, "s/\\x05info") == b"x", "escaped byte in a path")
    listing = zeldoc.ls(doc)
    check(listing == {"a": ("stream", 5), "s": ("storage", 0), "s/\\x05Info": ("stream", 1)},
          "listing %r" % listing)
    print("cli: %d usage cases" % len(expectations))


CASES = {
    "cli": case_cli,
    "pack": case_pack,
    "wide": case_wide,
    "names": case_names,
    "read-gsf": case_read_gsf,
    "read-storage-lite": case_read_storage_lite,
    "read-workbook": case_read_workbook,
    "refuse-4096": case_refuse_4096,
    "damaged": case_damaged,
    "looped-chains": case_looped_chains,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--zeldoc", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zeldoc-") as work:
        try:
            CASES[args.case](Zeldoc(args.zeldoc), work)
        except Failure as failure:
            print("FAIL: %s" % failure, file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

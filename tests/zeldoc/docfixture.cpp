/*
 * Builds, damages and reads back the compound documents that the tests work on. Tests describe a
 * document as a list of items with bytes from a seeded generator, have it written to a temporary
 * path, and compare what the reader returns with the same bytes generated again. For damage, a
 * test loads the whole file into memory, overwrites little-endian words at computed offsets and
 * saves a copy. Handles are released innermost first, with the file stream last.
 */
#include "docfixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

namespace doctest {

// The same size and seed give the same bytes, so tests regenerate the expected data instead of
// keeping it.
Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        out[i] = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

Bytes readFile(const std::string& path) {
    // A file that cannot be opened gives an empty result, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

uint32_t le32(const Bytes& b, size_t at) {
    // The top byte is widened first: promoted to int, a value of 128 or more shifted by 24 would
    // not fit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
void put32(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void put16(Bytes& b, size_t at, uint16_t value) {
    b[at] = static_cast<uint8_t>(value);
    b[at + 1] = static_cast<uint8_t>(value >> 8);
}

TempPath::TempPath(const std::string& name) {
    // The process id keeps test processes running at once apart; within one process, equal names
    // share one path.
    path_ = testing::TempDir() + "zeldoc-" + std::to_string(getpid()) + "-" + name;
}
TempPath::~TempPath() { std::remove(path_.c_str()); }

namespace {

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        // Empty pieces are dropped, so "a//b/" gives "a" and "b".
        if (end > start) names.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return names;
}

}  // namespace

bool writeDocument(const std::string& path, const std::vector<Item>& items) {
    const ZelHandle file = zelOpen(path.c_str(), nullptr, ZEL_OPEN_CREATE);
    if (file == 0) return false;
    const ZelHandle root = zelCreateStorage(file, 0, "Root Entry");
    bool ok = root != 0;
    std::map<std::string, ZelHandle> storages;
    std::vector<ZelHandle> order;
    for (const Item& item : items) {
        if (!ok) break;
        const std::vector<std::string> names = split(item.path);
        const std::string parentPath = item.path.find('/') == std::string::npos
                                           ? ""
                                           : item.path.substr(0, item.path.rfind('/'));
        // A parent not created earlier in the list is looked up as 0, which ends the write with
        // false.
        const ZelHandle parent = parentPath.empty() ? root : storages[parentPath];
        if (parent == 0) return false;
        if (!item.content) {
            const ZelHandle storage = zelCreateStorage(file, parent, names.back().c_str());
            ok = storage != 0;
            storages[item.path] = storage;
            order.push_back(storage);
        } else {
            const ZelHandle stream = zelCreateStream(parent, names.back().c_str());
            ok = stream != 0;
            if (ok && !item.content->empty()) {
                const auto size = static_cast<int32_t>(item.content->size());
                ok = zelWrite(stream, item.content->data(), size) == size;
            }
            if (stream != 0) zelClose(stream);
        }
    }
    // Storages stay open until all items are written, then close in reverse order, children before
    // parents; a failure is recorded but the remaining closes still run.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (*it != 0 && zelCloseStorage(*it) != 0) ok = false;
    if (root != 0 && zelCloseStorage(root) != 0) ok = false;
    if (zelClose(file) != 0) ok = false;
    return ok;
}

OpenDoc::OpenDoc(const std::string& path) {
    file_ = zelOpen(path.c_str(), nullptr, ZEL_OPEN_READ);
    if (file_ != 0) root_ = zelOpenStorage(file_, "Root Entry");
}

OpenDoc::~OpenDoc() {
    if (root_ != 0) zelCloseStorage(root_);
    if (file_ != 0) zelClose(file_);
}

Bytes drain(ZelHandle stream, int32_t chunk) {
    Bytes out;
    std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        const int32_t got = zelRead(stream, buffer.data(), chunk);
        // End and read error both stop here, so bytes read before an error are returned as if
        // complete.
        if (got <= 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    }
    return out;
}

std::optional<Bytes> readStream(const std::string& file, const std::string& path) {
    OpenDoc doc(file);
    if (doc.root() == 0) return std::nullopt;
    const std::vector<std::string> names = split(path);
    std::vector<ZelHandle> storages;
    ZelHandle storage = doc.root();
    std::optional<Bytes> result;
    bool ok = true;
    // Opens every name but the last: for "Outer/Inner/Leaf", Outer and then Inner.
    for (size_t i = 0; i + 1 < names.size() && ok; ++i) {
        storage = zelOpenStorage(storage, names[i].c_str());
        ok = storage != 0;
        if (ok) storages.push_back(storage);
    }
    if (ok) {
        const ZelHandle stream = zelOpenStream(storage, names.back().c_str());
        if (stream != 0) {
            // An empty stream gives an empty value, distinct from the nullopt of a failed open.
            result = drain(stream);
            zelCloseStream(stream);
        }
    }
    for (auto it = storages.rbegin(); it != storages.rend(); ++it) zelCloseStorage(*it);
    return result;
}

// The added 1 skips the 512-byte header: first directory sector 1 and index 5 give 2 * 512 + 640 =
// 1664.
size_t entryOffset(const Bytes& doc, uint32_t index) {
    // Directory sectors of the documents written here follow one another.
    return (size_t{le32(doc, 48)} + 1) * 512 + size_t{index} * 128;
}

}  // namespace doctest

/*
 * Drives the import filter, the text form, the resource, document and profile code with arbitrary
 * bytes, and aborts through `broken` when a result contradicts a rule; input that is merely
 * refused is an ordinary outcome. An import goes from `importDuv` to the entry found in the export
 * table, which reads either a memory block or a `HostStream`, whose calls come back through
 * `HostStream::proc`. That callback and `importDuv` share the `opened` pointer, so stream imports
 * cannot overlap. The path-based readers first write their input to a scratch file and remove it
 * at the end.
 */
#include "readers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "duv/filter.h"
#include "duv/resmgr.h"
#include "duv/results.h"
#include "duv/winmem.h"
#include "duv/winprof.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "duvtext/duv_text.h"
#include "hostlib/host_import.h"
#include "zelio/doclist.h"

extern "C" void fltLoadPointers(ZelLibrary* library);

namespace duvfuzz {
namespace {

// Stops the run where the rule broke, so that the fuzzer keeps the input.
[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "duvfuzz: %s\n", rule);
    std::abort();
}

// The table is searched on the first call only and the result kept. A missing entry is kept as
// null too, so the check after the search fails on each call rather than once.
ZelImportFileProc importEntry() {
    static const ZelImportFileProc entry = [] {
        ZelLibrary library{};
        fltLoadPointers(&library);
        for (int16_t i = 0; i < library.nExports; ++i) {
            const ZelExport& item = library.lpExports[i];
            // An item may carry no name, and strcmp must not be given null.
            if (item.lpszName != nullptr && std::strcmp(item.lpszName, ZEL_EXPORT_IMPORTFILE) == 0)
                return reinterpret_cast<ZelImportFileProc>(item.lpItem);
        }
        return ZelImportFileProc{};
    }();
    if (entry == nullptr) broken("no ImportFile in the export table");
    return entry;
}

}  // namespace

// The driver is found along LD_LIBRARY_PATH as a host would find it; it stays
// loaded between runs so that each import does not map it afresh.
void findDriver() {
    // A static initialiser runs once per process, so the repeated calls from `importDuv` cost
    // nothing and do not lengthen LD_LIBRARY_PATH each time.
    static const bool found = [] {
#ifdef DUV_MODULE_DIR
        const char* now = std::getenv("LD_LIBRARY_PATH");
        std::string path = DUV_MODULE_DIR;
        // The module directory goes in front here: with "/m" built in and "/a" in the environment
        // the path becomes "/m:/a", and the driver built with the fuzzer is found first.
        if (now != nullptr && *now != '\0') path += std::string(":") + now;
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);
        // The handle is dropped without a dlclose, which leaves one reference to the driver for
        // the life of the process. A failed load is only printed, and the runs go on.
        const std::string driver = std::string(DUV_MODULE_DIR) + "/zlunx2.flt";
        if (dlopen(driver.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr)
            std::fprintf(stderr, "duvfuzz: %s\n", dlerror());
#endif
        return true;
    }();
    (void)found;
}

namespace {
// The host answers an open with a 32-bit context, too narrow for an address:
// the stream opened is kept here and its context is 1. One at a time.
HostStream* opened = nullptr;
// Must differ from 0, which is what `proc` returns for an open that failed.
constexpr int32_t kOpenContext = 1;
}  // namespace

// The meaning of `context` depends on the operation: for an open it is the address `importDuv` put
// into `dwStreamContext`, for later calls it is the value that open returned. A later call with
// anything but `kOpenContext`, or after `importDuv` has cleared `opened`, aborts the run.
int32_t HostStream::proc(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    if (operation == ZEL_HOSTIO_OPEN) {
        auto* stream = reinterpret_cast<HostStream*>(context);
        if (stream == nullptr) broken("a host stream opened without the host's context");
        opened = stream;
        return stream->serve(operation, arg1, arg2) != 0 ? kOpenContext : 0;
    }
    if (context != kOpenContext || opened == nullptr)
        broken("a host stream call on no open context");
    return opened->serve(operation, arg1, arg2);
}

// Answers one call from `bytes_` and can make one chosen call fail. All operations share the one
// counter, so `failAt_` picks a call by its place in the whole sequence, opens and seeks included;
// as the counter moves on, the calls after it are answered normally.
int32_t HostStream::serve(int32_t operation, ZelWord arg1, ZelWord arg2) {
    const int call = calls_++;
    const bool read = operation == ZEL_HOSTIO_READ;
    reads_ += read;
    Failure how = Failure::None;
    if (call == failAt_) {
        // Only a read can come up short.
        how = how_ == Failure::Short && !read ? Failure::None : how_;
        // Stays false when a short read was planned but the chosen call was no read, so `failed_`
        // tells whether a failure was really delivered.
        failed_ = how != Failure::None;
        if (failed_) failedOperation_ = operation;
        // For a seek, arg1 points to the 32-bit offset and arg2 is the origin. Both are noted here
        // because the offset belongs to the caller and may be gone later.
        if (failed_ && operation == ZEL_HOSTIO_SEEK) {
            failedSeek_[0] = *reinterpret_cast<const int32_t*>(arg1);
            failedSeek_[1] = static_cast<int32_t>(arg2);
        }
    }
    switch (operation) {
    case ZEL_HOSTIO_OPEN: return how == Failure::None ? 1 : 0;
    case ZEL_HOSTIO_READ: {
        if (how == Failure::Error) return -1;
        const auto asked = static_cast<int32_t>(arg2);
        if (asked <= 0) return 0;
        // A seek may leave the position past the end, which would make the difference negative;
        // clamped to 0, such a read returns 0 bytes.
        const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(bytes_.size()) - position_);
        int64_t count = std::min<int64_t>(asked, left);
        // With 100 bytes asked and 7 left, a short read delivers 3; with 1 left it delivers none.
        // The position advances by what was delivered, so a following read continues without a
        // gap.
        if (how == Failure::Short) count /= 2;
        if (count > 0)
            std::memcpy(reinterpret_cast<void*>(arg1), bytes_.data() + position_,
                        static_cast<size_t>(count));
        position_ += count;
        return static_cast<int32_t>(count);
    }
    case ZEL_HOSTIO_WRITE: return -1;  // the input is read only
    case ZEL_HOSTIO_SEEK: {
        if (how == Failure::Error) return -1;
        const int32_t offset = *reinterpret_cast<const int32_t*>(arg1);
        // An unknown origin gives -1, and the test on `base` itself refuses it even where the
        // offset would make the sum positive, as -1 + 5 does.
        const int64_t base = arg2 == ZEL_SEEK_SET   ? 0
                             : arg2 == ZEL_SEEK_CUR ? position_
                             : arg2 == ZEL_SEEK_END ? static_cast<int64_t>(bytes_.size())
                                                    : -1;
        const int64_t target = base + offset;
        // The sum is formed in 64 bits so that it cannot overflow, and is limited to INT32_MAX
        // because the new position is also the 32-bit return value. A target past the end of the
        // data is accepted.
        if (base < 0 || target < 0 || target > INT32_MAX) return -1;
        position_ = target;
        return static_cast<int32_t>(target);
    }
    case ZEL_HOSTIO_CLOSE: return 0;
    default: return -1;
    }
}

// Runs one import and hands back its result code; a failing code is no broken rule. With a stream
// the data comes from the stream's own bytes, and `input` is not looked at.
int32_t importDuv(std::span<const uint8_t> input, HostStream* stream, const char* device,
                  const char* output) {
    findDriver();
    const ZelImportFileProc import = importEntry();
    duvhost::HostImport host;
    if (!host.ok()) return ZEL_ERR_MEMORY;
    const char* path = "";
    if (stream != nullptr) {
        host.structure()->Options.lpfnHostStream = &HostStream::proc;
        host.record().dwStreamContext = stream->context();
        path = "input.duv";
    } else {
        // The copy in the memory-stream form: the data, then the terminator.
        std::vector<uint8_t> copy(input.begin(), input.end());
        copy.push_back(0xFF);
        host.setMemoryCopy(copy.data(), static_cast<uint32_t>(copy.size()));
    }
    const int32_t result = import(0, device, output, path, &host.record());
    // The stream belongs to the caller and may end right after this call, so the pointer must not
    // outlive the import. A late stream call then meets null and aborts.
    opened = nullptr;
    if (host.structure()->lpDriver != nullptr) broken("the import left its driver bound");
    return result;
}

// Goes from text to bytes to listing and back to bytes. The comparison is made on bytes, since
// differently written texts may assemble to the same file; text the assembler refuses ends the run
// quietly.
void assembleText(std::span<const uint8_t> text) {
    const std::string_view form(reinterpret_cast<const char*>(text.data()), text.size());
    // A blob may name any file (a device, a pipe): reading files is not the
    // parser's part, and a run must not depend on what lies around.
    if (form.find('@') != std::string_view::npos) return;
    const duvtext::AssembleResult first = duvtext::assembleDuv(form);
    if (!first.ok()) return;
    const duvtext::DumpResult listing = duvtext::dumpDuv(first.bytes);
    const duvtext::AssembleResult again = duvtext::assembleDuv(listing.listing);
    if (!again.ok()) broken("a listing does not assemble");
    if (again.bytes != first.bytes) broken("a listing assembles to other bytes");
}

// Unlike `assembleText` there is no early way out: whatever the bytes are, the listing has to
// assemble. The four-iterator std::equal also compares lengths, so a missing or added tail counts
// as a difference.
void dumpDuv(std::span<const uint8_t> file) {
    const duvtext::DumpResult listing = duvtext::dumpDuv(file);
    const duvtext::AssembleResult again = duvtext::assembleDuv(listing.listing);
    if (!again.ok()) broken("a listing does not assemble");
    if (!std::equal(again.bytes.begin(), again.bytes.end(), file.begin(), file.end()))
        broken("a listing assembles to other bytes");
}

void readResources(std::span<const uint8_t> file, const std::string& scratch) {
    // Enough for every rule; a listing of thousands is the same walk again.
    constexpr int kMostListed = 64;
    {
        std::FILE* out = std::fopen(scratch.c_str(), "wb");
        if (out == nullptr) broken("the scratch file cannot be written");
        if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const char* path = scratch.c_str();
    if (ZelResListItem* list = zelListResource(path, -1, -1)) {
        // The list ends at an item whose type and id are both 0; an item with only one of them 0
        // is still visited.
        for (int i = 0; i < kMostListed && (list[i].lType != 0 || list[i].lId != 0); ++i) {
            const ZelResListItem item = list[i];
            ZelResource* resource = zelLoadResource(path, item.lType, item.lId);
            if (resource == nullptr) broken("a listed resource does not load");
            if (resource->lType != item.lType || resource->lId != item.lId)
                broken("a resource loads under another type or id");
            // Touches every byte, so that a length past the data shows.
            const auto* data = static_cast<const volatile uint8_t*>(resource->lpData);
            // Reading through a pointer to volatile keeps the compiler from dropping the loop,
            // although the sum is not used.
            uint8_t sum = 0;
            for (uint32_t b = 0; b < resource->dwLength; ++b) sum ^= data[b];
            (void)sum;
            zelFreeResource(resource);
            if (item.lType != ZEL_RES_STRINGTABLE) continue;

            uint32_t length = 0;
            if (ZelStringEntry* first = zelLoadStringTable(path, item.lId, &length)) {
                uint64_t walked = 0;
                for (const ZelStringEntry* e = first; e != nullptr; e = zelNextStringEntry(e)) {
                    // A size can be negative and counts by its magnitude, so -5 adds 5. It is
                    // widened before the negation because the lowest 32-bit value has no positive
                    // counterpart in 32 bits. The total is checked before the entry's text is
                    // read.
                    walked += static_cast<uint64_t>(e->lSize < 0 ? -int64_t{e->lSize} : e->lSize);
                    if (walked > length) broken("a string table walks past its data");
                    (void)std::strlen(ZEL_STRING_TEXT(e));
                }
                if (zelFreeStringTable(first) != 1) broken("a loaded table is not released");
            }
            // The last argument alternates between 0 and 1 with the item's place in the list, here
            // and in the strip call below.
            zelListStringTable(path, item.lId, static_cast<int16_t>(i & 1));
            const std::string base = scratch + ".strip";
            zelStripStringTable(path, base.c_str(), item.lId, static_cast<int16_t>(i & 1));
            std::remove((base + ".S_" + std::to_string(item.lId)).c_str());
        }
        zelFreeResList(list);
    }
    // An area that is not sound stays with all before it, so what one cut
    // leaves, a second one leaves alone.
    if (zelRemoveResources(path) != 0) broken("resources cannot be cut off a writable file");
    // Measured after the first cut, so the second must both succeed and leave exactly this size.
    const std::uintmax_t cut = std::filesystem::file_size(path);
    if (zelRemoveResources(path) != 0 || std::filesystem::file_size(path) != cut)
        broken("a second cut removes more");
    std::remove(path);
}

namespace {

struct Child {
    uint32_t index;
    ZelDocEntry entry;
};

// Copies entries instead of opening them, so that `walkStorage` opens streams and storages only
// after the sibling walk is over. Siblings beyond the first 64 are dropped, which bounds the work
// for one storage.
bool collectChild(void* context, uint32_t index, const ZelDocEntry& entry) {
    auto* children = static_cast<std::vector<Child>*>(context);
    if (children->size() < 64) children->push_back(Child{index, entry});
    return false;
}

// Reads a document stream to its end, then seeks around in it.
void readStream(ZelHandle stream) {
    uint8_t buffer[4096];
    int64_t total = 0;
    for (int32_t got; (got = zelRead(stream, buffer, sizeof buffer)) > 0;) total += got;
    const auto size = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    // For 10 bytes the positions are 0, 5, 9, 10 and 11; for an empty stream they include -1 and
    // 1. A read follows only where the seek reports the position asked for.
    for (const int32_t at : {0, size / 2, size - 1, size, size + 1}) {
        if (zelSeek(stream, at, ZEL_SEEK_SET) == at) zelRead(stream, buffer, 100);
    }
    zelSeek(stream, -3, ZEL_SEEK_END);
    zelSeek(stream, -1, ZEL_SEEK_CUR);
    zelReadLong(stream, reinterpret_cast<int32_t*>(buffer), 1);
}

// Walks the storage open at `storage`; `visited` spans the document.
void walkStorage(ZelHandle storage, uint8_t* visited, int depth) {
    std::vector<Child> children;
    // A negative result abandons this storage, including the children already collected. `visited`
    // is passed on unchanged to the nested walks, so the marks hold for the document and not for
    // one level.
    if (zel::doc::visitSiblings(storage, zel::doc::firstChild(storage), collectChild, &children,
                                visited) < 0)
        return;
    for (const Child& child : children) {
        if (child.entry.bType == ZEL_DOC_STREAM) {
            if (const ZelHandle stream = zelOpenStream(storage, child.entry.szName)) {
                readStream(stream);
                zelClose(stream);
            }
        } else if (child.entry.bType == ZEL_DOC_STORAGE && depth < 16) {
            if (const ZelHandle inner = zelOpenStorage(storage, child.entry.szName)) {
                walkStorage(inner, visited, depth + 1);
                zelCloseStorage(inner);
            }
        }
    }
}

}  // namespace

void readDocument(std::span<const uint8_t> file) {
    // The document in the memory-stream form: the data, then the terminator.
    const ZelHandle block = GlobalAlloc(ZEL_GMEM_FLAGS, static_cast<uint32_t>(file.size() + 1));
    if (block == 0) return;
    void* data = GlobalLock(block);
    if (!file.empty()) std::memcpy(data, file.data(), file.size());
    static_cast<uint8_t*>(data)[file.size()] = 0xFF;
    ZelIOSource source{};
    // The source takes the address of the pointer `data`, not the address of the bytes. `data` and
    // the locked block must therefore last until the stream is closed, which is why unlocking and
    // freeing come at the very end.
    source.lpData = reinterpret_cast<ZelWord>(&data);
    source.dwSize = static_cast<uint32_t>(file.size() + 1);
    if (const ZelHandle stream = zelOpen(nullptr, &source, ZEL_OPEN_READ)) {
        if (const ZelHandle root = zelOpenStorage(stream, "Root Entry")) {
            const uint32_t entries = zel::doc::directoryEntries(root);
            // One bit for each directory entry, rounded up to whole bytes: 8 entries need 1 byte,
            // 9 need 2.
            std::vector<uint8_t> visited((size_t{entries} + 7) / 8);
            walkStorage(root, visited.data(), 0);
            zelCloseStorage(root);
        }
        zelClose(stream);
    }
    GlobalUnlock(block);
    GlobalFree(block);
}

void readProfile(std::span<const uint8_t> file, const std::string& scratch) {
    {
        std::FILE* out = std::fopen(scratch.c_str(), "wb");
        if (out == nullptr) broken("the scratch file cannot be written");
        if (!file.empty()) std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    const char* path = scratch.c_str();
    // Section names as headers spell them: "[" up to "]".
    std::vector<std::string> sections;
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    for (size_t at = 0; at < text.size() && sections.size() < 8;) {
        // A last line without a newline ends at the end of the text; `at` then becomes one more
        // than the size and the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.size() > 1 && line[0] == '[') {
            const size_t close = line.find(']');
            // In "[abc]" the bracket is at 4, so 3 characters from position 1 give "abc". Without
            // a closing bracket the rest of the line is taken, and "[]" gives an empty name, which
            // is skipped.
            std::string name(
                line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            // The name is passed on as a C string, so anything after an embedded zero would be
            // lost anyway.
            name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
            if (!name.empty()) sections.push_back(name);
        }
        at = end + 1;
    }
    std::string firstKey;
    for (const std::string& section : sections) {
        char keys[1024];
        // A null key asks for the key names of the section, returned one after another, each with
        // its terminator, and closed by an empty one: "a", "bc", "". The returned length is
        // checked before the list is walked.
        const int32_t listed =
            GetPrivateProfileString(section.c_str(), nullptr, "", keys, sizeof keys, path);
        if (listed < 0 || listed >= static_cast<int32_t>(sizeof keys))
            broken("a key list overruns");
        int looked = 0;
        for (const char* key = keys; *key != '\0' && key < keys + listed && looked < 16;
             key += std::strlen(key) + 1, ++looked) {
            if (firstKey.empty()) firstKey = key;
            char value[ZEL_PROFILE_LINE_LEN];
            const int32_t got =
                GetPrivateProfileString(section.c_str(), key, "-", value, sizeof value, path);
            // The range test comes first: only a length inside the buffer is compared with the
            // string found there.
            if (got < 0 || got >= static_cast<int32_t>(sizeof value) ||
                std::strlen(value) != size_t(got))
                broken("a value and its length disagree");
            GetPrivateProfileInt(section.c_str(), key, 7, path);
        }
    }
    // Without any section in the input the write still takes place, under a section of its own.
    const char* section = sections.empty() ? "Fuzz" : sections.front().c_str();
    WritePrivateProfileString(section, "fuzzed", "1", path);
    if (!std::filesystem::exists(path)) broken("a write lost the profile");
    // A null value deletes the key. The file is looked for after this as well as after the write,
    // since each rewrite replaces it.
    if (!firstKey.empty()) WritePrivateProfileString(section, firstKey.c_str(), nullptr, path);
    if (!std::filesystem::exists(path)) broken("a delete lost the profile");
    std::remove(path);
}

// Imports the same input three times from memory, once for each device. Only the svg result is
// returned; the png and pdf runs still go through the checks in `importDuv`.
int32_t drawDuv(std::span<const uint8_t> input) {
    const std::string stem = scratchPath("duv-picture");
    const int32_t svg = importDuv(input, nullptr, "svg", (stem + ".svg").c_str());
    importDuv(input, nullptr, "png,dpi=4", (stem + ".png").c_str());
    importDuv(input, nullptr, "pdf", (stem + ".pdf").c_str());
    // A picture after the first goes to STEM-2.EXT, STEM-3.EXT and on.
    for (const char* extension : {".svg", ".png", ".pdf"}) {
        std::remove((stem + extension).c_str());
        // Counts up from 2 until a removal fails, so the first missing number ends the search and
        // no count of pictures is needed.
        for (int n = 2; std::remove((stem + "-" + std::to_string(n) + extension).c_str()) == 0;)
            ++n;
    }
    return svg;
}

// The process id keeps fuzzers running side by side apart, while one process gets the same path
// for the same stem each time. With TMPDIR unset, stem "ini-fuzz" and process 42 give
// "/tmp/ini-fuzz-42".
std::string scratchPath(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    return std::string(dir) + "/" + stem + "-" + std::to_string(::getpid());
}

}  // namespace duvfuzz

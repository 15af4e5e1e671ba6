// String tables: compiled from their text form, loaded as linked entries,
// printed, and turned back into text.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duv/resmgr.h"
#include "duv/winmem.h"
#include "resfile.h"

namespace {

constexpr size_t kEntryHeader = sizeof(ZelStringEntry);
// The smallest entry: header and terminator, rounded up.
constexpr uint32_t kMinEntry = 16;
// Lines are read into this buffer, so a line holds at most 254 characters.
constexpr int kLineBuffer = 255;
// Longest text whose entry size a 32-bit word holds.
constexpr size_t kMaxText = INT32_MAX - 16;
constexpr const char* kTypeName = "STRINGTABLE";
// Entries from ParseString carry room for a full address after them where an
// address does not fit the 32-bit link.
constexpr size_t kLinkSlot = ZEL_WORD32 ? 0 : sizeof(ZelStringEntry*);

// Header, text and terminator rounded up to a multiple of 4.
int32_t entrySize(size_t length) { return static_cast<int32_t>(4 * ((length + 12) / 4 + 1)); }

// Numbers are read in base 0. Values up to 0xFFFFFFFF wrap to negative ones,
// which is how the hexadecimal text form writes them; beyond that they clamp.
int32_t toNumber(const char* text) {
    const long long value = std::strtoll(text, nullptr, 0);
    if (value > static_cast<long long>(UINT32_MAX)) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// Splits "number|text|" in place. False when the line holds no text.
bool splitLine(char* line, int32_t* number, char** text, size_t* length) {
    char* bar = std::strchr(line, '|');
    if (bar == nullptr) return false;
    *bar = '\0';
    char* start = bar + 1;
    const size_t count = std::strcspn(start, "|\r\n");
    if (count == 0 || count > kMaxText) return false;
    start[count] = '\0';
    *number = toNumber(line);
    *text = start;
    *length = count;
    return true;
}

ZelStringEntry* newEntry(int32_t number, const char* text, size_t length) {
    const int32_t size = entrySize(length);
    auto* entry = static_cast<ZelStringEntry*>(memalloc(static_cast<size_t>(size) + kLinkSlot));
    if (entry == nullptr) return nullptr;
    entry->lSize = size;
    entry->lNumber = number;
    std::memcpy(ZEL_STRING_TEXT(entry), text, length);  // the block is cleared: terminated
    return entry;
}

// Links a separately allocated entry after `last`.
void linkSeparate(ZelStringEntry* last, ZelStringEntry* next) {
#if ZEL_WORD32
    last->dwLink = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next));
#else
    last->dwLink = ZEL_STRING_LINK_SLOT;
    std::memcpy(reinterpret_cast<char*>(last) + last->lSize, &next, sizeof next);
#endif
}

// Links an entry of a loaded table to the one packed after it.
void linkPacked(ZelStringEntry* entry) {
#if ZEL_WORD32
    entry->dwLink = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry) + entry->lSize);
#else
    entry->dwLink = static_cast<uint32_t>(entry->lSize);
#endif
}

void freeSeparate(ZelStringEntry* list) {
    while (list != nullptr) {
        ZelStringEntry* next = zelNextStringEntry(list);
        if_free(&list);
        list = next;
    }
}

// Makes the stored entries of a loaded table positive and links them. False
// when the data are not a well-formed table: every entry must lie inside
// them, be a multiple of 4 of at least 16 bytes, hold a terminated text, and
// a negated size must end the table.
bool linkLoaded(void* data, uint32_t length) {
    auto* at = static_cast<char*>(data);
    uint32_t left = length;
    for (;;) {
        if (left < kMinEntry) return false;
        auto* entry = reinterpret_cast<ZelStringEntry*>(at);
        const int32_t stored = entry->lSize;
        if (stored == INT32_MIN) return false;
        const bool last = stored < 0;
        const uint32_t size = static_cast<uint32_t>(last ? -stored : stored);
        if (size < kMinEntry || size % 4 != 0 || size > left) return false;
        if (std::memchr(ZEL_STRING_TEXT(entry), '\0', size - kEntryHeader) == nullptr) return false;
        entry->lSize = static_cast<int32_t>(size);
        if (last) {
            entry->dwLink = 0;
            return true;
        }
        linkPacked(entry);
        at += size;
        left -= size;
    }
}

}  // namespace

extern "C" ZelStringEntry* zelNextStringEntry(const ZelStringEntry* entry) {
    if (entry == nullptr || entry->dwLink == 0) return nullptr;
#if ZEL_WORD32
    return reinterpret_cast<ZelStringEntry*>(static_cast<uintptr_t>(entry->dwLink));
#else
    auto* self = reinterpret_cast<char*>(const_cast<ZelStringEntry*>(entry));
    if (entry->dwLink != ZEL_STRING_LINK_SLOT)
        return reinterpret_cast<ZelStringEntry*>(self + entry->dwLink);
    ZelStringEntry* next;
    std::memcpy(&next, self + entry->lSize, sizeof next);
    return next;
#endif
}

extern "C" ZelStringEntry* ParseString(char* line) {
    if (line == nullptr) return nullptr;
    int32_t number;
    char* text;
    size_t length;
    if (!splitLine(line, &number, &text, &length)) return nullptr;
    return newEntry(number, text, length);
}

extern "C" ZelStringEntry* STAddNode(ZelStringEntry* list, ZelStringEntry* entry) {
    if (list == nullptr) return entry;
    if (entry == nullptr) return list;
    ZelStringEntry* last = list;
    for (ZelStringEntry* next; (next = zelNextStringEntry(last)) != nullptr;) last = next;
    linkSeparate(last, entry);
    return list;
}

extern "C" ZelResource* zelCompileStringTable(const char* path, int32_t number) {
    // The table must fit one allocation and the resource's length word.
    constexpr uint64_t kLimit = SIZE_MAX - sizeof(ZelResource) < UINT32_MAX - 16
                                    ? SIZE_MAX - sizeof(ZelResource)
                                    : UINT32_MAX - 16;
    std::FILE* text = path != nullptr ? std::fopen(path, "r") : nullptr;
    ZelStringEntry* first = nullptr;
    ZelStringEntry* last = nullptr;
    uint64_t total = 0;
    bool failed = false;
    char line[kLineBuffer];
    while (text != nullptr && std::fgets(line, sizeof line, text) != nullptr) {
        int32_t entryNumber;
        char* entryText;
        size_t length;
        if (!splitLine(line, &entryNumber, &entryText, &length)) continue;
        ZelStringEntry* entry = nullptr;
        if (total + static_cast<uint64_t>(entrySize(length)) <= kLimit)
            entry = newEntry(entryNumber, entryText, length);
        if (entry == nullptr) {
            failed = true;
            break;
        }
        // Keeps the tail, so that a long file is not walked once per line.
        if (last != nullptr)
            linkSeparate(last, entry);
        else
            first = entry;
        last = entry;
        total += static_cast<uint64_t>(entry->lSize);
    }
    if (text != nullptr) {
        if (std::ferror(text)) failed = true;  // a table with lines missing is no table
        std::fclose(text);
    }

    ZelResource* table = nullptr;
    if (!failed) table = static_cast<ZelResource*>(memalloc(sizeof(ZelResource) + total));
    if (table != nullptr) {
        table->lType = ZEL_RES_STRINGTABLE;
        table->lId = number;
        table->dwLength = static_cast<uint32_t>(total);
        table->lpData = table + 1;
        char* out = static_cast<char*>(table->lpData);
        ZelStringEntry* stored = nullptr;
        for (const ZelStringEntry* entry = first; entry != nullptr;
             entry = zelNextStringEntry(entry)) {
            std::memcpy(out, entry, static_cast<size_t>(entry->lSize));
            stored = reinterpret_cast<ZelStringEntry*>(out);
            stored->dwLink = 0;
            out += entry->lSize;
        }
        if (stored != nullptr) stored->lSize = -stored->lSize;
    }
    freeSeparate(first);
    return table;
}

extern "C" ZelStringEntry* zelLoadStringTable(const char* path, int32_t number, uint32_t* length) {
    ZelResource* table = zelLoadResource(path, ZEL_RES_STRINGTABLE, number);
    if (table == nullptr) return nullptr;
    if (table->dwLength == 0 || !linkLoaded(table->lpData, table->dwLength)) {
        zelFreeResource(table);
        return nullptr;
    }
    if (length != nullptr) *length = table->dwLength;
    return static_cast<ZelStringEntry*>(table->lpData);
}

extern "C" int32_t zelFreeStringTable(ZelStringEntry* first) {
    if (first == nullptr) return 0;
    // A loaded table's resource header lies just before its first entry.
    auto* table =
        reinterpret_cast<ZelResource*>(reinterpret_cast<char*>(first) - sizeof(ZelResource));
    if (table->lType != ZEL_RES_STRINGTABLE || table->lpData != first) return 0;
    zelFreeResource(table);
    return 1;
}

extern "C" void zelListStringTable(const char* path, int32_t number, int16_t hex) {
    uint32_t length = 0;  // a missing table shows length 0
    ZelStringEntry* first = zelLoadStringTable(path, number, &length);
    std::fprintf(stderr, "Resource Type[%1d]: %s\nResource ID:      %-ld\nData Length:      %-ld\n",
                 ZEL_RES_STRINGTABLE, kTypeName, static_cast<long>(number),
                 static_cast<long>(length));
    for (const ZelStringEntry* entry = first; entry != nullptr; entry = zelNextStringEntry(entry)) {
        if (hex != 0)
            std::printf("0x%04x: %s\n", static_cast<unsigned>(entry->lNumber),
                        ZEL_STRING_TEXT(entry));
        else
            std::printf("%5d: %s\n", entry->lNumber, ZEL_STRING_TEXT(entry));
    }
    zelFreeStringTable(first);
}

namespace {

// Appends an entry's line of the text form at *at.
bool putLine(int fd, int64_t* at, const ZelStringEntry* entry, bool hex) {
    const char* format = hex ? "0x%04x|%s|\n" : "%5d|%s|\n";
    const char* text = ZEL_STRING_TEXT(entry);
    const int length =
        hex ? std::snprintf(nullptr, 0, format, static_cast<unsigned>(entry->lNumber), text)
            : std::snprintf(nullptr, 0, format, entry->lNumber, text);
    if (length < 0) return false;
    char* line = static_cast<char*>(memalloc(static_cast<size_t>(length) + 1));
    if (line == nullptr) return false;
    if (hex)
        std::snprintf(line, static_cast<size_t>(length) + 1, format,
                      static_cast<unsigned>(entry->lNumber), text);
    else
        std::snprintf(line, static_cast<size_t>(length) + 1, format, entry->lNumber, text);
    const bool written = zel::res::writeAt(fd, *at, line, static_cast<size_t>(length));
    *at += length;
    if_free(&line);
    return written;
}

}  // namespace

extern "C" void zelStripStringTable(const char* path, const char* base, int32_t number,
                                    int16_t hex) {
    const char* stem = base != nullptr ? base : "";
    const int needed = std::snprintf(nullptr, 0, "%s.%1.1s_%d", stem, kTypeName, number);
    if (needed < 0) return;
    char* name = static_cast<char*>(memalloc(static_cast<size_t>(needed) + 1));
    if (name == nullptr) return;
    std::snprintf(name, static_cast<size_t>(needed) + 1, "%s.%1.1s_%d", stem, kTypeName, number);

    ZelStringEntry* first = zelLoadStringTable(path, number, nullptr);
    if (first != nullptr) {
        // Written beside the text file it replaces and put in its place whole.
        zel::res::Replacement out;
        bool ok = out.begin(name, false);
        int64_t at = 0;
        for (const ZelStringEntry* entry = first; ok && entry != nullptr;
             entry = zelNextStringEntry(entry))
            ok = putLine(out.fd(), &at, entry, hex != 0);
        if (ok) out.commit();
        zelFreeStringTable(first);
    }
    std::printf("unxrc /e $e /r %s /i %d /t %s\n", name, number, kTypeName);
    if_free(&name);
}

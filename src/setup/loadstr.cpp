// Built-in string table and its lookup.
#include "loadstr.h"

#include <cstring>
#include <iterator>

namespace {

struct StringEntry {
    int16_t id;
    const char* text;
};

// Searched in order; the last entry doubles as the text for unknown ids.
constexpr StringEntry gStringTable[] = {
    {zel::kStrDefaults, "~Defaults"},
    {zel::kStrMode, "~Mode"},
    {zel::kStrHeader, "~Header"},
    {zel::kStrDefaultMode, "~Default Mode"},
    {zel::kStrDriver, "Driver"},
    {zel::kStrColorTableSource, "ColorTableSource"},
    {zel::kStrDefaultFileSpec, "DefaultFileSpec"},
    {zel::kStrFont, "Font"},
    {zel::kStrColor, "Color"},
    {zel::kStrFile, "FILE"},
    {zel::kStrProfile, "PROFILE"},
    {zel::kStrTitle, "DUV Import"},
    {zel::kStrNotDefined, "Not Defined"},
};
static_assert(sizeof gStringTable / sizeof gStringTable[0] == 13);

// Copies text with its terminator only when all of it fits; returns its length.
int32_t copyIfFits(const char* text, char* buffer, int32_t size) {
    const size_t length = std::strlen(text);
    if (buffer != nullptr && size > 0 && length + 1 <= static_cast<size_t>(size))
        std::memcpy(buffer, text, length + 1);
    return static_cast<int32_t>(length);
}

}  // namespace

extern "C" int32_t LoadString(ZelWord /*instance*/, int32_t id, char* buffer, int32_t size) {
    const auto wanted = static_cast<int16_t>(static_cast<uint16_t>(id & 0xFFFF));
    for (const StringEntry& entry : gStringTable)
        if (entry.id == wanted) return copyIfFits(entry.text, buffer, size);
    const StringEntry& last = gStringTable[std::size(gStringTable) - 1];
    copyIfFits(last.text, buffer, size);
    return 0;
}

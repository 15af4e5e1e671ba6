// The colour list of one import: the built-in named colours, then every
// colour the file defines, in file order. Lookups ignore case and take the
// first match, so a file colour named like a built-in one is never found.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::duv {

struct ColorNode {
    char* name;        // null only after a failed read; skipped by lookups
    uint8_t owned;     // 1: the name was read from the file and is freed with the node
    int16_t useIndex;  // order of first use, -1 while unused
    uint8_t red, green, blue;
    ColorNode* next;
};

class ColorIndex;

struct ColorList {
    uint16_t useCount;  // colours given a use index so far
    ColorNode first;    // the first built-in colour, inline
    ColorNode* tail;
    // Lookups by name, kept up with the chain as lookups come; null when it
    // could not be made, and lookups then walk the chain.
    ColorIndex* index;
    const ColorNode* indexed;  // the last node in the index
    // The node the last lookup found: uses of one colour come in runs.
    const ColorNode* lastFound;
    size_t lastFoundLength;  // of its name
};

// Makes the list with the eight built-in colours. Returns 0, or 27 when memory
// ran out; *list then holds whatever could be made (possibly null) and must
// still be released with freeColorList.
int32_t createColorList(ColorList** list);

// Appends a node for a file colour (owned, unused, no name yet); null when
// memory ran out.
ColorNode* appendFileColor(ColorList* list);

// The first node whose name equals `name` ignoring case, or null. An index
// takes in the nodes appended since the last lookup, with the names they have
// by then, so that a lookup costs the same however long the list is.
const ColorNode* findColorNode(const ColorList* list, const char* name);

// The node the last lookup found, when `name` (count bytes, not terminated)
// is spelt exactly as that node's name; else null. Its answer is then what
// findColorNode would give for the name.
inline const ColorNode* lastFoundAs(const ColorList* list, const uint8_t* name, size_t count) {
    const ColorNode* node = list != nullptr ? list->lastFound : nullptr;
    if (node == nullptr || list->lastFoundLength != count) return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (static_cast<uint8_t>(node->name[i]) != name[i]) return nullptr;
    return node;
}

// Gives the named colour its use index on first use. 0, or 22 when no
// colour of that name is defined.
int32_t markColorAsUsed(ColorList* list, const char* name);

// Releases every node, the owned names and the list; sets *list to null.
void freeColorList(ColorList** list);

// CMYK percentages to RGB bytes: each channel is (1 - min(1, ink + K)) * 255,
// truncated, low 8 bits kept (there is no lower clamp).
void cmykToRgb(double c, double m, double y, double k, uint8_t* red, uint8_t* green, uint8_t* blue);

// An RGB percentage to its byte: ceiling(percent * 2.55), low 8 bits kept.
uint8_t rgbPercentToByte(double percent);

}  // namespace zel::duv

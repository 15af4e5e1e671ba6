#include "colorlist.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "duv/winmem.h"
#include "duv/winstrs.h"

namespace zel::duv {
namespace {

struct BuiltInColor {
    const char* name;
    int16_t useIndex;
    uint8_t red, green, blue;
};

// White and Black count as used from the start.
constexpr BuiltInColor DUV_DEFCOLORS[] = {
    {"White", 0, 255, 255, 255}, {"Black", 1, 0, 0, 0},       {"Blue", -1, 0, 0, 255},
    {"Cyan", -1, 0, 255, 255},   {"Green", -1, 0, 255, 0},    {"Magenta", -1, 255, 0, 255},
    {"Red", -1, 255, 0, 0},      {"Yellow", -1, 255, 255, 0},
};

void copyBuiltIn(ColorNode* node, const BuiltInColor& color) {
    node->name = const_cast<char*>(color.name);  // never written: owned is 0
    node->owned = 0;
    node->useIndex = color.useIndex;
    node->red = color.red;
    node->green = color.green;
    node->blue = color.blue;
    node->next = nullptr;
}

void linkAtTail(ColorList* list, ColorNode* node) {
    list->tail->next = node;
    list->tail = node;
}

// Keeps the low 8 bits of a truncated channel value, as a byte store does.
uint8_t lowByte(double truncated) {
    return static_cast<uint8_t>(static_cast<int64_t>(truncated) & 0xFF);
}

}  // namespace

// An open-addressing hash table of the nodes by name, ignoring case as
// stricmp does (two names are equal when their upper-case bytes are), holding
// only the first node of each name: a lookup finds what the chain's first
// match is.
class ColorIndex {
public:
    // False when memory ran out; the index is then not to be used.
    bool add(const ColorNode* node) {
        if (node->name == nullptr) return true;
        if ((count_ + 1) * 2 > slots_.size() && !grow()) return false;
        const ColorNode** slot = find(node->name, hash(node->name));
        if (*slot == nullptr) {
            *slot = node;
            ++count_;
        }
        return true;
    }

    const ColorNode* lookup(const char* name) const {
        if (slots_.empty()) return nullptr;
        return *const_cast<ColorIndex*>(this)->find(name, hash(name));
    }

private:
    // Of the bytes' upper-case forms in the current locale, as stricmp compares them.
    static size_t hash(const char* name) {
#if defined(__GLIBC__)
        const int32_t* upper = *__ctype_toupper_loc();  // what toupper looks up
#endif
        size_t h = 14695981039346656037ull & SIZE_MAX;
        for (const char* p = name; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
#if defined(__GLIBC__)
            const auto folded = static_cast<unsigned char>(upper[c]);
#else
            const auto folded = static_cast<unsigned char>(std::toupper(c));
#endif
            h = (h ^ folded) * (sizeof(size_t) == 8 ? 1099511628211ull : 16777619u);
        }
        return h ^ (h >> 17);
    }

    // The slot holding the name, or the empty one where it would go.
    const ColorNode** find(const char* name, size_t h) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            const ColorNode*& slot = slots_[i];
            // The same bytes are the same name in any case; most uses spell it so.
            if (slot == nullptr || std::strcmp(slot->name, name) == 0 ||
                stricmp(slot->name, name) == 0)
                return &slot;
        }
    }

    bool grow() {
        std::vector<const ColorNode*> old;
        try {
            std::vector<const ColorNode*> bigger(slots_.empty() ? 64 : slots_.size() * 2);
            old.swap(slots_);
            slots_.swap(bigger);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (const ColorNode* node : old)
            if (node != nullptr) *find(node->name, hash(node->name)) = node;
        return true;
    }

    std::vector<const ColorNode*> slots_;
    size_t count_ = 0;
};

int32_t createColorList(ColorList** out) {
    constexpr int32_t kNoMemory = 27;
    auto* list = static_cast<ColorList*>(memalloc(sizeof(ColorList)));
    *out = list;
    if (list == nullptr) return kNoMemory;
    list->tail = &list->first;
    list->index = nullptr;
    list->indexed = nullptr;
    list->lastFound = nullptr;
    list->lastFoundLength = 0;
    bool first = true;
    for (const BuiltInColor& color : DUV_DEFCOLORS) {
        ColorNode* node =
            first ? &list->first : static_cast<ColorNode*>(memalloc(sizeof(ColorNode)));
        if (node == nullptr) return kNoMemory;
        copyBuiltIn(node, color);
        if (!first) linkAtTail(list, node);
        first = false;
        if (color.useIndex >= 0) ++list->useCount;
    }
    return 0;
}

ColorNode* appendFileColor(ColorList* list) {
    auto* node = static_cast<ColorNode*>(memalloc(sizeof(ColorNode)));
    if (node == nullptr) return nullptr;
    node->owned = 1;
    node->useIndex = -1;
    linkAtTail(list, node);
    return node;
}

namespace {

// Lookups walk the chain from now on.
bool dropIndex(ColorList* list) {
    delete list->index;
    list->index = nullptr;
    list->indexed = &list->first;
    return false;
}

// Takes the nodes appended since the last lookup into the list's index; false
// when there is no index (it could not be made).
bool indexNewNodes(ColorList* list) {
    if (list->indexed == nullptr) {
        list->index = new (std::nothrow) ColorIndex;
        if (list->index == nullptr) return false;
        if (!list->index->add(&list->first)) return dropIndex(list);
        list->indexed = &list->first;
    }
    if (list->index == nullptr) return false;
    for (const ColorNode* node = list->indexed->next; node != nullptr; node = node->next) {
        if (!list->index->add(node)) return dropIndex(list);
        list->indexed = node;
    }
    return true;
}

}  // namespace

const ColorNode* findColorNode(const ColorList* list, const char* name) {
    if (list == nullptr || name == nullptr) return nullptr;
    auto* indexed = const_cast<ColorList*>(list);
    // Nodes are only ever appended, so the first match of a name stays the
    // first; a name spelt as the one last found has that match too.
    if (list->lastFound != nullptr && std::strcmp(list->lastFound->name, name) == 0)
        return list->lastFound;
    const ColorNode* found = nullptr;
    if (indexNewNodes(indexed)) {
        found = indexed->index->lookup(name);
    } else {
        for (const ColorNode* node = &list->first; node != nullptr && found == nullptr;
             node = node->next)
            if (node->name != nullptr && stricmp(node->name, name) == 0) found = node;
    }
    if (found != nullptr) {
        indexed->lastFound = found;
        indexed->lastFoundLength = std::strlen(found->name);
    }
    return found;
}

int32_t markColorAsUsed(ColorList* list, const char* name) {
    constexpr int32_t kUndefinedColour = 22;
    auto* node = const_cast<ColorNode*>(findColorNode(list, name));
    if (node == nullptr) return kUndefinedColour;
    if (node->useIndex < 0) node->useIndex = static_cast<int16_t>(list->useCount++);
    return 0;
}

void freeColorList(ColorList** list) {
    ColorList* l = *list;
    if (l == nullptr) return;
    delete l->index;
    for (ColorNode* node = l->first.next; node != nullptr;) {
        ColorNode* next = node->next;
        if (node->owned) if_free(&node->name);
        std::free(node);
        node = next;
    }
    if (l->first.owned) if_free(&l->first.name);
    if_free(list);
}

void cmykToRgb(double c, double m, double y, double k, uint8_t* red, uint8_t* green,
               uint8_t* blue) {
    const double black = k / 100.0;
    auto channel = [black](double ink) {
        double x = ink / 100.0 + black;
        if (x > 1.0) x = 1.0;
        return lowByte(std::trunc((1.0 - x) * 255.0));
    };
    *red = channel(c);
    *green = channel(m);
    *blue = channel(y);
}

uint8_t rgbPercentToByte(double percent) { return lowByte(std::ceil(percent * 2.55)); }

}  // namespace zel::duv

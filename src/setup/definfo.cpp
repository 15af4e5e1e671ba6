// The information record's items, and this filter's information hook.
#include <cstring>

#include "setup.h"

namespace {

// Where each item lies and how it is checked.
enum class ItemKind { Positive, Flag, Count };

struct ItemField {
    size_t offset;
    size_t width;
    ItemKind kind;
};

constexpr ItemField kItems[9] = {
    {offsetof(ZelFileInfo, dItem1), sizeof(double), ItemKind::Positive},
    {offsetof(ZelFileInfo, dItem2), sizeof(double), ItemKind::Positive},
    {offsetof(ZelFileInfo, nItem3), sizeof(int32_t), ItemKind::Count},
    {offsetof(ZelFileInfo, nItem4), sizeof(int32_t), ItemKind::Count},
    {offsetof(ZelFileInfo, nItem5), sizeof(int32_t), ItemKind::Count},
    {offsetof(ZelFileInfo, nItem6), sizeof(int32_t), ItemKind::Count},
    {offsetof(ZelFileInfo, nItem7), sizeof(int32_t), ItemKind::Count},
    {offsetof(ZelFileInfo, nItem8), sizeof(int32_t), ItemKind::Flag},
    {offsetof(ZelFileInfo, nItem9), sizeof(int32_t), ItemKind::Count},
};

bool valueFits(const ItemField& field, const void* value) {
    if (field.kind == ItemKind::Positive) {
        double d;
        std::memcpy(&d, value, sizeof d);
        return d > 0.0;
    }
    int32_t n;
    std::memcpy(&n, value, sizeof n);
    return field.kind == ItemKind::Flag ? (n == 0 || n == 1) : n >= 1;
}

}  // namespace

extern "C" int32_t InfoPut(ZelFileInfo* record, int32_t item, const void* value) {
    if (item < 1 || item > 9) return zel::kInfoBadItem;
    const ItemField& field = kItems[item - 1];
    if (value == nullptr || !valueFits(field, value)) return zel::kInfoBadValue;
    // The whole field must lie inside the size the host gave, so a size that
    // ends inside a field never lets the store reach past it.
    if (record == nullptr || record->nSize < 0 ||
        static_cast<size_t>(record->nSize) < field.offset + field.width)
        return zel::kInfoBadItem;
    std::memcpy(reinterpret_cast<char*>(record) + field.offset, value, field.width);
    if (record->nSize >= zel::kInfoFlagsEnd) record->dwPresent |= 1u << (item - 1);
    return 0;
}

// This filter reports nothing about a file: the host gets the cleared record.
extern "C" int32_t iGetFileInfo(ZelHandle, ZelFileInfo*, int32_t*) { return 0; }

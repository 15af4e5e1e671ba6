// Resource file images built byte by byte, and owners for what the library returns.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "duv/resmgr.h"

namespace restest {

inline const std::string kKey("\xFF\x0F\xFE\xEE\xAA\xAF\xF1\xFF", 8);

inline std::string word(uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);  // machine order, as the files hold them
    return bytes;
}

inline std::string header(int32_t type, int32_t id, uint32_t length) {
    return word(static_cast<uint32_t>(type)) + word(static_cast<uint32_t>(id)) + word(length) +
           word(0);
}

inline std::string trailer(uint32_t size) { return kKey + word(size); }

// A block as zelAddResource appends it.
inline std::string block(int32_t type, int32_t id, const std::string& data) {
    return header(type, id, static_cast<uint32_t>(data.size())) + data +
           trailer(static_cast<uint32_t>(16 + data.size()));
}

struct ResourceFree {
    void operator()(ZelResource* resource) const { zelFreeResource(resource); }
};
using ResourcePtr = std::unique_ptr<ZelResource, ResourceFree>;

struct ListFree {
    void operator()(ZelResListItem* list) const { zelFreeResList(list); }
};
using ListPtr = std::unique_ptr<ZelResListItem, ListFree>;

struct TableFree {
    void operator()(ZelStringEntry* first) const { zelFreeStringTable(first); }
};
using TablePtr = std::unique_ptr<ZelStringEntry, TableFree>;

// A resource header over `data`, which must outlive it.
inline ResourcePtr resourceOver(int32_t type, int32_t id, const std::string& data) {
    ResourcePtr resource(zelCreateResource(type, id));
    if (resource) {
        resource->dwLength = static_cast<uint32_t>(data.size());
        resource->lpData = const_cast<char*>(data.data());
    }
    return resource;
}

inline std::string dataOf(const ZelResource& resource) {
    return {static_cast<const char*>(resource.lpData), resource.dwLength};
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The pairs of a list without its terminator; empty for null.
inline Pairs pairsOf(const ZelResListItem* list) {
    Pairs pairs;
    for (; list != nullptr && (list->lType != 0 || list->lId != 0); ++list)
        pairs.emplace_back(list->lType, list->lId);
    return pairs;
}

inline Pairs listed(const std::string& path, int32_t type = -1, int32_t id = -1) {
    const ListPtr list(zelListResource(path.c_str(), type, id));
    return pairsOf(list.get());
}

}  // namespace restest

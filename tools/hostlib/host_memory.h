// Memory handles made by the host, laid out as the filter's own (winmem.h),
// so that the filter can lock them: the interpret structure, in-memory inputs.
#pragma once

#include <cstdint>

#include "duv/winmem.h"

namespace duvhost {

class HostMemory {
public:
    // A zero-filled block of `size` bytes; handle() is 0 when memory is short.
    explicit HostMemory(uint32_t size);
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    ZelHandle handle() const { return reinterpret_cast<ZelHandle>(block_); }
    void* data() const { return data_; }
    uint32_t size() const { return size_; }

private:
    void* block_ = nullptr;
    void* data_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace duvhost

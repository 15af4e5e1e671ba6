// The colour table and the background colour.
#include <cstdint>

#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"

namespace {

DriverColour colourOf(const uint8_t* rgb) {
    DriverColour colour{};
    colour.bRed = rgb[0];
    colour.bGreen = rgb[1];
    colour.bBlue = rgb[2];
    return colour;
}

// Owns a memory handle and its locked address.
class LockedBlock {
public:
    // Allocating and locking can each fail; data() is null in both cases, so a caller has one test
    // to make.
    explicit LockedBlock(uint32_t size) : handle_(GlobalAlloc(ZEL_GMEM_FLAGS, size)) {
        if (handle_ != 0) data_ = GlobalLock(handle_);
    }
    ~LockedBlock() {
        if (handle_ == 0) return;
        GlobalUnlock(handle_);
        GlobalFree(handle_);
    }
    // A copy would unlock and free the same handle a second time.
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    void* data() const { return data_; }

private:
    ZelHandle handle_;
    void* data_ = nullptr;
};

// The driver's count is 16 bits wide: more entries cannot be told to it.
constexpr int32_t kMaxEntries = INT16_MAX;

}  // namespace

int32_t SetColorTable(InterpretStructure* structure, int16_t start, int32_t count,
                      const uint8_t* rgb) {
    // A negative count is marked -1 and refused below; one above 32767 is cut, so a count of 40000
    // sends the first 32767 entries.
    const int32_t entries = count < 0 ? -1 : (count > kMaxEntries ? kMaxEntries : count);
    if (entries < 0) {
        zelgen_error(structure, ZEL_ERR_MEMORY);
        return ZEL_ERR_MEMORY;
    }
    LockedBlock block(static_cast<uint32_t>(entries) * sizeof(DriverColour));
    auto* table = static_cast<DriverColour*>(block.data());
    if (table == nullptr) {
        zelgen_error(structure, ZEL_ERR_MEMORY);
        return ZEL_ERR_MEMORY;
    }
    // Entry i starts at byte 3 * i of rgb: entry 2 reads bytes 6, 7 and 8.
    for (int32_t i = 0; i < entries; ++i) table[i] = colourOf(rgb + 3 * i);
    const DriverIndexCell first = {start, 0};
    // The block frees the table when this function returns, so the driver can use it only during
    // the call.
    zel::cgi<CgiSlotColourTable>(structure->lpDriver, &first, static_cast<int16_t>(entries), table);
    return 0;
}

int32_t SetBackgroundColor(InterpretStructure* structure, const uint8_t* rgb) {
    const DriverColour colour = colourOf(rgb);
    zel::cgi<CgiSlotBackgroundColour>(structure->lpDriver, &colour);
    return 0;
}

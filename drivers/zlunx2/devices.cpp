// The kinds of device, by the name the device string gives.
#include <new>

#include "device.h"
#include "trace.h"
#ifdef ZLUNX2_PICTURES
#include "picture.h"
#endif

namespace zlunx2 {

namespace {

// Accepts every call and writes nothing: the base class's behaviour.
class NullDevice final : public Device {
public:
    // With false here Driver::watch keeps no device to call, so with no log and no rules a call is
    // merely counted.
    bool hearsCalls() const override { return false; }
};

std::unique_ptr<Device> makeTrace(const DeviceRequest& request) {
    return TraceDevice::open(request.file, request.append);
}

std::unique_ptr<Device> makeNull(const DeviceRequest&) {
    // Running out of memory gives null, which openDevice answers in the same way as an unknown
    // kind.
    return std::unique_ptr<Device>(new (std::nothrow) NullDevice);
}

#ifdef ZLUNX2_PICTURES
std::unique_ptr<Device> makeSvg(const DeviceRequest& r) { return openPicture(PictureKind::Svg, r); }
std::unique_ptr<Device> makePdf(const DeviceRequest& r) { return openPicture(PictureKind::Pdf, r); }
std::unique_ptr<Device> makePng(const DeviceRequest& r) { return openPicture(PictureKind::Png, r); }
#endif

struct DeviceKind {
    std::string_view name;
    std::unique_ptr<Device> (*make)(const DeviceRequest&);
};

// The picture rows exist only in builds with ZLUNX2_PICTURES; without it their names count as
// unknown.
constexpr DeviceKind kKinds[] = {
    {"trace", makeTrace}, {"null", makeNull},
#ifdef ZLUNX2_PICTURES
    {"svg", makeSvg},     {"pdf", makePdf},   {"png", makePng},
#endif
};

}  // namespace

std::unique_ptr<Device> makeDevice(std::string_view kind, const DeviceRequest& request) {
    // The match is exact, case included: "null" is found, "NULL" is not.
    for (const DeviceKind& entry : kKinds)
        if (entry.name == kind) return entry.make(request);
    return nullptr;
}

}  // namespace zlunx2

// The operation table: one thunk per slot from the context to the driver and
// its devices.
#include <array>
#include <utility>

#include "driver.h"

namespace zlunx2 {

namespace {

// A slot that only hands its arguments on: the slot's declared type must
// match the device method's, argument for argument.
template <int Slot, typename Proc, auto Method>
struct Thunk;

// Args is deduced twice, from the slot's type after its leading context and from the device
// method. When the two disagree this specialisation does not match, and since the primary template
// has no body the table fails to compile instead of passing arguments wrongly.
template <int Slot, typename... Args, void (Device::*Method)(Args...)>
struct Thunk<Slot, void (*)(CgiContext*, Args...), Method> {
    // The address of this static function is what the table holds. A context without a driver
    // makes the call a silent no-op, and a quiet driver only tallies the slot, so no device method
    // runs from here.
    static void call(CgiContext* context, Args... args) {
        Driver* driver = Driver::from(context);
        if (driver == nullptr) return;
        if (driver->quiet()) return driver->tally(Slot);
        heard(driver, args...);
    }
    // Out of line: the quiet path above then saves no registers.
    [[gnu::noinline]] static void heard(Driver* driver, Args... args) {
        // The lambda holds args by reference, so it is good only until this function returns.
        driver->dispatch(Slot, [&](Device& device) { (device.*Method)(args...); });
    }
};

// Takes the context alone, whatever else the caller passed, so no argument is read. The slot
// number is a template argument because nothing in the call itself tells which slot was used; each
// slot therefore gets its own function.
template <int Slot>
void unlisted(CgiContext* context) {
    if (Driver* driver = Driver::from(context))
        driver->dispatch(Slot, [](Device& device) { device.Unlisted(Slot); });
}

// Without a driver the caller gets an error status, and status is left unwritten here.
int16_t openDevice(CgiContext* context, const char* arg1, const char* arg2, ZelWord reserved,
                   ZelWord hostValue, HostStatusBlock* status) {
    Driver* driver = Driver::from(context);
    return driver != nullptr ? driver->openDevice(arg1, arg2, reserved, hostValue, status)
                             : int16_t{ZLUNX2_STATUS_NO_DEVICE};
}

// Without a driver there is nothing to close and the result is 0, where openDevice gives an error.
int16_t closeDevice(CgiContext* context) {
    Driver* driver = Driver::from(context);
    return driver != nullptr ? driver->closeDevice() : 0;
}

int16_t closeDriver(CgiContext* context) {
    Driver* driver = Driver::from(context);
    return driver != nullptr ? driver->closeDriver() : 0;
}

void setHostStrings(CgiContext* context, const char* a, const char* b, const char* c) {
    if (Driver* driver = Driver::from(context)) driver->setHostStrings(a, b, c);
}

// Without a driver the count is still set to 0, so the caller does not go on to read records that
// nobody filled in. In that case records and wanted stay untouched.
void inquireError(CgiContext* context, int32_t* wanted, int32_t* returned,
                  DriverErrorRecord* records) {
    if (Driver* driver = Driver::from(context)) {
        driver->inquireError(wanted, returned, records);
    } else if (returned != nullptr) {
        *returned = 0;
    }
}

void acknowledgeError(CgiContext* context) {
    if (Driver* driver = Driver::from(context)) driver->acknowledgeError();
}

// Erases the signature so that unlike functions fit one array. An entry must be cast back to its
// own type before it is called.
template <typename Proc>
CgiProc slot(Proc proc) {
    return reinterpret_cast<CgiProc>(proc);
}

// Slot runs from 0 up, so procs[i] is the function that reports slot i.
template <size_t... Slot>
void fillUnlisted(std::array<CgiProc, CGI_MIN_SLOTS>& table, std::index_sequence<Slot...>) {
    // A pack expansion in a list, not a fold: clang caps a fold's nesting at 256.
    const CgiProc procs[] = {slot(&unlisted<static_cast<int>(Slot)>)...};
    for (size_t i = 0; i < sizeof...(Slot); ++i) table[i] = procs[i];
}

// One name is pasted into three: Polyline needs CgiSlotPolyline, CgiPolylineProc and
// Device::Polyline to exist.
#define ZLUNX2_PASS(name) \
    table[CgiSlot##name] = slot(&Thunk<CgiSlot##name, Cgi##name##Proc, &Device::name>::call)

std::array<CgiProc, CGI_MIN_SLOTS> buildTable() {
    std::array<CgiProc, CGI_MIN_SLOTS> table{};
    // This comes first so that no entry stays null; the assignments below then replace the slots
    // that are handled. Run later, it would overwrite them.
    fillUnlisted(table, std::make_index_sequence<CGI_MIN_SLOTS>{});
    ZLUNX2_PASS(BeginPicture);
    ZLUNX2_PASS(BeginPictureBody);
    ZLUNX2_PASS(EndPicture);
    ZLUNX2_PASS(BeginProtectionRegion);
    ZLUNX2_PASS(EndProtectionRegion);
    ZLUNX2_PASS(ModeSelect29);
    ZLUNX2_PASS(ViewportSpecMode);
    ZLUNX2_PASS(ModeSelect53);
    ZLUNX2_PASS(VdcExtent);
    ZLUNX2_PASS(BackgroundColour);
    ZLUNX2_PASS(LineTypeDefinition);
    ZLUNX2_PASS(ModeSelect65);
    ZLUNX2_PASS(AuxiliaryColour);
    ZLUNX2_PASS(Transparency);
    ZLUNX2_PASS(ClipRectangle);
    ZLUNX2_PASS(ClipIndicator);
    ZLUNX2_PASS(ProtectionRegionIndicator);
    ZLUNX2_PASS(Polyline);
    ZLUNX2_PASS(Text);
    ZLUNX2_PASS(AppendText);
    ZLUNX2_PASS(Polygon);
    ZLUNX2_PASS(CellArray);
    ZLUNX2_PASS(Rectangle);
    ZLUNX2_PASS(CircularArcCentre);
    ZLUNX2_PASS(Ellipse);
    ZLUNX2_PASS(EllipticalArc);
    ZLUNX2_PASS(EllipticalArcClose);
    ZLUNX2_PASS(Polybezier);
    ZLUNX2_PASS(RoundedRectangle);
    ZLUNX2_PASS(BeginCellArray);
    ZLUNX2_PASS(EndCellArray);
    ZLUNX2_PASS(LineType);
    ZLUNX2_PASS(LineWidth);
    ZLUNX2_PASS(LineColour);
    ZLUNX2_PASS(TextColour);
    ZLUNX2_PASS(CharacterHeight);
    ZLUNX2_PASS(CharacterOrientation);
    ZLUNX2_PASS(TextAlignment);
    ZLUNX2_PASS(InteriorStyle);
    ZLUNX2_PASS(FillColour);
    ZLUNX2_PASS(HatchIndex);
    ZLUNX2_PASS(PatternIndex);
    ZLUNX2_PASS(EdgeWidth);
    ZLUNX2_PASS(EdgeColour);
    ZLUNX2_PASS(EdgeVisibility);
    ZLUNX2_PASS(ColourTable);
    ZLUNX2_PASS(BeginFigure);
    ZLUNX2_PASS(EndFigure);
    ZLUNX2_PASS(TextFontName);
    ZLUNX2_PASS(TextDecoration);
    ZLUNX2_PASS(TextScript);
    ZLUNX2_PASS(TextShadow);
    ZLUNX2_PASS(LineCap);
    ZLUNX2_PASS(LineArrow);
    ZLUNX2_PASS(ActivateDevice);
    ZLUNX2_PASS(DeactivateDevice);
    ZLUNX2_PASS(DeviceViewport);
    // What the driver answers itself.
    table[CgiSlotInquireError] = slot(static_cast<CgiInquireErrorProc>(&inquireError));
    // The static_cast checks the function against the slot's declared type, which slot() alone
    // would not do.
    table[CgiSlotAcknowledgeError] = slot(static_cast<CgiAcknowledgeErrorProc>(&acknowledgeError));
    table[CgiSlotOpenDevice] = slot(static_cast<CgiOpenDeviceProc>(&openDevice));
    table[CgiSlotCloseDevice] = slot(static_cast<CgiCloseDeviceProc>(&closeDevice));
    table[CgiSlotCloseDriver] = slot(static_cast<CgiCloseDriverProc>(&closeDriver));
    table[CgiSlotSetHostStrings] = slot(static_cast<CgiSetHostStringsProc>(&setHostStrings));
    return table;
}

#undef ZLUNX2_PASS

}  // namespace

const CgiProc* operationTable() {
    // Built on the first call, once even when threads race for it, and kept until the program
    // ends, so the returned pointer stays valid. It leads to CGI_MIN_SLOTS entries.
    static const std::array<CgiProc, CGI_MIN_SLOTS> table = buildTable();
    return table.data();
}

}  // namespace zlunx2

// Driver contexts and what the driver itself answers: statuses, pending
// errors, the unload answer.
#include "driver.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zlunx2 {

namespace {

Driver* contexts = nullptr;  // every live context, newest first

// Contexts that the filter never gave back die with the library.
struct Registry {
    ~Registry() { Driver::destroyAll(); }
} registry;

// The copy comes from malloc, so it must go back through free. Null stands both for a null text
// and for a copy that memory could not hold.
char* copyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

Driver* Driver::create(ZelWord argument) {
    Driver* driver = new (std::nothrow) Driver;
    if (driver == nullptr) return nullptr;
    // The header points into the same object, so a Driver must stay at one address for as long as
    // its context is in use.
    driver->context_.header.lplpLibrary = &driver->context_.library;
    driver->context_.driver = driver;
    const char* options = std::getenv(ZLUNX2_OPTIONS_ENV);
    const char* trace = std::getenv(ZLUNX2_TRACE_ENV);
    bool ready = options == nullptr || applyOptions(options, driver->controls_);
    // An empty trace variable counts as unset. A log that is asked for but cannot be opened makes
    // the whole creation fail.
    if (ready && trace != nullptr && *trace != '\0') {
        driver->log_ = TraceDevice::open(trace, true);
        ready = driver->log_ != nullptr;
    }
    if (!ready) {
        // The context is not on the list yet, so a plain delete is enough.
        delete driver;
        return nullptr;
    }
    // Has to follow the opening of the log, because a log makes the driver watched and no longer
    // quiet.
    driver->watch();
    if (driver->log_) driver->log_->entry(CGI_EXPORT_OPEN, static_cast<long>(argument), true);
    driver->next_ = contexts;
    contexts = driver;
    return driver;
}

Driver* Driver::byLibrary(const ZelLibrary* library) {
    for (Driver* d = contexts; d != nullptr; d = d->next_)
        if (d->context_.library == library) return d;
    return nullptr;
}

void Driver::destroy(Driver* driver) {
    // Walking the links rather than the contexts lets the head of the list be unlinked like any
    // other entry.
    for (Driver** link = &contexts; *link != nullptr; link = &(*link)->next_) {
        if (*link == driver) {
            *link = driver->next_;
            break;
        }
    }
    delete driver;
}

void Driver::destroyAll() {
    while (contexts != nullptr) destroy(contexts);
}

Driver::~Driver() {
    for (char* text : hostStrings_) std::free(text);
}

void Driver::leavePending(int16_t code, int16_t detail) {
    // A full queue keeps the oldest errors: those are the ones asked for first.
    if (pendingCount_ == ZLUNX2_MAX_PENDING) return;
    pending_[pendingCount_++] = {code, detail};
    settle();
}

// Runs after the call has been added to calls_, so nth counts from 1: a rule with nth 3 fires on
// the third call of its slot.
bool Driver::counted(int slot) {
    const uint32_t count = calls_[slot];
    for (int i = 0; i < controls_.ruleCount; ++i) {
        const ErrorRule& rule = controls_.rules[i];
        if (rule.slot == slot && rule.nth == count) leavePending(rule.code, rule.detail);
    }
    // Both are asked before the results are combined; a short-circuited || would leave the
    // device's failure unread whenever the log failed too. Two failures together leave one pending
    // error.
    const bool logFailed = log_ && log_->takeFailure();
    const bool deviceFailed = device_ && device_->takeFailure();
    if (logFailed || deviceFailed) leavePending(ZLUNX2_ERROR_OUTPUT, 0);
    return logFailed || deviceFailed;
}

int16_t Driver::openDevice(const char* arg1, const char* arg2, ZelWord reserved, ZelWord hostValue,
                           HostStatusBlock* status) {
    std::string_view spec = arg2 != nullptr ? arg2 : "";
    // "svg,a,b" gives the kind "svg" and the options "a,b"; without a comma the whole text is the
    // kind.
    const size_t comma = spec.find(',');
    const std::string_view kind = spec.substr(0, comma);
    const std::string_view options =
        comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);

    // A second open replaces the first device.
    device_.reset();
    // Options are read into a copy, so a text that fails halfway changes no control. It also
    // leaves no device, and the open answers ZLUNX2_STATUS_NO_DEVICE.
    Controls controls = controls_;
    if (applyOptions(options, controls)) {
        controls_ = controls;
        device_ = makeDevice(kind, {arg1 != nullptr ? arg1 : "", controls_.append, controls_.dpi,
                                    controls_.textAsPaths, controls_.width, controls_.height});
    }
    // Must come before the dispatch below: hearing_ still holds the address of the device that was
    // just destroyed.
    watch();
    const int16_t result = device_ ? controls_.openStatus : int16_t{ZLUNX2_STATUS_NO_DEVICE};
    // The host strings came before the device did; it gets them first.
    if (device_ && hostStringsSet_)
        device_->SetHostStrings(hostStrings_[0], hostStrings_[1], hostStrings_[2]);
    dispatch(CgiSlotOpenDevice,
             [&](Device& d) { d.OpenDevice(arg1, arg2, reserved, hostValue, status, result); });
    return result;
}

int16_t Driver::closeDevice() {
    const int16_t result = controls_.closeStatus;
    const bool failed = dispatch(CgiSlotCloseDevice, [&](Device& d) { d.CloseDevice(result); });
    // A device that writes its file as it closes (pdf) fails only here, and
    // no one asks for pending errors after the close: the status says it.
    return failed && result == 0 ? int16_t{ZLUNX2_ERROR_OUTPUT} : result;
}

int16_t Driver::closeDriver() {
    const int16_t result = controls_.closeDriverStatus;
    dispatch(CgiSlotCloseDriver, [&](Device& d) { d.CloseDriver(result); });
    // Only after the dispatch, so that the device still hears the close; watch then clears the
    // pointer to it.
    device_.reset();
    watch();
    return result;
}

void Driver::setHostStrings(const char* a, const char* b, const char* c) {
    const char* texts[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        // The strings may be set again, so the earlier copies are freed first. Copies are kept
        // because a device opened later still needs them.
        std::free(hostStrings_[i]);
        hostStrings_[i] = copyText(texts[i]);
    }
    hostStringsSet_ = true;
    dispatch(CgiSlotSetHostStrings, [&](Device& d) { d.SetHostStrings(a, b, c); });
}

[[gnu::noinline]] void Driver::inquireAndTell(int32_t* wanted, int32_t* returned,
                                              DriverErrorRecord* records) {
    // Both values are read before the answer overwrites *returned, since the device is told what
    // the caller passed in.
    const int32_t wantedIn = wanted != nullptr ? *wanted : 0;
    const int32_t returnedIn = returned != nullptr ? *returned : 0;
    int32_t filled = 0;
    if (pendingCount_ > 0 && records != nullptr && wantedIn > 0) {
        // With 2 errors pending, a caller that wants 5 gets 2 and one that wants 1 gets the
        // oldest. They stay queued until acknowledgeError removes them.
        filled = wantedIn < pendingCount_ ? wantedIn : pendingCount_;
        std::memcpy(records, pending_, sizeof pending_[0] * static_cast<size_t>(filled));
    }
    if (returned != nullptr) *returned = filled;
    // A failure that shows up during this dispatch is queued after the answer was written, so the
    // next inquiry reports it.
    dispatch(CgiSlotInquireError,
             [&](Device& d) { d.InquireError(wantedIn, returnedIn, records, filled); });
}

void Driver::acknowledgeError() {
    if (pendingCount_ > 0) {
        // Drops the oldest error and moves the rest forward; the ranges overlap, hence memmove.
        // The dispatch below may queue a new error.
        std::memmove(pending_, pending_ + 1, sizeof pending_[0] * (pendingCount_ - 1));
        --pendingCount_;
        settle();
    }
    dispatch(CgiSlotAcknowledgeError, [](Device& d) { d.AcknowledgeError(); });
}

}  // namespace zlunx2

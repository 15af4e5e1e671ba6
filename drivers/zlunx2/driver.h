// One driver context: the test controls, the pending errors, the call counts
// and the devices that receive the calls.
#pragma once

#include <memory>

#include "device.h"
#include "options.h"
#include "trace.h"

namespace zlunx2 {

class Driver;

// What the filter holds as the context: its first word addresses `library`.
struct Context {
    CgiContext header;
    ZelLibrary* library;
    Driver* driver;
};

class Driver {
public:
    // A new context with the environment's controls; null when they cannot be
    // read or memory is short.
    static Driver* create(ZelWord argument);
    static Driver* from(CgiContext* context) {
        return context != nullptr ? reinterpret_cast<Context*>(context)->driver : nullptr;
    }
    // The live context whose library record is `library`, or null.
    static Driver* byLibrary(const ZelLibrary* library);
    static void destroy(Driver* driver);
    static void destroyAll();

    CgiContext* context() { return &context_.header; }
    TraceDevice* log() { return log_.get(); }
    const Controls& controls() const { return controls_; }

    // True when no one hears the calls and no call can leave an error: a
    // call is then only counted.
    bool quiet() const { return quiet_; }
    void tally(int slot) { ++calls_[slot]; }

    // Hands a call to the call log and then to the device.
    template <typename Call>
    // True when the call left a failure to write pending.
    bool dispatch(int slot, Call&& call) {
        if (log_) call(static_cast<Device&>(*log_));
        if (hearing_) call(*hearing_);
        return count(slot);
    }

    int16_t openDevice(const char* arg1, const char* arg2, ZelWord reserved, ZelWord hostValue,
                       HostStatusBlock* status);
    int16_t closeDevice();
    int16_t closeDriver();
    void setHostStrings(const char* a, const char* b, const char* c);
    // Asked after every record: with nothing pending and no one to tell, the
    // answer and the count are all there is to it (only the count when the
    // calls are not watched either). Inline in the slot; the rest is out of
    // line, so the quick answer saves no registers.
    void inquireError(int32_t* wanted, int32_t* returned, DriverErrorRecord* records) {
        if (idle_) [[likely]] {
            if (returned != nullptr) *returned = 0;
            return tally(CgiSlotInquireError);
        }
        if (pendingCount_ == 0 && !log_ && hearing_ == nullptr) {
            if (returned != nullptr) *returned = 0;
            count(CgiSlotInquireError);
            return;
        }
        inquireAndTell(wanted, returned, records);
    }
    void acknowledgeError();

    ~Driver();

private:
    Driver() = default;
    // True when the call left a failure to write pending.
    bool count(int slot) {
        ++calls_[slot];
        return watched_ && counted(slot);
    }
    // Leaves the errors the rules and the devices' failures call for.
    bool counted(int slot);
    // The pending errors asked for, handed to the call log and the device.
    void inquireAndTell(int32_t* wanted, int32_t* returned, DriverErrorRecord* records);
    // Whether a call can leave an error: a rule, or a device that can fail.
    // Also which device is to hear the calls: none when it ignores them all.
    void watch() {
        watched_ = controls_.ruleCount > 0 || log_ || (device_ && device_->canFail());
        hearing_ = device_ && device_->hearsCalls() ? device_.get() : nullptr;
        quiet_ = !watched_ && !log_ && hearing_ == nullptr;
        settle();
    }
    // Keeps idle_ true exactly while the driver is quiet with no error pending.
    void settle() { idle_ = quiet_ && pendingCount_ == 0; }
    void leavePending(int16_t code, int16_t detail);

    Context context_{};
    Controls controls_;
    std::unique_ptr<TraceDevice> log_;
    std::unique_ptr<Device> device_;
    Device* hearing_ = nullptr;  // device_, unless it ignores every call
    char* hostStrings_[3] = {};
    bool hostStringsSet_ = false;
    uint32_t calls_[CGI_MIN_SLOTS] = {};
    DriverErrorRecord pending_[ZLUNX2_MAX_PENDING] = {};
    int pendingCount_ = 0;
    bool watched_ = true;
    bool quiet_ = false;
    bool idle_ = false;  // quiet_, with no error pending: the error query's quick answer
    Driver* next_ = nullptr;
};

// The operation table, the same for every context.
const CgiProc* operationTable();

}  // namespace zlunx2

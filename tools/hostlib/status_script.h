// A scripted host status callback: answers chosen per kind and code, a stop
// request at the nth progress report with a chosen confirmation, and a record
// of every call, optionally appended to a call log as it happens.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "duv/host.h"

namespace duvhost {

class CallLog;

struct StatusCall {
    int32_t kind = 0;
    int32_t code = 0;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    bool hasBlock = false;
    std::array<int32_t, 10> block{};
    int32_t answer = 0;

    // "status KIND CODE A B C BLOCK -> ANSWER", BLOCK being "null" or
    // "[w0 ... w9]": the form in which the call log holds it.
    std::string line() const;
};

class StatusScript {
public:
    // Answers `value` to every call of this kind and code (0 otherwise).
    void answer(int32_t kind, int32_t code, int32_t value);
    // The nth progress report (kind 0, code 0; the first is 1) asks to stop,
    // and the confirmation that follows it is answered `confirm`.
    void stopAt(int nth, int32_t confirm);
    // Also append each call to `log` (or stop, with null).
    void logTo(const CallLog* log) { log_ = log; }

    // Makes this script the block's callback.
    void attach(HostStatusBlock& block);

    const std::vector<StatusCall>& calls() const { return calls_; }
    int progressReports() const { return progressReports_; }
    void clear() { calls_.clear(); }

    static int32_t callback(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t b,
                            int32_t c, int32_t* block);

private:
    int32_t respond(int32_t kind, int32_t code);

    std::map<std::pair<int32_t, int32_t>, int32_t> answers_;
    int stopAt_ = 0;
    int32_t confirm_ = 0;
    int progressReports_ = 0;
    bool confirmationDue_ = false;
    std::vector<StatusCall> calls_;
    const CallLog* log_ = nullptr;
};

}  // namespace duvhost

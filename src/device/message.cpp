// Numbered reports to the host with their severity.
#include <algorithm>
#include <iterator>

#include "device.h"

namespace {

struct Severity {
    int32_t code;
    int32_t severity;
};

constexpr Severity kSeverities[] = {
    {9, 1}, {56, 1}, {60, 1}, {4867, 1}, {57, 2}, {59, 2}, {527, 2}, {775, 2}, {784, 2},
};

// A code without an entry in the table has severity 0.
int32_t severityOf(int32_t code) {
    const auto* found = std::find_if(std::begin(kSeverities), std::end(kSeverities),
                                     [code](const Severity& s) { return s.code == code; });
    return found != std::end(kSeverities) ? found->severity : 0;
}

}  // namespace

// Without a status block or callback nobody is asked and the answer is 0, so a question from
// ask_yesno then counts as no.
int32_t err_hand(InterpretStructure* structure, int32_t code, int32_t kind, int32_t* block) {
    const HostStatusBlock* status = structure->lpStatus;
    if (status == nullptr || status->lpfnStatus == nullptr) return 0;
    const int32_t answer = CallGetSet_Status(status->lpfnStatus, status->dwContext, kind, code, 0,
                                             0, severityOf(code), block);
    // The host's own non-zero value is not passed on: a 1 and a -1 both come back as
    // ZEL_ERR_STOPPED.
    return answer != 0 ? ZEL_ERR_STOPPED : 0;
}

/*
 * Plays the host's side of the status callback from a script. attach stores the script's address
 * in the block, so the script must stay in place while the block is in use; each call finds it
 * through the context, takes an answer from respond and is recorded.
 */
#include "hostlib/status_script.h"

#include "duv/results.h"
#include "hostlib/call_log.h"

namespace duvhost {

std::string StatusCall::line() const {
    std::string text = "status " + std::to_string(kind) + " " + std::to_string(code) + " " +
                       std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " ";
    if (hasBlock) {
        text += "[";
        for (size_t i = 0; i < block.size(); ++i) {
            if (i != 0) text += ' ';
            text += std::to_string(block[i]);
        }
        text += "]";
    } else {
        text += "null";
    }
    return text + " -> " + std::to_string(answer);
}

void StatusScript::answer(int32_t kind, int32_t code, int32_t value) {
    answers_[{kind, code}] = value;
}

void StatusScript::stopAt(int nth, int32_t confirm) {
    stopAt_ = nth;
    confirm_ = confirm;
}

void StatusScript::attach(HostStatusBlock& block) {
    block.dwContext = reinterpret_cast<ZelWord>(this);
    block.lpfnStatus = &StatusScript::callback;
}

int32_t StatusScript::respond(int32_t kind, int32_t code) {
    const bool confirmation = kind == ZEL_STATUS_QUESTION && code == ZEL_ERR_STOPPED;
    // The flag lasts for one call: if the call after the stop request is anything else, it is
    // cleared below and a later question is answered from the table.
    if (confirmation && confirmationDue_) {
        confirmationDue_ = false;
        return confirm_;
    }
    confirmationDue_ = false;
    // The stop outranks the table. With stopAt_ at 2, the second report returns 1; with 0 no
    // report matches, as the count is already 1 at the first test.
    if (kind == ZEL_STATUS_PROGRESS && code == 0 && ++progressReports_ == stopAt_) {
        confirmationDue_ = true;
        return 1;
    }
    if (answers_.empty()) return 0;
    const auto found = answers_.find({kind, code});
    return found != answers_.end() ? found->second : 0;
}

int32_t StatusScript::callback(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t b,
                               int32_t c, int32_t* block) {
    auto* script = reinterpret_cast<StatusScript*>(context);
    StatusCall call;
    call.kind = kind;
    call.code = code;
    call.a = a;
    call.b = b;
    call.c = c;
    call.hasBlock = block != nullptr;
    if (block != nullptr)
        for (size_t i = 0; i < call.block.size(); ++i) call.block[i] = block[i];
    // Answered before it is stored, so the record and the log line both hold the answer.
    call.answer = script->respond(kind, code);
    script->calls_.push_back(call);
    if (script->log_ != nullptr) script->log_->append(call.line());
    return call.answer;
}

}  // namespace duvhost

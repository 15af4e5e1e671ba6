// Calling the loaded driver's operation table by slot.
#pragma once

#include <type_traits>

#include "duv/gdsf.h"
#include "duv/host.h"

namespace zel {

// Calls slot Slot of the binding's table with the context first. A missing
// binding or an empty slot does nothing (and answers 0 where a status is due).
template <int Slot, typename... Args>
auto cgi(const DriverBinding* binding, Args... args) {
    using Proc = CgiSlotProc<Slot>;
    using Result = std::invoke_result_t<Proc, CgiContext*, Args...>;
    Proc proc = nullptr;
    if (binding != nullptr && binding->lpTable != nullptr)
        proc = reinterpret_cast<Proc>(binding->lpTable[Slot]);
    if constexpr (std::is_void_v<Result>) {
        if (proc != nullptr) proc(binding->lpContext, args...);
    } else {
        return proc != nullptr ? proc(binding->lpContext, args...) : Result{};
    }
}

// A binding's table and context, found once for the calls of a whole pass
// (the binding does not change while the driver is open). Without a binding
// or a table, every slot is empty.
class DriverCalls {
public:
    DriverCalls() = default;
    explicit DriverCalls(const DriverBinding* binding) {
        if (binding != nullptr && binding->lpTable != nullptr) {
            table_ = binding->lpTable;
            context_ = binding->lpContext;
        }
    }

    // cgi<Slot>(binding, args...) on the binding this was made from.
    template <int Slot, typename... Args>
    auto call(Args... args) const {
        using Proc = CgiSlotProc<Slot>;
        using Result = std::invoke_result_t<Proc, CgiContext*, Args...>;
        const auto proc = reinterpret_cast<Proc>(table_[Slot]);
        if constexpr (std::is_void_v<Result>) {
            if (proc != nullptr) proc(context_, args...);
        } else {
            return proc != nullptr ? proc(context_, args...) : Result{};
        }
    }

private:
    static constexpr CgiProc kNoSlots[CGI_MIN_SLOTS] = {};
    const CgiProc* table_ = kNoSlots;
    CgiContext* context_ = nullptr;
};

template <int Slot, typename... Args>
auto cgi(const DriverCalls& driver, Args... args) {
    return driver.template call<Slot>(args...);
}

}  // namespace zel

// Calling the loaded driver's operation table by slot.
#pragma once

#include <type_traits>

#include "duv/gdsf.h"
#include "duv/host.h"

namespace zel {

// A binding's table and context. A pass over the records finds them once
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

    // Calls slot Slot with the context first. An empty slot does nothing
    // (and answers 0 where a status is due).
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

// Calls slot Slot of the binding's table, as DriverCalls does; a missing
// binding calls nothing.
template <int Slot, typename... Args>
auto cgi(const DriverBinding* binding, Args... args) {
    return DriverCalls(binding).template call<Slot>(args...);
}

}  // namespace zel

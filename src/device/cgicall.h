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

}  // namespace zel

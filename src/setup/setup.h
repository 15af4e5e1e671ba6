// Setup records: the generic escape and destroy calls and the filter's hooks.
#pragma once

#include "duv/filter.h"

extern "C" {
// Escape codes that the generic setup code leaves to the filter. Codes 43 and 42
// fetch and give back the options of a record that xCreateSetup did not make.
int32_t EscapeSetup(ZelHandle setup, int32_t code, int32_t size, void* data, ZelWord arg4,
                    ZelWord arg5);
// Called after a mode or the defaults were loaded; returns 1.
int32_t SetOptions(InterpretStructure* setup);
// Size of the options block.
int32_t GetOptionsSize(void);
}

namespace zel {
constexpr int32_t kEscapeGetOptions = 43;
constexpr int32_t kEscapePutOptions = 42;
constexpr int32_t kDestroyCannotLock = -7;
}  // namespace zel

// Setup records, profile modes and the file information query: the generic
// code and the filter's hooks.
#pragma once

#include <cstddef>

#include "duv/filter.h"

extern "C" {
// The setup's entries, listed in the filter's export table.
ZelHandle xCreateSetup(ZelWord instance, const char* profileName, const char* modeName,
                       ZelWord unused);
int32_t xDestroySetup(ZelHandle setup);
int32_t xEditSetup(ZelWord a, ZelWord b, ZelWord c);
int32_t xEscapeSetup(ZelHandle setup, int32_t code, int32_t size, void* data, ZelWord arg4,
                     ZelWord arg5);
int32_t GetFileInfo(const char* path, ZelFileInfo* record, ZelWord handleOrContext,
                    ZelHostStreamProc function);

// Escape codes that the generic setup code leaves to the filter. Codes 43 and 42
// fetch and give back the options of a record that xCreateSetup did not make.
int32_t EscapeSetup(ZelHandle setup, int32_t code, int32_t size, void* data, ZelWord arg4,
                    ZelWord arg5);
// Called after a mode or the defaults were loaded; returns 1.
int32_t SetOptions(InterpretStructure* setup);
// Size of the options block.
int32_t GetOptionsSize(void);

// The record without a profile: mode IR_DUV.0, colours from the file. Returns 1.
int32_t xUseDefaultSettings(InterpretStructure* setup);
// Reads the mode section szSection of szProfileFile into the record: 1, or 0
// when the section names no driver.
int32_t xLoadProfile(InterpretStructure* setup, int32_t loadFonts, int32_t loadColors);
int32_t LoadColorTable(InterpretStructure* setup);
int32_t LoadFontTable(InterpretStructure* setup);

// The filter's information hook: fills what it knows of the input into the
// record with InfoPut. stream is 0 when the input did not open.
int32_t iGetFileInfo(ZelHandle stream, ZelFileInfo* record, int32_t* work);
// Stores item (1 to 9) of the information record from *value (a double for
// items 1 and 2, a 32-bit integer otherwise): 0, or one of the codes below.
int32_t InfoPut(ZelFileInfo* record, int32_t item, const void* value);
}

namespace zel {
constexpr int32_t kEscapeGetOptions = 43;
constexpr int32_t kEscapePutOptions = 42;
constexpr int32_t kDestroyCannotLock = -7;

// A setup record is the interpret structure up to its options, four spare
// bytes, then the options block: 10704 + 24 bytes in the 32-bit layout.
constexpr uint32_t kSetupBaseSize = offsetof(InterpretStructure, Options) + 4;
static_assert(kSetupBaseSize + sizeof(ZelOptions) >= sizeof(InterpretStructure));
static_assert(!ZEL_WORD32 || kSetupBaseSize + sizeof(ZelOptions) == 10728);

// Results of InfoPut.
constexpr int32_t kInfoBadItem = 17921;   // item outside 1 to 9, or the record too short
constexpr int32_t kInfoBadValue = 17922;  // value out of range for the item
// Records of this size or more carry the presence flags.
constexpr int32_t kInfoFlagsEnd = offsetof(ZelFileInfo, dwPresent) + sizeof(uint32_t);
}  // namespace zel

// The filter's exports, reached by hosts through the export table only.
#pragma once

#include "duv/filter.h"

extern "C" {
// The export table keeps this address as a plain void*, so a changed parameter list still compiles
// but breaks hosts; deviceArg2 comes before deviceArg1.
int32_t ImportFile(ZelWord unused, const char* deviceArg2, const char* deviceArg1,
                   const char* path, HostImportRecord* record);
ZelHandle xCreateSetup(ZelWord instance, const char* profileName, const char* modeName,
                       ZelWord unused);
int32_t xDestroySetup(ZelHandle setup);
int32_t xEditSetup(ZelWord a, ZelWord b, ZelWord c);
int32_t xEscapeSetup(ZelHandle setup, int32_t code, int32_t size, void* data, ZelWord arg4,
                     ZelWord arg5);
// libmain.cpp declares this again for itself, so the two declarations must change together.
uint32_t xZELGetFilterVersion(void);
int32_t GetFileInfo(const char* path, ZelFileInfo* record, ZelWord handleOrContext,
                    ZelHostStreamProc function);
}

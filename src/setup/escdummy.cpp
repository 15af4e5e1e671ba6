// This filter's setup hooks: it keeps no options of its own.
#include "setup.h"

extern "C" int32_t EscapeSetup(ZelHandle, int32_t, int32_t, void*, ZelWord, ZelWord) { return 0; }

extern "C" int32_t SetOptions(InterpretStructure*) { return 1; }

extern "C" int32_t GetOptionsSize(void) { return sizeof(ZelOptions); }

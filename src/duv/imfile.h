// The import's entry, listed in the filter's export table as "ImportFile".
#pragma once

#include "duv/filter.h"

extern "C" int32_t ImportFile(ZelWord unused, const char* deviceArg2, const char* deviceArg1,
                              const char* path, HostImportRecord* record);

// What the profile calls share: opening a profile by its path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "duv/zeltypes.h"

namespace zel::profile {

// Opens path as a file through the stream library. The stream library takes
// "stdin" and "stdout" for the standard streams; a profile of that name is
// the file in the current directory.
ZelHandle openPath(const char* path, int32_t mode);

// Whether path can be opened for reading.
bool readable(const char* path);

// INIDIR, plus "/" when it does not end in one, plus name, into out (size
// bytes); false when INIDIR is unset or empty or the path would not fit.
bool inInidir(const char* name, char* out, std::size_t size);

}  // namespace zel::profile

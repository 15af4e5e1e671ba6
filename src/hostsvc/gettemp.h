// Exclusive creation of temporary files, shared by the temporary-name export
// and the profile writer.
#pragma once

#include <cstddef>

namespace zel {

// Creates a new empty file named stem followed by six unique characters,
// exclusively and with mode 0600, and puts the name into out (size bytes).
// False when the name would not fit or no file could be made; out is then
// unchanged.
bool createTempFile(const char* stem, char* out, std::size_t size);

}  // namespace zel

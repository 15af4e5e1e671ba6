// Where duvconvert looks for the modules when it is told nothing.
#pragma once

#include <string>

namespace duvconvert {

// The module directory compiled into this program: the build's lib/ in the
// build tree; for the installed program, the installed module directory,
// found from where the program itself lies when it was installed under the
// same prefix, so that a tree copied or unpacked elsewhere finds its own.
std::string builtInModuleDir();

}  // namespace duvconvert

// s_getname: the last component of a path without its extension.
#include <cstring>

#include "duv/zelio.h"

extern "C" char* s_getname(char* destination, const char* path) {
    if (destination == nullptr) return nullptr;
    destination[0] = '\0';
    if (path == nullptr) return destination;
    // Paths may come from either kind of host: a backslash wins over a
    // slash, which wins over a drive colon.
    const char* name = std::strrchr(path, '\\');
    if (name == nullptr) name = std::strrchr(path, '/');
    if (name == nullptr) name = std::strrchr(path, ':');
    name = name == nullptr ? path : name + 1;
    std::memmove(destination, name, std::strlen(name) + 1);
    if (char* dot = std::strrchr(destination, '.')) *dot = '\0';
    return destination;
}

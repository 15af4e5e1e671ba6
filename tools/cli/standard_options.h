// The two options every tool answers on their own: --help (or -h) and --version.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

#include "duv/version.h"

namespace duvtools {

// When the only argument is --help, -h or --version, prints the answer and
// gives the exit status; otherwise nothing.
inline std::optional<int> standardOption(int argc, char** argv, const char* tool,
                                         void (*usage)(std::FILE*)) {
    if (argc != 2) return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", tool, DUV_VERSION_STRING);
        return 0;
    }
    return std::nullopt;
}

}  // namespace duvtools

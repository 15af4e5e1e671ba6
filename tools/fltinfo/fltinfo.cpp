// fltinfo: loads a filter or driver module as a host does and lists what it exports.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/standard_options.h"
#include "hostlib/filter_module.h"

namespace {

void usage(std::FILE* out) {
    std::fputs("usage: fltinfo MODULE\n"
               "Loads MODULE (a .flt filter or driver) the way a host framework does and\n"
               "prints its export table and, for a filter, its version.\n"
               "  -h, --help  print this text\n"
               "  --version   print the version of fltinfo\n",
               out);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = duvtools::standardOption(argc, argv, "fltinfo", usage)) return *status;
    if (argc != 2) {
        usage(stderr);
        return 2;
    }
    std::string error;
    auto module = duvhost::FilterModule::load(argv[1], &error);
    if (!module) {
        std::fprintf(stderr, "fltinfo: %s\n", error.c_str());
        return 1;
    }
    std::printf("module:  %s\n", module->path().c_str());
    std::printf("exports: %d\n", module->library().nExports);
    for (const ZelExport& entry : module->exports()) {
        if (entry.lpszName == nullptr)
            std::printf("  ----  (no name)\n");
        else
            std::printf("  %4u  %s\n", unsigned{entry.wOrdinal}, entry.lpszName);
    }
    if (auto version = module->function<ZelGetFilterVersionProc>(ZEL_EXPORT_VERSION))
        std::printf("version: 0x%08X\n", static_cast<unsigned>(version()));
    return 0;
}

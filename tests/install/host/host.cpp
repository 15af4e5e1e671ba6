// A host in C++ with the host-side library: the same import as host.c.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"
#include "hostlib/result_text.h"

int main(int argc, char** argv) {
    if (argc != 3) return std::fprintf(stderr, "usage: host INPUT OUTPUT\n"), 2;
    setenv("LD_LIBRARY_PATH", DUV_MODULE_DIR, 1);  // the filter finds zlunx2.flt along it
    std::string error;
    auto filter = duvhost::FilterModule::load(DUV_MODULE_DIR "/ir_duv.flt", &error);
    if (!filter) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    duvhost::HostImport host;
    const int32_t result = host.importFile(*filter, "trace", argv[2], argv[1]);
    if (result != 0) std::fprintf(stderr, "%s\n", duvhost::describeResult(result).c_str());
    return result != 0;
}

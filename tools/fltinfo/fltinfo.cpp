// fltinfo: loads a filter or driver module as a host does and lists what it exports.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/command_line.h"
#include "hostlib/filter_module.h"

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: fltinfo MODULE\n"
        "Loads MODULE (a .flt filter or driver, a path: a bare name is the file in the\n"
        "current folder) the way a host framework does and prints its export table\n"
        "and, for a filter, its version.\n"
        "  -h, --help  print this text\n"
        "  --version   print the version of fltinfo\n"
        "Exit status: 0 on success, 1 for a module that cannot be loaded, 2 for bad\n"
        "usage.\n",
        out);
}

int run(int argc, char** argv) {
    // A status from parse means the run is already decided, so it is returned before any operand
    // is looked at. Otherwise exactly one operand must remain: zero or two both end in the usage
    // error.
    duvtools::CommandLine line("fltinfo", usage);
    if (const auto status = line.parse(
            argc, argv, {}, [](const std::string&, const char*) { return std::string(); }))
        return *status;
    if (line.operands().size() != 1) return line.usageError("give one MODULE");
    std::string error;
    // A path, never a name to look for along the loader's search path.
    auto module = duvhost::FilterModule::load(duvtools::asPath(line.operands()[0]), &error);
    if (!module) return line.failure(error);
    std::printf("module:  %s\n", module->path().c_str());
    // The count comes straight from the library record. The loop below covers that same number of
    // entries, nameless ones included, because load has already refused a null table or a negative
    // count.
    std::printf("exports: %d\n", module->library().nExports);
    for (const ZelExport& entry : module->exports()) {
        if (entry.lpszName == nullptr)
            std::printf("  ----  (no name)\n");
        else
            std::printf("  %4u  %s\n", unsigned{entry.wOrdinal}, entry.lpszName);
    }
    // Looked up by name in the export table, so a module without this entry just gets no version
    // line. Calling it runs code inside the module, which must still be loaded; a result of
    // 0x10002 prints as 0x00010002.
    if (auto version = module->function<ZelGetFilterVersionProc>(ZEL_EXPORT_VERSION))
        std::printf("version: 0x%08X\n", static_cast<unsigned>(version()));
    // The printf results above go unchecked; the exit status depends on this final call instead.
    return duvtools::finishStandardOutput("fltinfo") ? duvtools::kExitOk : duvtools::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("fltinfo", run, argc, argv); }

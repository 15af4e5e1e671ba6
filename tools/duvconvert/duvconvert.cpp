// duvconvert: converts a DUV drawing with the import filter and its output
// driver, loaded the way a host framework loads them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "duv/filter.h"
#include "duv/results.h"
#include "duv/version.h"
#include "hostlib/call_log.h"
#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"
#include "hostlib/result_text.h"
#include "hostlib/setup_record.h"
#include "hostlib/spool_stream.h"
#include "module_dir.h"

namespace {

constexpr const char* kDevices[] = {"trace", "null"};

void usage(std::FILE* out) {
    std::fputs(
        "usage: duvconvert INPUT -o OUTPUT [--device KIND] [--modules DIR]\n"
        "       [--profile FILE] [--mode NAME] [--in-memory]\n"
        "Converts INPUT, a DUV drawing (- for standard input), into OUTPUT through the\n"
        "import filter ir_duv.flt and the output driver zlunx2.flt.\n"
        "  --device KIND   trace (one line per driver call, the default) or null\n"
        "  --modules DIR   where ir_duv.flt and zlunx2.flt are (default: DUV_MODULE_DIR,\n"
        "                  else the modules installed with this program)\n"
        "  --profile FILE  the filter's profile (default: ir_duv.ini, looked for in INIDIR,\n"
        "                  which defaults to the module directory, then here)\n"
        "  --mode NAME     the profile's mode section (default: the profile's ~Mode)\n"
        "  --in-memory     hand standard input to the filter as one block in memory\n"
        "                  instead of reading it as the filter asks\n"
        "  -h, --help      print this text\n"
        "  --version       print the version\n"
        "Progress goes to standard error when it is a terminal. The exit status is 0 on\n"
        "success, 1 when the import failed (with a line naming the result code), 2 for\n"
        "bad usage.\n",
        out);
}

struct Options {
    std::string input, output, device = "trace", modules, profile, mode;
    bool inMemory = false;
};

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (arg == "-o" || arg == "--output") {
            if (!value(&o->output)) return false;
        } else if (arg == "--device") {
            if (!value(&o->device)) return false;
        } else if (arg == "--modules") {
            if (!value(&o->modules)) return false;
        } else if (arg == "--profile") {
            if (!value(&o->profile)) return false;
        } else if (arg == "--mode") {
            if (!value(&o->mode)) return false;
        } else if (arg == "--in-memory") {
            o->inMemory = true;
        } else if (o->input.empty() && (arg == "-" || arg[0] != '-')) {
            o->input = arg;
        } else {
            return false;
        }
    }
    return !o->input.empty() && !o->output.empty();
}

// Shows progress as a bar on a terminal; everything else stays quiet.
class Progress {
public:
    explicit Progress(bool show) : show_(show) {}
    ~Progress() { finish(); }

    static int32_t callback(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t,
                            int32_t, int32_t*) {
        auto* self = reinterpret_cast<Progress*>(context);
        if (kind == ZEL_STATUS_PROGRESS) self->update(code, a);
        return 0;
    }

    void finish() {
        if (show_ && drawn_) std::fputs("\n", stderr);
        drawn_ = false;
    }

private:
    void update(int32_t code, int32_t percent) {
        if (!show_) return;
        if (code == ZEL_PHASE_PRESCAN) phase_ = "reading";
        if (code == ZEL_PHASE_BODY) phase_ = "drawing";
        if (code != 0) return;
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r%-8s [%.*s%*s] %3d%%", phase_, filled,
                     "==============================", 30 - filled, "", percent);
        drawn_ = true;
    }

    bool show_;
    bool drawn_ = false;
    const char* phase_ = "";
};

std::string defaultModuleDir() {
    if (const char* env = std::getenv("DUV_MODULE_DIR"); env != nullptr && *env != '\0') return env;
    return duvconvert::builtInModuleDir();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", "duvconvert", DUV_VERSION_STRING);
        return 0;
    }
    Options options;
    if (!parse(argc, argv, &options)) {
        usage(stderr);
        return 2;
    }
    bool knownDevice = false;
    for (const char* kind : kDevices) knownDevice |= options.device == kind;
    if (!knownDevice) {
        std::fprintf(stderr, "duvconvert: unknown device %s (trace or null)\n",
                     options.device.c_str());
        return 2;
    }
    if (options.modules.empty()) options.modules = defaultModuleDir();

    // The filter finds its driver along the library path: put the module directory first.
    std::string libraryPath = options.modules;
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old != nullptr && *old != '\0')
        libraryPath += std::string(":") + old;
    duvhost::ScopedEnv env("LD_LIBRARY_PATH", libraryPath);

    std::string error;
    const std::string filterPath = (std::filesystem::path(options.modules) / "ir_duv.flt").string();
    auto filter = duvhost::FilterModule::load(filterPath, &error);
    if (!filter) {
        std::fprintf(stderr, "duvconvert: cannot load the filter: %s\n", error.c_str());
        return 1;
    }

    // The filter's own profile lies beside it unless INIDIR says otherwise.
    std::optional<duvhost::ScopedEnv> inidir;
    if (const char* set = std::getenv("INIDIR"); set == nullptr || *set == '\0')
        inidir.emplace("INIDIR", options.modules);

    // The setup record is the interpret structure of the import.
    const auto setup = duvhost::SetupRecord::create(
        *filter, options.profile.empty() ? nullptr : options.profile.c_str(),
        options.mode.empty() ? nullptr : options.mode.c_str());
    if (!setup) {
        if (options.mode.empty())
            std::fputs("duvconvert: the filter made no setup record (its profile names no mode "
                       "with \"~Mode\", or that mode has no \"Driver\")\n", stderr);
        else
            std::fprintf(stderr, "duvconvert: the filter made no setup record for the mode %s "
                         "(the profile has no such section, or it has no \"Driver\")\n",
                         options.mode.c_str());
        return 1;
    }
    duvhost::HostImport host;
    if (!host.ok()) {
        std::fputs("duvconvert: out of memory\n", stderr);
        return 1;
    }
    host.useInterpret(setup->handle());

    std::string inputPath = options.input;
    duvhost::SpoolStream standardInput(stdin);
    if (options.input == "-" && options.inMemory) {
        // Standard input comes in memory, in the memory-stream form: data, 0xFF, padding.
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(std::cin.rdbuf()), {}};
        bytes.push_back(0xFF);
        host.setMemoryCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
        inputPath.clear();
    } else if (options.input == "-") {
        // Read as the filter asks, through the host stream function of the options.
        ZelHostStreamProc function = &duvhost::SpoolStream::function;
        setup->escape(ZEL_ESCAPE_STREAM_CALLBACK, 4, reinterpret_cast<void*>(function));
        host.record().dwStreamContext = standardInput.context();
    }

    Progress progress(::isatty(STDERR_FILENO) == 1);
    host.statusBlock().lpfnStatus = &Progress::callback;
    host.statusBlock().dwContext = reinterpret_cast<ZelWord>(&progress);

    const int32_t result = host.importFile(*filter, options.device.c_str(), options.output.c_str(),
                                           inputPath.c_str());
    progress.finish();
    if (standardInput.failed())
        std::fputs("duvconvert: standard input could not be read to its end\n", stderr);
    if (result != 0) {
        std::fprintf(stderr, "duvconvert: %s: %s\n", options.input.c_str(),
                     duvhost::describeResult(result).c_str());
        return 1;
    }
    return 0;
}

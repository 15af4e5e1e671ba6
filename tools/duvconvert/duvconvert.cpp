// duvconvert: converts a DUV drawing with the import filter and its output
// driver, loaded the way a host framework loads them.
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "cli/standard_options.h"
#include "duv/filter.h"
#include "duv/results.h"
#include "hostlib/call_log.h"
#include "hostlib/filter_module.h"
#include "hostlib/host_import.h"
#include "hostlib/result_text.h"
#include "hostlib/setup_record.h"
#include "hostlib/spool_stream.h"
#include "module_dir.h"

namespace {

// Device kinds with the extension of their output; the first four are chosen by it.
constexpr struct {
    const char* kind;
    const char* extension;
} kDevices[] = {{"svg", ".svg"}, {"pdf", ".pdf"}, {"png", ".png"}, {"trace", ".trace"},
                {"null", ""}};

void usage(std::FILE* out) {
    std::fputs(
        "usage: duvconvert INPUT -o OUTPUT [options]\n"
        "       duvconvert INPUT... -o DIR [-j N] [options]\n"
        "Converts DUV drawings (- for standard input) through the import filter ir_duv.flt\n"
        "and the output driver zlunx2.flt.\n"
        "  -o, --output PATH  the output file; with several inputs (or when PATH is a\n"
        "                     directory) the directory of NAME.EXT for each input NAME\n"
        "  --device KIND      svg, pdf, png, trace (one line per driver call) or null;\n"
        "                     by default the output's extension decides, else trace\n"
        "  --dpi N            pixels per inch of png output (default 96)\n"
        "  -j, --jobs N       convert N inputs at a time, each in its own process\n"
        "  --modules DIR      where ir_duv.flt and zlunx2.flt are (default: DUV_MODULE_DIR,\n"
        "                     else the modules installed with this program)\n"
        "  --profile FILE     the filter's profile (default: ir_duv.ini, looked for in\n"
        "                     INIDIR, which defaults to the module directory, then here)\n"
        "  --mode NAME        the profile's mode section (default: the profile's ~Mode)\n"
        "  --in-memory        hand standard input to the filter as one block in memory\n"
        "                     instead of reading it as the filter asks\n"
        "  -h, --help         print this text\n"
        "  --version          print the version\n"
        "Progress goes to standard error when it is a terminal and there is one input.\n"
        "The exit status is 0 on success, 1 when an import failed (with a line naming\n"
        "the result code), 2 for bad usage.\n",
        out);
}

struct Options {
    std::vector<std::string> inputs;
    std::string output, device, modules, dpi, profile, mode;
    int jobs = 1;
    bool inMemory = false;
};

bool wholeNumber(const std::string& text, int low, int high, int* value) {
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < low || number > high) return false;
    *value = static_cast<int>(number);
    return true;
}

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
        } else if (arg == "--dpi") {
            int dpi = 0;
            if (!value(&o->dpi) || !wholeNumber(o->dpi, 1, 4800, &dpi)) return false;
        } else if (arg == "-j" || arg == "--jobs") {
            std::string jobs;
            if (!value(&jobs) || !wholeNumber(jobs, 1, 256, &o->jobs)) return false;
        } else if (arg == "-" || arg[0] != '-') {
            o->inputs.push_back(arg);
        } else {
            return false;
        }
    }
    return !o->inputs.empty() && !o->output.empty();
}

std::string extensionOf(const std::string& path) {
    const std::filesystem::path p(path);
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

// One import: 0 on success, 1 when it failed.
int convert(const Options& options, const std::string& device, const std::string& input,
            const std::string& output, bool showProgress) {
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

    std::string inputPath = input;
    duvhost::SpoolStream standardInput(stdin);
    if (input == "-" && options.inMemory) {
        // Standard input comes in memory, in the memory-stream form: data, 0xFF, padding.
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(std::cin.rdbuf()), {}};
        bytes.push_back(0xFF);
        host.setMemoryCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
        inputPath.clear();
    } else if (input == "-") {
        // Read as the filter asks, through the host stream function of the options.
        ZelHostStreamProc function = &duvhost::SpoolStream::function;
        setup->escape(ZEL_ESCAPE_STREAM_CALLBACK, 4, reinterpret_cast<void*>(function));
        host.record().dwStreamContext = standardInput.context();
    }

    Progress progress(showProgress && ::isatty(STDERR_FILENO) == 1);
    host.statusBlock().lpfnStatus = &Progress::callback;
    host.statusBlock().dwContext = reinterpret_cast<ZelWord>(&progress);

    const int32_t result =
        host.importFile(*filter, device.c_str(), output.c_str(), inputPath.c_str());
    progress.finish();
    if (standardInput.failed())
        std::fputs("duvconvert: standard input could not be read to its end\n", stderr);
    if (result != 0) {
        std::fprintf(stderr, "duvconvert: %s: %s\n", input.c_str(),
                     duvhost::describeResult(result).c_str());
        return 1;
    }
    return 0;
}

// The device string for one output: the chosen kind, or the one its extension names.
std::string deviceFor(const Options& options, const std::string& output) {
    std::string kind = options.device;
    if (kind.empty()) {
        kind = "trace";
        const std::string ext = extensionOf(output);
        for (const auto& d : kDevices)
            if (d.extension[0] != '\0' && ext == d.extension) kind = d.kind;
    }
    if (kind == "png" && !options.dpi.empty()) kind += ",dpi=" + options.dpi;
    return kind;
}

// DIR/NAME.EXT for an input NAME.duv, EXT from the device.
std::string outputIn(const Options& options, const std::string& input) {
    std::string kind = options.device.empty() ? "trace" : options.device;
    std::string ext = ".trace";
    for (const auto& d : kDevices)
        if (kind == d.kind) ext = d.extension;
    std::filesystem::path name = std::filesystem::path(input == "-" ? "stdin" : input).filename();
    name.replace_extension(ext);
    return (std::filesystem::path(options.output) / name).string();
}

// Runs the conversions in up to `jobs` processes at a time; 1 if any failed.
int convertAll(const Options& options) {
    int status = 0, running = 0;
    auto reap = [&] {
        int code = 0;
        if (::wait(&code) > 0) {
            --running;
            if (!WIFEXITED(code) || WEXITSTATUS(code) != 0) status = 1;
        }
    };
    for (const std::string& input : options.inputs) {
        const std::string output = outputIn(options, input);
        const std::string device = deviceFor(options, output);
        if (options.jobs == 1) {
            status |= convert(options, device, input, output, false);
            continue;
        }
        while (running >= options.jobs) reap();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) ::_exit(convert(options, device, input, output, false));
        if (child < 0) {
            std::perror("duvconvert: fork");
            status |= convert(options, device, input, output, false);
        } else {
            ++running;
        }
    }
    while (running > 0) reap();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = duvtools::standardOption(argc, argv, "duvconvert", usage)) return *status;
    Options options;
    if (!parse(argc, argv, &options)) {
        usage(stderr);
        return 2;
    }
    bool knownDevice = options.device.empty();
    for (const auto& d : kDevices) knownDevice |= options.device == d.kind;
    if (!knownDevice) {
        std::fprintf(stderr, "duvconvert: unknown device %s (svg, pdf, png, trace or null)\n",
                     options.device.c_str());
        return 2;
    }
    if (options.modules.empty()) options.modules = defaultModuleDir();
    // Absolute, so that neither the library path nor the filter's own search
    // ever reaches a folder relative to where it runs.
    std::error_code noFolder;
    const std::filesystem::path modules = std::filesystem::absolute(options.modules, noFolder);
    if (noFolder) {
        std::fprintf(stderr, "duvconvert: %s: %s\n", options.modules.c_str(),
                     noFolder.message().c_str());
        return 2;
    }
    options.modules = modules.lexically_normal().string();

    const bool many = options.inputs.size() > 1 || isDirectory(options.output);
    if (!many)
        return convert(options, deviceFor(options, options.output), options.inputs[0],
                       options.output, true);
    if (!isDirectory(options.output)) {
        std::fprintf(stderr, "duvconvert: %s: not a directory\n", options.output.c_str());
        return 2;
    }
    return convertAll(options);
}

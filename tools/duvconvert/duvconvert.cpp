// duvconvert: converts a DUV drawing with the import filter and its output
// driver, loaded the way a host framework loads them.
//
// The filter gets each input as "/dev/fd/N" of a descriptor opened here (or
// through the host stream function for standard input and other streams),
// and the driver writes into a pipe, "/dev/fd/N" too, that this program
// copies into the output: paths of any length work, the output is committed
// only when the whole conversion succeeded, and a failure to write is
// reported with the system's reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/output_file.h"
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

using duvtools::kExitFailed;
using duvtools::kExitOk;
using duvtools::kExitUsage;

constexpr const char* kTool = "duvconvert";
constexpr long kMaxJobs = 256;
constexpr long kMaxDpi = 4800;
constexpr long kMaxSide = 32767;                   // pixels a side of a png
constexpr double kMaxPixels = 36.0 * 1024 * 1024;  // pixels of a png
// The largest input --in-memory hands over: a memory block's size is 32 bits,
// and the block holds a header and the end byte besides.
constexpr uint64_t kMaxInMemory = UINT32_MAX - 64;

// Device kinds with the extension of their output.
constexpr struct {
    const char* kind;
    const char* extension;
} kDevices[] = {
    {"svg", ".svg"}, {"pdf", ".pdf"}, {"png", ".png"}, {"trace", ".trace"}, {"null", ""}};

void usage(std::FILE* out) {
    std::fputs(
        "usage: duvconvert INPUT [-o OUTPUT] [options]\n"
        "       duvconvert INPUT... -o DIR [-j N] [options]\n"
        "Converts DUV drawings (- for standard input) through the import filter ir_duv.flt\n"
        "and the output driver zlunx2.flt.\n"
        "  -o, --output PATH  the output file (- or none: standard output); with several\n"
        "                     inputs, or when PATH is a directory, the directory of\n"
        "                     NAME.EXT for each input NAME\n"
        "  --device KIND      svg, pdf, png, trace (one line per driver call) or null;\n"
        "                     by default the output's extension decides, and standard\n"
        "                     output and a directory get svg\n"
        "  --dpi N            pixels per inch of png output, 1 to 4800 (default 96)\n"
        "  --width N          png output at most N pixels wide, keeping its shape\n"
        "  --height N         png output at most N pixels high, keeping its shape\n"
        "  --size N           png output at most N pixels on its long side\n"
        "                     (these three make png of an output whose extension\n"
        "                     names no device)\n"
        "  --text-as-paths    svg text as glyph outlines, not as text elements\n"
        "  -j, --jobs N       convert N inputs at a time, 1 to 256, each in its own process\n"
        "  --modules DIR      where ir_duv.flt and zlunx2.flt are (default: DUV_MODULE_DIR,\n"
        "                     else the modules installed with this program)\n"
        "  --profile FILE     the filter's profile (default: ir_duv.ini, looked for in\n"
        "                     INIDIR, which defaults to the module directory, then here)\n"
        "  --mode NAME        the profile's mode section (default: the profile's ~Mode)\n"
        "  --in-memory        hand standard input to the filter as one block in memory\n"
        "                     instead of reading it as the filter asks\n"
        "  -h, --help         print this text\n"
        "  --version          print the version\n"
        "A png holds at most 36 Mi pixels and 32767 pixels a side; a larger picture is\n"
        "made smaller, keeping its shape, and a line says so.\n"
        "An output is written in full or not at all: what was there stays on failure.\n"
        "Progress goes to standard error when it is a terminal.\n"
        "Exit status: 0 on success, 1 when a conversion failed, 2 for bad usage.\n",
        out);
}

struct Options {
    std::vector<std::string> inputs;
    std::string output, device, modules, dpi, profile, mode;
    int width = 0, height = 0;
    long jobs = 1;
    bool inMemory = false;
    bool textAsPaths = false;
};

// One input, opened before any work.
struct Input {
    std::string name;  // as given
    int fd = -1;       // standard input for "-"
    bool regular = false;
    struct stat info {};
};

std::string extensionOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* extensionOfKind(const std::string& kind) {
    for (const auto& d : kDevices)
        if (kind == d.kind) return d.extension;
    return "";
}

// The kind for an output file: the one asked for, else the one its extension
// names, else png when a size in pixels is asked for (a thumbnailer's output
// has no extension) and svg for standard output; empty when nothing tells.
std::string kindFor(const Options& options, const std::string& output) {
    if (!options.device.empty()) return options.device;
    const std::string ext = output == "-" ? "" : extensionOf(output);
    for (const auto& d : kDevices)
        if (d.extension[0] != '\0' && ext == d.extension) return d.kind;
    if (options.width > 0 || options.height > 0) return "png";
    return output == "-" ? "svg" : "";
}

// The device string the driver gets for a kind.
std::string deviceString(const Options& options, const std::string& kind) {
    std::string device = kind;
    if (kind == "svg" && options.textAsPaths) device += ",text-as-paths";
    if (kind != "png") return device;
    if (options.width > 0) device += ",width=" + std::to_string(options.width);
    if (options.height > 0) device += ",height=" + std::to_string(options.height);
    if (!options.dpi.empty()) device += ",dpi=" + options.dpi;
    return device;
}

// Shows progress on a terminal: a bar for one input, files done of all for several.
class Progress {
public:
    explicit Progress(bool show) : show_(show && ::isatty(STDERR_FILENO) == 1) {}
    ~Progress() { finish(); }

    static int32_t callback(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t,
                            int32_t, int32_t*) {
        auto* self = reinterpret_cast<Progress*>(context);
        if (kind != ZEL_STATUS_PROGRESS || !self->show_) return 0;
        self->update(code, a);
        return 0;
    }

    void files(size_t done, size_t total) {
        if (!show_) return;
        std::fprintf(stderr, "\r%zu of %zu files", done, total);
        drawn_ = true;
    }

    void finish() {
        if (show_ && drawn_) std::fputs("\n", stderr);
        drawn_ = false;
    }

private:
    // Out of line, so that the callback stays a few instructions without a bar.
    [[gnu::noinline]] void update(int32_t code, int32_t percent) {
        if (code == ZEL_PHASE_PRESCAN) phase_ = "reading";
        if (code == ZEL_PHASE_BODY) phase_ = "drawing";
        if (code != 0) return;
        percent = std::clamp(percent, 0, 100);
        // Asked after every record: the bar is drawn again only when it changes.
        if (drawn_ && percent == drawnPercent_ && phase_ == drawnPhase_) return;
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r%-8s [%.*s%*s] %3d%%", phase_, filled,
                     "==============================", 30 - filled, "", percent);
        drawn_ = true;
        drawnPercent_ = percent;
        drawnPhase_ = phase_;
    }

    bool show_;
    bool drawn_ = false;
    const char* phase_ = "";
    int32_t drawnPercent_ = 0;
    const char* drawnPhase_ = nullptr;
};

std::string defaultModuleDir() {
    if (const char* env = std::getenv("DUV_MODULE_DIR"); env != nullptr && *env != '\0') return env;
    return duvconvert::builtInModuleDir();
}

int fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return kExitFailed;
}

// Opens an input and tells what it is; false with a message printed.
bool openInput(const std::string& name, Input* input) {
    input->name = name;
    input->fd = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (input->fd < 0) {
        fail(duvtools::withReason("cannot open " + name, errno));
        return false;
    }
    struct stat info {};
    if (::fstat(input->fd, &info) != 0) {
        fail(duvtools::withReason("cannot read " + name, errno));
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        fail(name + ": is a directory");
        return false;
    }
    input->regular = S_ISREG(info.st_mode);
    input->info = info;
    return true;
}

void closeInput(Input* input) {
    if (input->fd > STDIN_FILENO) ::close(input->fd);
    input->fd = -1;
}

// Reads standard input whole for --in-memory; false with a message printed.
bool readInMemory(int fd, std::vector<uint8_t>* bytes) {
    const std::string tooLarge = "standard input is larger than the " +
                                 std::to_string(kMaxInMemory) + " bytes --in-memory can hold";
    // A file's size is known before any byte is held.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<uint64_t>(info.st_size) > kMaxInMemory) return fail(tooLarge), false;
        bytes->reserve(static_cast<size_t>(info.st_size) + 1);
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(duvtools::withReason("reading standard input", errno)), false;
        if (got == 0) return true;
        if (bytes->size() + static_cast<size_t>(got) > kMaxInMemory) return fail(tooLarge), false;
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

// What the driver wrote, copied from its pipe into the output on a thread of
// its own. The first bytes are kept to tell a png's size.
class OutputCopy {
public:
    explicit OutputCopy(duvtools::OutputFile* output) : output_(output) {}
    ~OutputCopy() { finish(); }

    bool start() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        thread_ = std::thread([this] { copy(); });
        return true;
    }
    std::string driverPath() const { return "/dev/fd/" + std::to_string(writeEnd_); }

    // Waits until the driver's copy of the pipe is closed and all is copied.
    void finish() {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        writeEnd_ = -1;
        if (thread_.joinable()) thread_.join();
        if (readEnd_ >= 0) ::close(readEnd_);
        readEnd_ = -1;
    }
    const std::string& head() const { return head_; }

private:
    void copy() {
        // These signals are the main thread's, which removes the temporary file.
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        char buffer[1 << 16];
        for (;;) {
            const ssize_t got = ::read(readEnd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                output_->fail(errno);
                return;
            }
            if (got == 0) return;
            if (head_.size() < 32)
                head_.append(buffer, std::min<size_t>(32, static_cast<size_t>(got)));
            // After a failure the rest is drained, so that the driver is never stuck.
            output_->write(buffer, static_cast<size_t>(got));
        }
    }

    duvtools::OutputFile* output_;
    int readEnd_ = -1, writeEnd_ = -1;
    std::thread thread_;
    std::string head_;
};

// Width and height of a png from its header chunk; zero when it is none.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 4, "\x89PNG") != 0) return {0, 0};
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

// One import from an open input into `output`: 0 on success, 1 when it failed.
int convert(const Options& options, const std::string& kind, Input& input,
            const std::string& output, Progress* progress) {
    // The filter finds its driver along the library path: the module directory
    // goes last, so that a driver folder the user put first is loaded instead.
    std::string libraryPath = options.modules;
    if (const char* old = std::getenv("LD_LIBRARY_PATH"); old != nullptr && *old != '\0')
        libraryPath = std::string(old) + ":" + libraryPath;
    duvhost::ScopedEnv env("LD_LIBRARY_PATH", libraryPath);

    duvtools::OutputFile file;
    OutputCopy copy(&file);
    const bool writes = kind != "null";
    if (writes && !file.open(output)) return fail(file.error());
    if (writes && !copy.start()) return fail(duvtools::withReason("cannot make a pipe", errno));
    const std::string driverFile = writes ? copy.driverPath() : std::string("null");

    int32_t result = 0;
    bool inputFailed = false;
    {
        std::string error;
        const std::string filterPath =
            (std::filesystem::path(options.modules) / "ir_duv.flt").string();
        auto filter = duvhost::FilterModule::load(filterPath, &error);
        if (!filter) return fail("cannot load the filter: " + error);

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
                return fail(
                    "the filter made no setup record (its profile names no mode "
                    "with \"~Mode\", or that mode has no \"Driver\")");
            return fail("the filter made no setup record for the mode " + options.mode +
                        " (the profile has no such section, or it has no \"Driver\")");
        }
        duvhost::HostImport host;
        if (!host.ok()) return fail("out of memory");
        host.useInterpret(setup->handle());

        std::string inputPath = "/dev/fd/" + std::to_string(input.fd);
        std::FILE* stream = nullptr;
        std::optional<duvhost::SpoolStream> spool;
        std::vector<uint8_t> bytes;
        if (input.name == "-" && options.inMemory) {
            // Standard input comes in memory, in the memory-stream form: data, 0xFF, padding.
            if (!readInMemory(input.fd, &bytes)) return kExitFailed;
            bytes.push_back(0xFF);
            host.setMemoryCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
            inputPath.clear();
        } else if (!input.regular) {
            // A stream is read as the filter asks, through the host stream function.
            stream = input.fd == STDIN_FILENO ? stdin : ::fdopen(::dup(input.fd), "rb");
            if (stream == nullptr)
                return fail(duvtools::withReason("cannot read " + input.name, errno));
            spool.emplace(stream);
            ZelHostStreamProc function = &duvhost::SpoolStream::function;
            setup->escape(ZEL_ESCAPE_STREAM_CALLBACK, 4, reinterpret_cast<void*>(function));
            host.record().dwStreamContext = spool->context();
            inputPath.clear();
        }

        host.statusBlock().lpfnStatus = &Progress::callback;
        host.statusBlock().dwContext = reinterpret_cast<ZelWord>(progress);
        const std::string device = deviceString(options, kind);
        result = host.importFile(*filter, device.c_str(), driverFile.c_str(), inputPath.c_str());
        progress->finish();
        inputFailed = spool && spool->failed();
        spool.reset();
        if (stream != nullptr && stream != stdin) std::fclose(stream);
        // The filter and the driver are unloaded here, which closes the driver's end of the pipe.
    }
    copy.finish();

    if (file.failed()) return fail(file.error());  // the output's own reason comes first
    if (inputFailed) fail("standard input could not be read to its end");
    if (result != 0) return fail(input.name + ": " + duvhost::describeResult(result));
    if (writes && !file.commit()) return fail(file.error());
    if (kind == "png" && options.width == 0 && options.height == 0) {
        const auto [w, h] = pngSize(copy.head());
        if (w == kMaxSide || h == kMaxSide || static_cast<double>(w) * h > kMaxPixels * 0.999)
            std::fprintf(stderr,
                         "%s: %s: the picture at %s dpi passes the limit of 36 Mi pixels and "
                         "%ld a side: written at %u by %u pixels\n",
                         kTool, output.c_str(), options.dpi.empty() ? "96" : options.dpi.c_str(),
                         kMaxSide, w, h);
    }
    return kExitOk;
}

// DIR/NAME.EXT for an input NAME.duv, EXT from the device.
std::string outputIn(const Options& options, const std::string& input) {
    std::filesystem::path name = std::filesystem::path(input == "-" ? "stdin" : input).filename();
    name.replace_extension(extensionOfKind(options.device.empty() ? "svg" : options.device));
    return (std::filesystem::path(options.output) / name).string();
}

// Runs the conversions in up to `jobs` processes at a time; 1 if any failed.
int convertAll(const Options& options, std::vector<Input>& inputs,
               const std::vector<std::string>& outputs) {
    const std::string kind = options.device.empty() ? "svg" : options.device;
    int status = kExitOk;
    long running = 0;
    size_t done = 0;
    Progress progress(true);
    Progress quiet(false);
    auto reap = [&] {
        int code = 0;
        if (::wait(&code) > 0) {
            --running;
            progress.files(++done, inputs.size());
            if (!WIFEXITED(code) || WEXITSTATUS(code) != 0) status = kExitFailed;
        }
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].fd < 0) continue;  // could not be opened: said already
        if (options.jobs == 1) {
            status |= convert(options, kind, inputs[i], outputs[i], &quiet);
            closeInput(&inputs[i]);
            progress.files(++done, inputs.size());
            continue;
        }
        while (running >= options.jobs) reap();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            const int code = convert(options, kind, inputs[i], outputs[i], &quiet);
            std::fflush(nullptr);
            ::_exit(code);
        }
        if (child < 0) {
            fail(duvtools::withReason("cannot start a process", errno));
            status |= convert(options, kind, inputs[i], outputs[i], &quiet);
            progress.files(++done, inputs.size());
        } else {
            ++running;
        }
        closeInput(&inputs[i]);
    }
    while (running > 0) reap();
    progress.finish();
    return status;
}

std::optional<int> parse(int argc, char** argv, duvtools::CommandLine& line, Options* o) {
    const std::vector<duvtools::OptionInfo> known = {
        {"output", 'o', true}, {"device", 0, true},     {"dpi", 0, true},
        {"width", 0, true},    {"height", 0, true},     {"size", 0, true},
        {"jobs", 'j', true},   {"modules", 0, true},    {"profile", 0, true},
        {"mode", 0, true},     {"in-memory", 0, false}, {"text-as-paths", 0, false}};
    return line.parse(argc, argv, known, [&](const std::string& name, const char* value) {
        auto number = [&](long low, long high, long* into) -> std::string {
            const auto n = duvtools::wholeNumber(value, low, high);
            if (!n) return duvtools::wantsNumber(name, low, high, value);
            *into = *n;
            return "";
        };
        long n = 0;
        std::string problem;
        if (name == "output")
            o->output = value;
        else if (name == "device")
            o->device = value;
        else if (name == "modules")
            o->modules = value;
        else if (name == "profile")
            o->profile = value;
        else if (name == "mode")
            o->mode = value;
        else if (name == "in-memory")
            o->inMemory = true;
        else if (name == "text-as-paths")
            o->textAsPaths = true;
        else if (name == "jobs")
            problem = number(1, kMaxJobs, &o->jobs);
        else if (name == "dpi") {
            problem = number(1, kMaxDpi, &n);
            o->dpi = std::to_string(n);
        } else if (name == "width" || name == "height" || name == "size") {
            problem = number(1, kMaxSide, &n);
            if (name != "height") o->width = static_cast<int>(n);
            if (name != "width") o->height = static_cast<int>(n);
        }
        return problem;
    });
}

// Checks what can be checked before any work; a usage status, or nothing.
std::optional<int> refuse(const duvtools::CommandLine& line, const Options& options, bool many) {
    if (options.inputs.empty())
        return line.usageError("no input: give a DUV file, or - for standard input");
    if (std::count(options.inputs.begin(), options.inputs.end(), "-") > 1)
        return line.usageError("standard input can be read only once");
    bool knownDevice = options.device.empty();
    for (const auto& d : kDevices) knownDevice |= options.device == d.kind;
    if (!knownDevice)
        return line.usageError("unknown device '" + options.device +
                               "': use --device svg|pdf|png|trace|null");
    if (many && options.output.empty())
        return line.usageError("several inputs want -o DIR, the directory of their outputs");
    if (many && !isDirectory(options.output))
        return line.usageError(options.output + ": not a directory");
    if (!many && kindFor(options, options.output.empty() ? "-" : options.output).empty()) {
        const std::string ext = extensionOf(options.output);
        return line.usageError("cannot tell the format from '" +
                               (ext.empty() ? options.output : ext) +
                               "': use --device svg|pdf|png|trace|null");
    }
    if (options.width > 0 || options.height > 0) {
        if (!options.dpi.empty())
            return line.usageError("--dpi and --width, --height or --size exclude each other");
        const std::string kind =
            many ? (options.device.empty() ? "svg" : options.device)
                 : kindFor(options, options.output.empty() ? "-" : options.output);
        if (kind != "png")
            return line.usageError("--width, --height and --size are for png output");
    }
    if (!options.profile.empty()) {
        const int fd = ::open(options.profile.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            const int error = fd < 0 ? errno : EISDIR;
            if (fd >= 0) ::close(fd);
            return line.usageError(
                duvtools::withReason("cannot read the profile " + options.profile, error));
        }
        ::close(fd);
    }
    return std::nullopt;
}

int run(int argc, char** argv) {
    duvtools::CommandLine line(kTool, usage);
    Options options;
    if (const auto status = parse(argc, argv, line, &options)) return *status;
    options.inputs = line.operands();
    const bool many =
        options.inputs.size() > 1 || (!options.output.empty() && isDirectory(options.output));
    if (const auto status = refuse(line, options, many)) return *status;
    if (options.modules.empty()) options.modules = defaultModuleDir();
    // Absolute, so that neither the library path nor the filter's own search
    // ever reaches a folder relative to where it runs.
    std::error_code noFolder;
    const std::filesystem::path modules = std::filesystem::absolute(options.modules, noFolder);
    if (noFolder) return fail(options.modules + ": " + noFolder.message());
    options.modules = modules.lexically_normal().string();

    std::vector<Input> inputs(options.inputs.size());
    std::vector<std::string> outputs;
    int status = kExitOk;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!openInput(options.inputs[i], &inputs[i])) {
            closeInput(&inputs[i]);
            status = kExitFailed;
        }
        outputs.push_back(many                     ? outputIn(options, options.inputs[i])
                          : options.output.empty() ? "-"
                                                   : options.output);
    }
    // An output over an input, or two inputs onto one output, is refused before any work.
    std::map<std::string, size_t> claimed;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const Input& input : inputs)
            if (input.fd >= 0 && duvtools::sameFile(input.info, outputs[i]))
                return line.usageError("refusing to write " + outputs[i] + " over the input " +
                                       input.name);
        const auto [at, fresh] = claimed.emplace(outputs[i], i);
        if (!fresh)
            return line.usageError(options.inputs[at->second] + " and " + options.inputs[i] +
                                   " would both write " + outputs[i]);
    }
    if (!many) {
        if (status != kExitOk) return status;
        Progress progress(true);
        return convert(options, kindFor(options, outputs[0]), inputs[0], outputs[0], &progress);
    }
    return convertAll(options, inputs, outputs) | status;
}

}  // namespace

int main(int argc, char** argv) { return duvtools::guarded("duvconvert", run, argc, argv); }

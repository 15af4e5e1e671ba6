// duvconvert as people run it: exit status, messages, standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "duvtext/duv_text.h"

namespace {

// Starts the duvconvert program as a child process and checks its exit status, what it prints and
// the files it writes. The fixture gives each test a scratch directory: write assembles a drawing
// there from its text form, run, shell or runOnTerminal start the program on that path, and read
// brings an output file back for checking. The program's path and the presence of picture devices
// come in as macros. An Outcome holds one run, with status -1 when the process could not be
// started or did not exit by itself.
struct Outcome {
    int status;
    std::string output;  // standard error and standard output
};

// Runs a shell command line, its standard error with its standard output.
Outcome shell(const std::string& line) {
    // The parentheses make the redirection cover the whole line. In "cat x | duvconvert -" it
    // would otherwise apply to the last command alone.
    const std::string command = "(" + line + ") 2>&1";
    Outcome r{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
    // Closed only after reading to the end of the output, so the command is not cut off while it
    // still writes.
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The arguments go to the shell unquoted, so callers can add redirections such as "< /dev/null",
// and a path must hold no spaces.
Outcome run(const std::string& arguments) {
    return shell(std::string(DUVCONVERT) + " " + arguments);
}

// Runs duvconvert with standard error on a terminal of its own; what it wrote there.
Outcome runOnTerminal(const std::string& arguments) {
    Outcome r{-1, {}};
    // O_NOCTTY keeps the new terminal from becoming the controlling one of the test process. The
    // other end can be opened only after grantpt and unlockpt.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string terminal = ptsname(master);
    // Held open here too, so that reads wait for output rather than fail.
    const int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
    const std::string line = std::string(DUVCONVERT) + " " + arguments + " 2>" + terminal;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    bool running = child > 0;
    while (running) {
        // The child's state is asked for before the terminal is drained. When it has just ended,
        // the pass still goes on to the reads below, so its last output is not lost.
        running = ::waitpid(child, &status, WNOHANG) == 0;
        pollfd ready{master, POLLIN, 0};
        // While the child runs, the 20 ms wait keeps the loop from spinning; after its end a wait
        // of 0 takes just what is buffered. Reading during the run also matters because a full
        // terminal buffer would block the child.
        while (::poll(&ready, 1, running ? 20 : 0) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            r.output.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(held);
    ::close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The directory is named after the process id, so test processes running side by side do not share
// files. Tests within one process reuse the name, since TearDown removes it.
class Duvconvert : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("duvconvert-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Returns the path for use on a command line. The temporary stream is destroyed at the end of
    // its statement, so the bytes are flushed and the file closed before duvconvert opens it.
    std::string write(const std::string& text, const std::string& name) {
        const duvtext::AssembleResult file = duvtext::assembleDuv(text);
        EXPECT_TRUE(file.ok()) << file.error;
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()),
                   static_cast<std::streamsize>(file.bytes.size()));
        return path(name);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // A missing file reads as an empty string, so it shows up as a failed comparison or search in
    // the test.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name));
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path dir_;
};

// The smallest drawing the tests share. Its LineWidth 2 appears in a trace as "CgiLineWidth 4",
// which the tests search for, and the expected png sizes follow from its 612 by 792 page.
const char* const kDrawing =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\nLineWidth 2\nEnd\n";

TEST_F(Duvconvert, WritesTheTraceAndExitsZero) {
    const std::string input = write(kDrawing, "in.duv");
    const Outcome r = run(input + " -o " + path("out.trace"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");  // standard error is not a terminal: no progress bar
    const std::string trace = read("out.trace");
    EXPECT_NE(trace.find("CgiLineWidth 4\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("CgiEndPicture\n"), std::string::npos);
}

// Standard input through the host stream function (a pipe, which cannot seek)
// and as one block in memory: the same drawing as from the file.
TEST_F(Duvconvert, ReadsStandardInputAsStreamOrInMemory) {
    const std::string input = write(kDrawing, "in.duv");
    ASSERT_EQ(run(input + " -o " + path("file.trace")).status, 0);
    const Outcome piped =
        shell("cat " + input + " | " + DUVCONVERT + " - -o " + path("stdin.trace"));
    EXPECT_EQ(piped.status, 0) << piped.output;
    const Outcome memory = run("- --in-memory -o " + path("memory.trace") + " < " + input);
    EXPECT_EQ(memory.status, 0) << memory.output;
    // The driver writes into a descriptor, whose number may differ.
    auto named = [&](const std::string& name) {
        return std::regex_replace(read(name), std::regex("\"/dev/fd/[0-9]+\""), "OUT");
    };
    // Two missing or empty traces would also compare equal, so the reference trace is first shown
    // to hold the drawing.
    EXPECT_NE(named("file.trace").find("CgiLineWidth 4\n"), std::string::npos);
    EXPECT_EQ(named("stdin.trace"), named("file.trace"));
    EXPECT_EQ(named("memory.trace"), named("file.trace"));
}

TEST_F(Duvconvert, ShortStandardInputFailsWithItsCode) {
    const Outcome r = run("- -o " + path("short.trace") + " --device null < /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("duvconvert: -: code "), std::string::npos) << r.output;
}

// A profile and a mode chosen on the command line.
TEST_F(Duvconvert, ProfileAndMode) {
    const std::string input = write(kDrawing, "in.duv");
    // Without --mode, the entry ~Mode=Mine has to lead to the section [Mine]. The later "--mode
    // mine" shows that section names match in any case. NoDriver exists but lacks a Driver entry,
    // which is one of the two causes its message gives.
    std::ofstream(path("my.ini")) << "[IR_DUV]\n~Mode=Mine\n[Mine]\nDriver=IR_DUV.3\n"
                                     "[NoDriver]\nColorTableSource=FILE\n";
    EXPECT_EQ(run(input + " -o " + path("a.trace") + " --profile " + path("my.ini")).status, 0);
    EXPECT_EQ(
        run(input + " -o " + path("b.trace") + " --profile " + path("my.ini") + " --mode mine")
            .status,
        0);
    // the installed example profile and its printing mode
    EXPECT_EQ(run(input + " -o " + path("c.trace") + " --mode *Print").status, 0);

    const Outcome noDriver =
        run(input + " -o " + path("d.trace") + " --profile " + path("my.ini") + " --mode NoDriver");
    EXPECT_EQ(noDriver.status, 1);
    EXPECT_EQ(noDriver.output,
              "duvconvert: the filter made no setup record for the mode NoDriver (the profile has "
              "no such section, or it has no \"Driver\")\n");
    // Neither ~Mode nor --mode picks a section here, so the run gets as far as the filter and
    // fails with 1. The unreadable profile further down ends with 2 instead.
    std::ofstream(path("nomode.ini")) << "[IR_DUV]\nMine=IR_DUV.3\n";
    const Outcome noMode =
        run(input + " -o " + path("e.trace") + " --profile " + path("nomode.ini"));
    EXPECT_EQ(noMode.status, 1);
    EXPECT_NE(noMode.output.find("no setup record"), std::string::npos) << noMode.output;
    // a profile that is not there is refused before any work
    const Outcome none = run(input + " -o " + path("f.trace") + " --profile " + path("none.ini"));
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("cannot read the profile " + path("none.ini") +
                               ": No such file or directory"),
              std::string::npos)
        << none.output;
}

TEST_F(Duvconvert, FailureNamesTheCodeAndItsMeaning) {
    // The 15 header characters and 8 loose bytes make 23, so the file is not merely short: the
    // name in the header is what is wrong.
    const std::string input =
        write("header \"<NOT A DRAWING>\"\nbytes <0000000000000000>\n", "bad.duv");
    const Outcome r = run(input + " -o " + path("bad.trace") + " --device null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "duvconvert: " + input + ": code -23: the input is not a DUV file\n");
}

// The inputs named here are never created. Status 2 rather than 1 therefore shows that the command
// line is judged before an input is opened.
TEST_F(Duvconvert, BadUsage) {
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("in.duv -o out --device paper").status, 2);
    EXPECT_EQ(run("in.duv -o out --mode").status, 2);
    EXPECT_EQ(run("in.duv -o out --profile").status, 2);
    EXPECT_EQ(run("in.duv -o out.png --dpi 0").status, 2);
    EXPECT_EQ(run("in.duv -o out.png --dpi many").status, 2);
    EXPECT_EQ(run("in.duv -o out -j 0").status, 2);
    // Several inputs need a directory to go to.
    EXPECT_EQ(run("a.duv b.duv -o " + path("not-there")).status, 2);
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("duvconvert ", 0), 0u) << version.output;
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("usage: duvconvert INPUT [-o OUTPUT]"), std::string::npos);
}

// The first bytes that tell the kinds of output apart.
std::string kindOf(const std::string& bytes) {
    if (bytes.rfind("%PDF-", 0) == 0) return "pdf";
    if (bytes.rfind("\x89PNG", 0) == 0) return "png";
    // An XML declaration could begin other documents too, so the svg element must also be present.
    if (bytes.rfind("<?xml", 0) == 0 && bytes.find("<svg") != std::string::npos) return "svg";
    if (bytes.rfind("CgiSetHostStrings", 0) == 0) return "trace";
    return "?";
}

// Width and height of a png from its header chunk.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    // Reads four bytes, highest first: 00 00 03 30 gives 0x330 = 816. A png has an 8-byte
    // signature, then the chunk's length and type of 4 bytes each, which puts the width at 16 and
    // the height at 20. On a shorter file at() throws, and the test fails instead of reading past
    // the end.
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
        return v;
    };
    return {word(16), word(20)};
}

TEST_F(Duvconvert, TheExtensionOrTheDeviceChoosesTheOutput) {
    if (!DUV_PICTURES) GTEST_SKIP() << "zlunx2.flt has no picture devices in this build";
    const std::string input = write(kDrawing, "in.duv");
    // An empty device leaves the choice to the extension, which counts in any case (a.PDF). In
    // b.svg the device wins over the extension, and b.out has an extension that names no format,
    // so the device must decide.
    struct Case {
        const char* output;
        const char* device;
        const char* kind;
    } cases[] = {{"a.svg", "", "svg"},     {"a.PDF", "", "pdf"},        {"a.png", "", "png"},
                 {"a.trace", "", "trace"}, {"b.svg", "trace", "trace"}, {"b.out", "png", "png"}};
    for (const Case& c : cases) {
        const std::string device = *c.device ? std::string(" --device ") + c.device : "";
        const Outcome r = run(input + " -o " + path(c.output) + device);
        EXPECT_EQ(r.status, 0) << c.output << r.output;
        EXPECT_EQ(kindOf(read(c.output)), c.kind) << c.output;
    }
}

TEST_F(Duvconvert, DpiSetsThePngResolution) {
    if (!DUV_PICTURES) GTEST_SKIP() << "zlunx2.flt has no picture devices in this build";
    const std::string input = write(kDrawing, "in.duv");
    // Without --dpi the picture has 96 dots per inch: 612 / 72 * 96 = 816 and 792 / 72 * 96 =
    // 1056. At 72 dpi one page unit is one pixel.
    ASSERT_EQ(run(input + " -o " + path("96.png")).status, 0);
    ASSERT_EQ(run(input + " -o " + path("72.png") + " --dpi 72").status, 0);
    EXPECT_EQ(pngSize(read("96.png")), std::make_pair(816u, 1056u));  // 8.5 by 11 inches
    EXPECT_EQ(pngSize(read("72.png")), std::make_pair(612u, 792u));
}

// --width, --height and --size fit the picture into so many pixels, keeping its shape.
TEST_F(Duvconvert, PixelSizesFitThePng) {
    if (!DUV_PICTURES) GTEST_SKIP() << "zlunx2.flt has no picture devices in this build";
    const std::string input = write(kDrawing, "in.duv");
    // The page is 612 by 792, so width 100 gives 100 * 792 / 612 = 129.4, written as 129, and
    // height 100 gives 77.3, written as 77. With both limits the tighter one decides, hence 77 by
    // 100 even for a width of 300. --size bounds the longer side: 1000 * 612 / 792 = 772.7 becomes
    // 773.
    const struct {
        const char* options;
        uint32_t width, height;
    } cases[] = {{"--width 100", 100, 129},
                 {"--height 100", 77, 100},
                 {"--width 100 --height 100", 77, 100},
                 {"--width 300 --height 100", 77, 100},
                 {"--size 1000", 773, 1000},
                 {"--size=500", 386, 500}};
    for (const auto& c : cases) {
        const Outcome r = run(input + " -o " + path("fit.png") + " " + c.options);
        EXPECT_EQ(r.status, 0) << c.options << r.output;
        EXPECT_EQ(pngSize(read("fit.png")), std::make_pair(c.width, c.height)) << c.options;
    }
}

// On a terminal the bar follows both passes to 100%, and is drawn again only
// when it changes, not after every record.
TEST_F(Duvconvert, ProgressBarIsDrawnOnlyWhenItChanges) {
    std::string text = "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 612 792\n";
    // With 5000 records about 50 fall on each percent, so a bar drawn after every record would
    // repeat itself many times.
    for (int i = 0; i < 5000; ++i) text += "LineWidth 2\n";
    const std::string input = write(text + "End\n", "long.duv");
    const Outcome r = runOnTerminal(input + " -o " + path("out.trace"));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> bars;
    for (size_t at = r.output.find('\r'); at != std::string::npos;) {
        const size_t next = r.output.find('\r', at + 1);
        // A bar is the text between one carriage return and the next. The last has no successor,
        // and npos as the length takes the rest of the output.
        bars.push_back(r.output.substr(at + 1, next == std::string::npos ? next : next - at - 1));
        at = next;
    }
    ASSERT_FALSE(bars.empty()) << r.output;
    size_t repeated = 0;
    for (size_t i = 1; i < bars.size(); ++i) repeated += bars[i] == bars[i - 1] ? 1 : 0;
    EXPECT_EQ(repeated, 0u) << bars.size() << " bars";
    // Two passes of at most 101 values each, and the phases' first bars.
    EXPECT_LE(bars.size(), 2u * 101 + 4);
    EXPECT_NE(r.output.find("reading  [==============================] 100%"), std::string::npos);
    EXPECT_NE(r.output.find("drawing  [==============================] 100%"), std::string::npos);
}

TEST_F(Duvconvert, SeveralInputsGoToTheDirectoryInParallel) {
    std::string inputs;
    for (int i = 0; i < 5; ++i) inputs += " " + write(kDrawing, "in" + std::to_string(i) + ".duv");
    const std::string bad = write("header \"<NOT A DRAWING>\"\nbytes <00>\n", "bad.duv");
    std::filesystem::create_directories(dir_ / "out");
    const Outcome r = run(inputs + " " + bad + " -o " + path("out") + " -j 3 --device trace");
    EXPECT_EQ(r.status, 1);  // one import failed; the others are done all the same
    EXPECT_NE(r.output.find("bad.duv: code "), std::string::npos) << r.output;
    for (int i = 0; i < 5; ++i) {
        // The output keeps the input's base name and takes its extension from the device: in0.duv
        // becomes out/in0.trace.
        const std::string trace = read("out/in" + std::to_string(i) + ".trace");
        EXPECT_NE(trace.find("CgiEndPicture\n"), std::string::npos) << i;
    }
    // Leaving out the bad drawing turns the status to 0, so the 1 above came from that input
    // alone.
    const Outcome good = run(inputs + " -o " + path("out") + " -j 2 --device null");
    EXPECT_EQ(good.status, 0) << good.output;
}

}  // namespace

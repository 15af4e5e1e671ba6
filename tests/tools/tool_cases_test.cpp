// The installed tools as people run them, careless or hostile ones too: one
// row per case with the command line, its standard input, the exit status,
// the one line it must say, and the files that must exist, must not, or
// must keep their bytes. Then the faults: a kill in the middle of a write,
// SIGTERM, a full disk, a planted symbolic link.
//
// DUV_TOOLS_PREFIX overrides the installed prefix (to run the table against
// another build); DUV_CASES_REPORT names a file that gets one line per case.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the installed command line tools in a scratch folder and checks status, messages and files
// after each run. SetUp builds the shared input files, partly with the tools themselves; the table
// test then takes its rows one after another through shell, and the remaining tests stop a tool in
// mid-write or give it a device that is full. Throughout, a file that a failed run should not have
// touched is read before and after, and the folder is searched for temporary files. Results go to
// the test framework and, if asked for, to a report file.
std::string prefix() {
    // An empty variable counts as unset, so the built-in prefix is used then too.
    const char* other = std::getenv("DUV_TOOLS_PREFIX");
    return other != nullptr && *other != '\0' ? other : TOOLS_PREFIX;
}

// A file that cannot be opened reads as an empty string. A kept file that vanishes therefore shows
// as changed, provided it had content.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content. The stream is a temporary, so the file is closed when the statement
// ends and a tool started next sees all of it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal
    std::string out, err;
};

// Runs a shell line in `dir` with the tools on PATH; $M is the module folder.
// In sanitizer builds the leak checker keeps its list of suppressions to itself.
Outcome shell(const fs::path& dir, const std::string& line, const std::string& input = "",
              const std::string& environment = "") {
    // Input comes from a regular file and not a pipe, so tools see a standard input that can seek.
    // A row that wants a pipe builds one in its own line.
    writeFile(dir / ".stdin", input);
    // The line is placed between single quotes for the inner shell, so it must contain none
    // itself; double quotes and $M work as usual. Two variables are removed so that the caller's
    // settings do not reach the tools, and `environment` must be NAME=value words, as env takes
    // them. The tools' folder comes first on PATH, before system programs of the same name.
    const std::string command = "cd '" + dir.string() + "' && env -u DUV_MODULE_DIR -u INIDIR " +
                                "LSAN_OPTIONS=\"$LSAN_OPTIONS:print_suppressions=0\" " +
                                environment + " PATH='" + prefix() + "/bin:/usr/bin:/bin' M='" +
                                prefix() + "/" MODULE_SUBDIR "' sh -c '" + line +
                                "' < .stdin > .stdout 2> .stderr";
    const int raw = std::system(command.c_str());
    Outcome r;
    // A signal can show in two ways: the inner shell exits with 128 plus its number, or the shell
    // itself is ended by it. Both give the same status here, such as 128 + 9 = 137 for SIGKILL.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = readFile(dir / ".stdout");
    r.err = readFile(dir / ".stderr");
    // The helper files go once they have been read, so a later check of the folder finds just what
    // the tools made.
    for (const char* name : {".stdin", ".stdout", ".stderr"}) fs::remove(dir / name);
    return r;
}

// A newline at the end adds no empty line, and a last line without one still counts: "a\n" gives
// one line, "a\nb" two and "" none. Blank lines in between are kept, so stray ones on standard
// error change the count.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Temporary files that a tool left in `dir` or below.
std::vector<std::string> leftovers(const fs::path& dir) {
    // Holds full paths, so callers can report or remove them. Only the start of the file name is
    // compared, and subfolders are searched because a tool may write its temporary file next to an
    // output there.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".duvtmp-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// Each test works in a folder of its own, with relative names on the command lines. hello_ keeps
// the bytes of the assembled drawing for use as standard input, and longDir_ is the long path
// relative to that folder.
class ToolCases : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name together keep tests apart, whether they run in one
        // process or in several at once.
        dir_ = fs::temp_directory_path() /
               ("duv-tool-cases-" + std::to_string(::getpid()) + "-" + info->name());
        // Process ids come round again, so a folder left by an interrupted run could have this
        // name and would bring old files into the test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The fixtures: a drawing and its text, a cut drawing, files to keep,
        // a planted link, a document, folders to pack.
        fs::copy_file(SOURCE_DIR "/examples/hello.txt", dir_ / "hello.txt");
        // Every other drawing file is copied or cut from this one. If it cannot be made, the fatal
        // failure ends SetUp and the test body does not run.
        const Outcome made = shell(dir_, "duvasm hello.txt -o hello.duv");
        ASSERT_EQ(made.status, 0) << made.err;
        hello_ = readFile(dir_ / "hello.duv");
        // The first 200 bytes alone make a drawing that stops early, for conversions that have to
        // fail after they have started.
        writeFile(dir_ / "t.duv", hello_.substr(0, 200));
        writeFile(dir_ / "keep.svg", "keep\n");
        writeFile(dir_ / "keep.duv", "keep\n");
        writeFile(dir_ / "strings.txt", "1|one|\n2|two|\n");
        // A file with this name shows that the tools take "stdout" as a plain file name; only "-"
        // stands for the stream.
        writeFile(dir_ / "stdout", "a file named stdout\n");
        writeFile(dir_ / "target.txt", "target\n");
        // The target is relative to the link's own folder. A tool that wrote through the link
        // would change target.txt, which the table has among the files to keep.
        fs::create_symlink("target.txt", dir_ / "link.svg");
        fs::create_directories(dir_ / "tree/inner");
        writeFile(dir_ / "tree/a", "alpha");
        // The listing row looks for these five bytes with the pattern "stream +5 a". The plus
        // there repeats the space before it, so the width of the column is left open.
        writeFile(dir_ / "tree/inner/b", std::string(5000, 'b'));
        fs::create_directories(dir_ / "badtree");
        // The name has 31 characters, one more than the 30 a document's entry may have, so packing
        // this folder must fail.
        writeFile(dir_ / "badtree" / std::string(31, 'x'), "a name too long");
        // Packed here so that the rows have an older document to keep; it also supplies the bytes
        // for damaged.doc.
        ASSERT_EQ(shell(dir_, "zeldoc pack old.doc tree").status, 0);
        writeFile(dir_ / "damaged.doc", readFile(dir_ / "old.doc").substr(0, 700));
        fs::create_directories(dir_ / "a");
        fs::create_directories(dir_ / "b");
        fs::create_directories(dir_ / "c");
        fs::create_directories(dir_ / "out");
        // Two inputs share the base name x and would write the same output in a batch, while
        // c/y.duv can go with either.
        fs::copy_file(dir_ / "hello.duv", dir_ / "a/x.duv");
        fs::copy_file(dir_ / "hello.duv", dir_ / "b/x.duv");
        fs::copy_file(dir_ / "hello.duv", dir_ / "c/y.duv");
        // The name begins like an option, so it can be given as an input only after "--".
        fs::copy_file(dir_ / "hello.duv", dir_ / "-dash.duv");
        // The device never ends, so reading it to the end would not return; the tool has to refuse
        // it by its type.
        writeFile(dir_ / "zero.txt",
                  "header \"<DIREVAZODUD>\"\nBitmap 0 0 72 72 0 @\"/dev/zero\"\n");
        // The blob names the folder `a` made above, which can be found but not read as a file.
        writeFile(dir_ / "folder.txt", "header \"<DIREVAZODUD>\"\nBitmap 0 0 72 72 0 @\"a\"\n");
        writeFile(dir_ / "huge.txt",
                  "header \"<DIREVAZODUD>\"\nBitmap 0 0 72 72 0 @\"huge.bin\"\n");
        writeFile(dir_ / "huge.bin", "");
        // 3 << 30 is 3221225472, above the 2147483647 bytes that fit a record's signed 32-bit
        // length. The size has to be refused before the content is loaded.
        fs::resize_file(dir_ / "huge.bin", 3ull << 30);  // sparse: no disk is used
        std::string longDir = "l";
        // Three names of 60 characters, each with a slash, make 1 + 3 * 61 = 184 characters. With
        // the table's 106-character output name the relative path reaches 291, while each single
        // name stays within the file system's limit.
        for (int i = 0; i < 3; ++i) longDir += "/" + std::string(60, static_cast<char>('p' + i));
        fs::create_directories(dir_ / longDir);
        fs::copy_file(dir_ / "hello.duv", dir_ / longDir / "in.duv");
        longDir_ = longDir;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string hello_;
    std::string longDir_;
};

// One row of the table. Members with a default can be left off at the end of a row, so the order
// matters when adding one. `error` must match the whole first line, while `out` may match anywhere
// in standard output; both are regular expressions, so a bracket or bar in a message has to be
// escaped.
struct Case {
    const char* name;
    std::string command;  // a shell line; the tools are on PATH
    int status;
    std::string error;  // a pattern for the one line on standard error; "" for none
    // Names relative to the test's folder: those that must be there afterwards and not be links,
    // those that must not be there, and those whose bytes must be the same as before.
    std::vector<std::string> exist = {}, absent = {}, keep = {};
    std::string out = {};  // a pattern standard output must hold
    std::string input = {};
    bool pictures = false;  // needs the picture devices
};

// The file is opened for appending and closed again for each line, so the lines of several tests
// collect in it and those written before a crash are kept. Without the variable nothing is
// written.
void report(const std::string& line) {
    if (const char* file = std::getenv("DUV_CASES_REPORT"); file != nullptr && *file != '\0')
        std::ofstream(file, std::ios::app) << line << "\n";
}

TEST_F(ToolCases, EveryCaseEndsAsItShould) {
    const std::string L = longDir_;
    const std::string helloText = readFile(dir_ / "hello.txt");
    // Rows run in order in one folder, and what a row creates stays. A name in `absent` must
    // therefore not be made by an earlier row, and a row that makes a link needs an unused name.
    // Status 1 means the work failed and 2 that the command line was refused. Some expected values
    // are worked out: 0666 less the umask 027 is 0640, and the thumbnail row prints the png's
    // width 00 00 00 31 and height 00 00 00 40, which are 49 and 64 pixels.
    const std::vector<Case> cases = {
        // Outputs are committed or nothing changes.
        {"failed conversion keeps the output",
         "duvconvert t.duv --device trace -o keep.svg",
         1,
         "duvconvert: t.duv: code 14: .*",
         {},
         {},
         {"keep.svg"}},
        {"link at the output is replaced, its target kept",
         "duvconvert hello.duv -o link.svg",
         0,
         "",
         {"link.svg"},
         {},
         {"target.txt"},
         "",
         "",
         true},
        {"pdf onto a full device fails",
         "duvconvert hello.duv --device pdf -o /dev/full",
         1,
         "duvconvert: writing /dev/full: No space left on device",
         {},
         {},
         {},
         "",
         "",
         true},
        {"svg onto a full device fails",
         "duvconvert hello.duv --device svg -o /dev/full",
         1,
         "duvconvert: writing /dev/full: No space left on device",
         {},
         {},
         {},
         "",
         "",
         true},
        {"png onto a full device fails",
         "duvconvert hello.duv --device png -o /dev/full",
         1,
         "duvconvert: writing /dev/full: No space left on device",
         {},
         {},
         {},
         "",
         "",
         true},
        {"trace onto a full device fails", "duvconvert hello.duv --device trace -o /dev/full", 1,
         "duvconvert: writing /dev/full: No space left on device"},
        {"failed assembly keeps the output",
         "duvasm zero.txt -o keep.duv",
         1,
         "duvasm: zero.txt: line 2: /dev/zero: not a regular file",
         {},
         {},
         {"keep.duv"}},
        {"failed pack keeps the older document",
         "zeldoc pack old.doc badtree",
         1,
         "zeldoc: badtree/x{31}: names have at most 30 characters",
         {},
         {},
         {"old.doc"}},
        {"failed pack keeps a file named stdout",
         "zeldoc pack stdout badtree",
         1,
         "zeldoc: .*",
         {},
         {},
         {"stdout"}},
        {"failed pack onto a missing folder",
         "zeldoc pack old.doc nowhere",
         1,
         "zeldoc: nowhere: not a folder",
         {},
         {},
         {"old.doc"}},
        {"zelres add from a missing file keeps FILE",
         "zelres add keep.duv TEXT 1 missing",
         1,
         "zelres: cannot open missing: No such file or directory",
         {},
         {},
         {"keep.duv"}},
        {"zelres strip into a missing folder fails",
         "zelres compile strings.txt 7 res.bin; zelres strip res.bin nodir/base 7",
         1,
         "zelres: .*nodir/base.S_7: No such file or directory",
         {"res.bin"},
         {"nodir"}},
        {"duvasm writes in full", "duvasm hello.txt -o keep.duv", 0, "", {"keep.duv"}},
        {"the new output keeps the old one's mode",
         "chmod 640 keep.svg && duvconvert hello.duv --device trace -o keep.svg && stat -c %a "
         "keep.svg",
         0,
         "",
         {"keep.svg"},
         {},
         {},
         "^640\n"},
        {"a new output is 0666 less the umask",
         "umask 027 && duvconvert hello.duv --device trace -o new.trace && stat -c %a new.trace",
         0,
         "",
         {"new.trace"},
         {},
         {},
         "^640\n"},
        // Standard streams; stdin and stdout are files.
        {"-o - writes svg to standard output",
         "duvconvert hello.duv -o -",
         0,
         "",
         {},
         {"-"},
         {},
         "<svg",
         "",
         true},
        {"no -o writes to standard output",
         "duvconvert hello.duv --device trace",
         0,
         "",
         {},
         {"-"},
         {},
         "CgiEndPicture"},
        {"- reads standard input",
         "duvconvert - --device trace -o -",
         0,
         "",
         {},
         {"-"},
         {},
         "CgiEndPicture",
         hello_},
        {"duvdump - reads standard input", "duvdump -", 0, "", {}, {}, {}, "PictureSize", hello_},
        {"duvdump without FILE reads standard input",
         "duvdump",
         0,
         "",
         {},
         {},
         {},
         "PictureSize",
         hello_},
        {"duvasm to standard output",
         "duvasm - -o - | duvdump",
         0,
         "",
         {},
         {"-"},
         {},
         "PictureSize",
         helloText},
        {"zeldoc ls - reads standard input",
         "zeldoc ls - < old.doc",
         0,
         "",
         {},
         {},
         {},
         "stream +5 a"},
        {"a file named stdin is a file",
         "duvconvert stdin -o x.svg",
         1,
         "duvconvert: cannot open stdin: No such file or directory",
         {},
         {"x.svg"}},
        {"duvdump stdin is a file", "duvdump stdin", 1,
         "duvdump: cannot open stdin: No such file or directory"},
        // Refused before any work.
        {"output over its input",
         "duvconvert hello.duv --device svg -o hello.duv",
         2,
         "duvconvert: refusing to write hello.duv over the input hello.duv",
         {},
         {},
         {"hello.duv"}},
        {"output over its input through a link",
         "ln -s hello.duv same.svg && duvconvert hello.duv -o same.svg",
         2,
         "duvconvert: refusing to write same.svg over the input hello.duv",
         {},
         {},
         {"hello.duv"}},
        {"an extension that names no device",
         "duvconvert hello.duv -o out.jpg",
         2,
         "duvconvert: cannot tell the format from '.jpg': use --device svg\\|pdf\\|png\\|trace\\|null",
         {},
         {"out.jpg"}},
        {"two inputs onto one output",
         "duvconvert a/x.duv b/x.duv -o out -j 2",
         2,
         "duvconvert: a/x.duv and b/x.duv would both write out/x.svg",
         {},
         {"out/x.svg"}},
        {"-j 0", "duvconvert hello.duv -o out -j 0", 2,
         "duvconvert: --jobs wants a whole number from 1 to 256, not '0'"},
        {"-j past its bound", "duvconvert hello.duv -o out -j 257", 2,
         "duvconvert: --jobs wants a whole number from 1 to 256, not '257'"},
        {"a profile that cannot be read",
         "duvconvert hello.duv -o x.svg --profile /missing.ini",
         2,
         "duvconvert: cannot read the profile /missing.ini: No such file or directory",
         {},
         {"x.svg"}},
        {"--dpi abc",
         "duvconvert hello.duv -o x.png --dpi abc",
         2,
         "duvconvert: --dpi wants a whole number from 1 to 4800, not 'abc'",
         {},
         {"x.png"}},
        {"--dpi \" 5\"",
         "duvconvert hello.duv -o x.png --dpi \" 5\"",
         2,
         "duvconvert: --dpi wants a whole number from 1 to 4800, not ' 5'",
         {},
         {"x.png"}},
        {"--size for svg",
         "duvconvert hello.duv -o x.svg --size 64",
         2,
         "duvconvert: --width, --height and --size are for png output",
         {},
         {"x.svg"}},
        {"--size as a thumbnailer calls it",
         "duvconvert --size 64 hello.duv -o thumb && "
         "od -An -tx1 -j16 -N8 thumb",
         0,
         "",
         {"thumb"},
         {},
         {},
         "00 00 00 31 00 00 00 40",
         "",
         true},
        {"duvasm over its input",
         "duvasm hello.txt -o hello.txt",
         2,
         "duvasm: refusing to write hello.txt over the input hello.txt",
         {},
         {},
         {"hello.txt"}},
        {"a long output path",
         "duvconvert hello.duv --device trace -o " + L + "/" + std::string(100, 'o') + ".trace",
         0,
         "",
         {L + "/" + std::string(100, 'o') + ".trace"}},
        {"a long input path", "duvconvert " + L + "/in.duv -o long.trace", 0, "", {"long.trace"}},
        {"a path past the system's limit",
         "duvconvert hello.duv -o " + std::string(300, 'n') + ".svg", 1,
         "duvconvert: cannot create n{300}.svg: File name too long"},
        // Options as GNU tools take them.
        {"an unknown option", "duvconvert --bogus hello.duv", 2,
         "duvconvert: unknown option '--bogus'"},
        {"an unknown short option", "duvconvert -q hello.duv", 2,
         "duvconvert: unknown option '-q'"},
        {"a missing value", "duvconvert hello.duv --dpi", 2,
         "duvconvert: option '--dpi' wants a value"},
        {"--opt=value", "duvconvert hello.duv --output=y.trace", 0, "", {"y.trace"}},
        {"-- ends the options", "duvconvert -o w.trace -- -dash.duv", 0, "", {"w.trace"}},
        {"--help anywhere",
         "duvconvert hello.duv -o x.svg --help",
         0,
         "",
         {},
         {"x.svg"},
         {},
         "usage: duvconvert"},
        {"--version anywhere", "zelres list x --version", 0, "", {}, {}, {}, "zelres [0-9]"},
        {"duvdump --bogus", "duvdump --bogus", 2, "duvdump: unknown option '--bogus'"},
        {"duvasm --bogus", "duvasm --bogus", 2, "duvasm: unknown option '--bogus'"},
        {"zelres --bogus", "zelres --bogus list x", 2, "zelres: unknown option '--bogus'"},
        {"zeldoc --bogus", "zeldoc --bogus ls x", 2, "zeldoc: unknown option '--bogus'"},
        {"fltinfo --bogus", "fltinfo --bogus", 2, "fltinfo: unknown option '--bogus'"},
        {"zeldoc without a command", "zeldoc", 2, "zeldoc: no command: give ls, cat or pack"},
        {"duvasm without -o", "duvasm hello.txt", 2,
         "duvasm: no output: give -o FILE \\(- for standard output\\)"},
        // Errors say which file and why.
        {"an output folder that is missing", "duvconvert hello.duv -o /nonexistent/x.svg", 1,
         "duvconvert: cannot create /nonexistent/x.svg: No such file or directory"},
        {"a folder as input",
         "duvconvert a -o x.svg",
         1,
         "duvconvert: a: is a directory",
         {},
         {"x.svg"}},
        {"duvdump of a folder", "duvdump a", 1, "duvdump: a: is a directory"},
        {"duvasm of a folder", "duvasm a -o x.duv", 1, "duvasm: a: is a directory", {}, {"x.duv"}},
        {"a blob from a folder",
         "duvasm folder.txt -o x.duv",
         1,
         "duvasm: folder.txt: line 2: a: is a directory",
         {},
         {"x.duv"}},
        {"zeldoc ls of a folder", "zeldoc ls a", 1, "zeldoc: a: is a directory"},
        // One meaning of the exit status.
        {"duvconvert of a missing input", "duvconvert missing.duv -o x.svg", 1,
         "duvconvert: cannot open missing.duv: No such file or directory"},
        {"duvdump of a missing input", "duvdump missing.duv", 1,
         "duvdump: cannot open missing.duv: No such file or directory"},
        {"duvasm of a missing input", "duvasm missing.txt -o x.duv", 1,
         "duvasm: cannot open missing.txt: No such file or directory"},
        {"duvdump onto a full standard output", "duvdump hello.duv > /dev/full", 1,
         "duvdump: writing standard output: No space left on device"},
        {"zeldoc ls onto a full standard output", "zeldoc ls old.doc > /dev/full", 1,
         "zeldoc: writing standard output: No space left on device"},
        {"fltinfo onto a full standard output", "fltinfo \"$M/ir_duv.flt\" > /dev/full", 1,
         "fltinfo: writing standard output: No space left on device"},
        {"a damaged document", "zeldoc ls damaged.doc", 1, "zeldoc: .*"},
        {"nothing to list", "zelres list hello.duv", 1, "zelres: hello.duv holds no resources"},
        // Bounded input.
        {"a blob from /dev/zero is refused at once",
         "duvasm zero.txt -o x.duv",
         1,
         "duvasm: zero.txt: line 2: /dev/zero: not a regular file",
         {},
         {"x.duv"}},
        {"--in-memory past the memory-block limit",
         "truncate -s 5G huge5.bin && duvconvert - --in-memory -o x.svg < huge5.bin",
         1,
         "duvconvert: standard input is larger than the [0-9]+ bytes --in-memory can hold",
         {},
         {"x.svg"}},
        {"a blob past a record's limit",
         "duvasm huge.txt -o x.duv",
         1,
         "duvasm: huge.txt: line 2: huge.bin: 3221225472 bytes, more than the 2147483647 of a "
         "record's body",
         {},
         {"x.duv"}},
        // Batch mode and sizes.
        {"batch output is svg",
         "duvconvert a/x.duv c/y.duv -o out",
         0,
         "",
         {"out/x.svg", "out/y.svg"},
         {},
         {},
         "",
         "",
         true},
        {"--dpi past the pixel limit says so",
         "duvconvert hello.duv -o big.png --dpi 4800",
         0,
         "duvconvert: big.png: the picture at 4800 dpi passes the limit of 36 Mi pixels and 32767 "
         "a side: written at [0-9]+ by [0-9]+ pixels",
         {"big.png"},
         {},
         {},
         "",
         "",
         true},
        // Names are what they say.
        {"zelres never looks along PATH", "zelres list ls", 1,
         "zelres: cannot open ls: No such file or directory"},
        {"zelres ./ls is this folder's", "zelres list ./ls", 1,
         "zelres: cannot open ./ls: No such file or directory"},
        {"fltinfo NAME in the module's folder",
         "cd \"$M\" && fltinfo ir_duv.flt",
         0,
         "",
         {},
         {},
         {},
         "exports:"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to every failure reported inside the loop, since all rows share the
        // same lines of code.
        SCOPED_TRACE(c.name);
        // A row left out here gets no line in the report either.
        if (c.pictures && !DUV_PICTURES) continue;
        std::vector<std::string> before;
        // Read before the command runs and in the order of `keep`, so that the two lists can be
        // walked with one index below.
        for (const std::string& name : c.keep) before.push_back(readFile(dir_ / name));
        const Outcome r = shell(dir_, c.command, c.input);
        // Faults are collected instead of ending the row at the first, so one message shows
        // everything that was wrong with it.
        std::vector<std::string> problems;
        if (r.status != c.status)
            problems.push_back("status " + std::to_string(r.status) + ", not " +
                               std::to_string(c.status));
        const std::vector<std::string> said = lines(r.err);
        // A bad command line is the one line and the hint.
        const size_t wanted = c.error.empty() ? 0 : c.status == 2 ? 2 : 1;
        // The count is compared first, so said[0] and, in the next branch, said[1] are read only
        // when they exist. A row without an error text wants no line at all, so unexpected
        // warnings fail it. The row with --dpi 4800 has status 0 and still wants one line.
        if (said.size() != wanted ||
            (wanted > 0 && !std::regex_match(said[0], std::regex(c.error))))
            problems.push_back("said \"" + r.err + "\"");
        else if (wanted == 2 && said[1].find("Try '") != 0)
            problems.push_back("no hint: \"" + said[1] + "\"");
        if (!c.out.empty() && !std::regex_search(r.out, std::regex(c.out)))
            problems.push_back("standard output lacks " + c.out);
        // The status is taken without following links, and a link is refused even if it leads to a
        // file. The row that writes to link.svg depends on this: the link must have been replaced.
        for (const std::string& name : c.exist)
            if (!fs::exists(fs::symlink_status(dir_ / name)) || fs::is_symlink(dir_ / name))
                problems.push_back(name + " is not a file");
        // Here too links are not followed, so a link that leads nowhere counts as present.
        for (const std::string& name : c.absent)
            if (fs::exists(fs::symlink_status(dir_ / name))) problems.push_back(name + " exists");
        for (size_t i = 0; i < c.keep.size(); ++i)
            if (readFile(dir_ / c.keep[i]) != before[i]) problems.push_back(c.keep[i] + " changed");
        // Checked after every row, whether the tool succeeded or failed, so a temporary file is
        // noticed in the row that left it.
        for (const std::string& left : leftovers(dir_)) problems.push_back("left " + left);
        std::string summary;
        for (const std::string& p : problems) summary += (summary.empty() ? "" : "; ") + p;
        // Both words are padded to the same width, so the case names line up in the report.
        report(std::string(problems.empty() ? "ok     | " : "FAILED | ") + c.name +
               (problems.empty() ? "" : " | " + summary));
        // Not a fatal check: the remaining rows still run, and the kept files are still restored
        // below.
        EXPECT_TRUE(problems.empty()) << c.command << ": " << summary;
        // The next case starts from the same files.
        for (size_t i = 0; i < c.keep.size(); ++i) writeFile(dir_ / c.keep[i], before[i]);
    }
}

// SIGKILL in the middle of writing, at a point the test sets (the tools'
// file size limit): the old output is byte for byte what it was.
TEST_F(ToolCases, KilledMidWriteLeavesTheOldOutput) {
    // Each entry names the file its command would replace. That file exists from SetUp, so there
    // is old content to lose.
    struct Kill {
        const char* name;
        std::string command, output;
        bool pictures;
    } kills[] = {
        {"conversion", "duvconvert hello.duv --device trace -o keep.svg", "keep.svg", false},
        {"svg conversion", "duvconvert hello.duv -o keep.svg", "keep.svg", true},
        {"pack", "zeldoc pack old.doc tree", "old.doc", false},
        {"assembly", "duvasm hello.txt -o keep.duv", "keep.duv", false},
    };
    // old.doc was packed before this file existed. A pack that ran to its end would now give a
    // different document, so unchanged bytes show that it did not.
    writeFile(dir_ / "tree/big", std::string(200000, 'z'));
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.name);
        if (k.pictures && !DUV_PICTURES) continue;
        const std::string before = readFile(dir_ / k.output);
        // The variable sets the limit after which the tool is killed. It reaches the tool through
        // env and holds for this one command.
        const Outcome r = shell(dir_, k.command, "", "DUVTOOLS_KILL_AFTER_BYTES=100");
        // Checked first because a tool that ended in some other way would leave the old bytes too,
        // and the comparison would then prove nothing.
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
        EXPECT_EQ(readFile(dir_ / k.output), before);
        // The conditions are evaluated again for the report, since the checks above give no result
        // that could be used.
        report(std::string(r.status == 128 + SIGKILL && readFile(dir_ / k.output) == before
                               ? "ok     | "
                               : "FAILED | ") +
               "SIGKILL mid-write: " + k.name);
        // Left files are expected after SIGKILL and not counted as a fault; they are removed so
        // that each command starts in the same folder.
        for (const std::string& left : leftovers(dir_)) fs::remove(left);  // SIGKILL cannot clean
    }
}

// SIGTERM while the output is being written: the temporary file goes and
// the old output stays. The conversion reads its drawing from a pipe that
// holds half of it, so it is caught with its output open.
TEST_F(ToolCases, TerminatedLeavesNoTemporaryFile) {
    const std::string before = readFile(dir_ / "keep.svg");
    // feed[0] is the end the tool reads from and feed[1] the end the test writes to.
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    const std::string tool = prefix() + "/bin/duvconvert";
    // Started directly and not through shell, because the test has to go on while the tool runs
    // and needs the tool's own process id for the signal.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(feed[0], STDIN_FILENO);
        ::close(feed[0]);
        ::close(feed[1]);
        // Makes keep.svg on the command line mean the one in the test's folder. If this or the
        // start of the tool fails, _exit ends the child at once without running the exit handlers
        // of the test program.
        if (::chdir(dir_.c_str()) != 0) ::_exit(127);
        ::execl(tool.c_str(), "duvconvert", "-", "--device", "trace", "-o", "keep.svg",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(feed[0]);
    // These 40 bytes fit the pipe's buffer, so the write does not block. The writing end stays
    // open until the tool has been waited for; closing it sooner would show the tool the end of
    // its input, and it could finish before the signal came.
    ASSERT_EQ(::write(feed[1], hello_.data(), 40), 40);
    bool caught = false;
    // Waits up to 1000 times 10 ms, about ten seconds, for the temporary file to appear. Its
    // presence is the sign that the output is open, so no fixed delay has to be guessed.
    for (int i = 0; i < 1000 && !caught; ++i) {
        caught = !leftovers(dir_).empty();
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not fatal, because the child must still be ended and waited for below even if the file never
    // appeared.
    EXPECT_TRUE(caught) << "no temporary output appeared";
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(feed[1]);
    // No shell stands between, so this tells death by SIGTERM from an ordinary exit with some
    // status. The tool has to clean up and still end by the signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Looked at only after waitpid has returned, when the tool can no longer be removing files.
    EXPECT_EQ(leftovers(dir_), std::vector<std::string>{});
    EXPECT_EQ(readFile(dir_ / "keep.svg"), before);
    report(std::string(caught && leftovers(dir_).empty() && readFile(dir_ / "keep.svg") == before
                           ? "ok     | "
                           : "FAILED | ") +
           "SIGTERM mid-write leaves no temporary file");
}

// A full disk, as a scratch device node like /dev/full: exit 1 with the
// system's reason, and the node stays what it was.
TEST_F(ToolCases, FullDiskFailsAndKeepsTheDeviceNode) {
    // On Linux the device numbers 1 and 7 are those of /dev/full, where every write fails for lack
    // of space. A node in the test's own folder can be checked for replacement without risk to the
    // system's one. Making it usually needs root, so the test is skipped elsewhere.
    if (::mknod((dir_ / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here";
    // Unlike the patterns of the table, `said` is the exact text of standard error with its
    // newline, so any further output fails the case.
    struct Full {
        const char* name;
        std::string command, said;
        bool pictures;
    } cases[] = {
        {"trace", "duvconvert hello.duv --device trace -o full",
         "duvconvert: writing full: No space left on device\n", false},
        {"pdf", "duvconvert hello.duv --device pdf -o full",
         "duvconvert: writing full: No space left on device\n", true},
        {"duvasm", "duvasm hello.txt -o full", "duvasm: writing full: No space left on device\n",
         false},
        {"pack", "zeldoc pack full tree", "zeldoc: writing full: No space left on device\n", false},
    };
    for (const Full& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pictures && !DUV_PICTURES) continue;
        const Outcome r = shell(dir_, c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.said);
        // The word struct is needed because the system also has a function named stat.
        struct stat info {};
        // lstat looks at the entry itself, so a link put in its place would not pass. A tool that
        // renamed a finished temporary file over its output would leave a regular file here; a
        // device has to be written to directly.
        const bool node = ::lstat((dir_ / "full").c_str(), &info) == 0 && S_ISCHR(info.st_mode);
        EXPECT_TRUE(node);
        // What the tool said is added only when it differs from what was expected.
        report(std::string(r.status == 1 && r.err == c.said && node ? "ok     | " : "FAILED | ") +
               "full disk (device node): " + c.name + (r.err == c.said ? "" : " | said " + r.err));
    }
}

}  // namespace

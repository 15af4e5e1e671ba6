// The zelres tool, run as a program.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duv/resmgr.h"
#include "hostsvc/scratch.h"
#include "res_bytes.h"

namespace {

using duvtest::readFile;
using duvtest::writeFile;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, standard output and error caught in files of `scratch`.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                   const duvtest::ScratchDir& scratch) {
    const std::string outPath = scratch / "stdout", errPath = scratch / "stderr";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outPath), readFile(errPath)};
}

class Zelres : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(output.ok());
    }

    Outcome zelres(const std::vector<std::string>& args) const {
        return runProgram(DUV_ZELRES, args, output);
    }

    std::string file(const std::string& name) const { return dir / name; }

    duvtest::ScratchDir dir;
    duvtest::ScratchDir output;
};

struct UsageCase {
    std::vector<std::string> args;
    int status;
};

TEST_F(Zelres, HelpAndBadUsage) {
    const Outcome help = zelres({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: zelres", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    writeFile(file("data"), "abc");
    const std::string f = file("res"), d = file("data");
    const UsageCase cases[] = {
        {{}, 2},
        {{"frobnicate", f}, 2},
        {{"list"}, 2},
        {{"list", f, f}, 2},
        {{"add", f, "TEXT", "1"}, 2},
        {{"add", f, "NOTATYPE", "1", d}, 2},
        {{"add", f, "text", "1", d}, 2},  // type names are case-sensitive
        {{"add", f, "0", "1", d}, 2},     // type 0 would read as the end of a list
        {{"add", f, "TEXT", "1x", d}, 2},
        {{"add", f, "TEXT", "", d}, 2},
        {{"add", f, "TEXT", "0x100000000", d}, 2},
        {{"extract", f, "TEXT"}, 2},
        {{"compile", d, "seven", f}, 2},
        {{"strings", f, "7", "extra"}, 2},
        {{"strip", f, "base"}, 2},
    };
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        const Outcome run = zelres(c.args);
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_NE(run.err.find("Try 'zelres --help'."), std::string::npos) << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_NE(::access(f.c_str(), F_OK), 0);  // nothing was created
}

TEST_F(Zelres, FilesThatCannotBeUsed) {
    writeFile(file("plain"), "no resources here");
    const std::string missing = file("missing");
    const UsageCase cases[] = {
        {{"list", missing}, 1},
        {{"extract", missing, "TEXT", "1"}, 1},
        {{"remove", missing}, 1},
        {{"strings", missing, "7"}, 1},
        {{"strip", missing, file("base"), "7"}, 1},
        {{"compile", missing, "7", file("plain")}, 1},
        {{"add", file("plain"), "TEXT", "1", missing}, 1},
        {{"add", dir.path(), "TEXT", "1", file("plain")}, 1},
        {{"add", file("no-dir/x"), "TEXT", "1", file("plain")}, 1},
        // A file without resources holds nothing to find.
        {{"list", file("plain")}, 1},
        {{"remove", file("plain")}, 1},
        {{"extract", file("plain"), "TEXT", "1"}, 1},
    };
    for (const UsageCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        const Outcome run = zelres(c.args);
        EXPECT_EQ(run.status, c.status) << shown;
        EXPECT_NE(run.err.rfind("zelres: ", 0), std::string::npos) << shown << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    EXPECT_EQ(readFile(file("plain")), "no resources here");
}

TEST_F(Zelres, AddListExtractRemove) {
    const std::string own = "own content\n";
    const std::string binary("\0\1\2\xFF text\n", 10);
    writeFile(file("res"), own);
    writeFile(file("one"), "first");
    writeFile(file("two"), binary);
    writeFile(file("empty"), "");
    EXPECT_EQ(zelres({"add", file("res"), "TEXT", "1", file("one")}).status, 0);
    EXPECT_EQ(zelres({"add", file("res"), "9", "0x20", file("two")}).status, 0);
    EXPECT_EQ(zelres({"add", file("res"), "DIALOG", "-4", file("empty")}).status, 0);
    EXPECT_EQ(readFile(file("res")), own + restest::block(4, 1, "first") +
                                         restest::block(9, 32, binary) + restest::block(1, -4, ""));

    const Outcome list = zelres({"list", file("res")});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "TEXT 1\n9 32\nDIALOG -4\n");

    struct Extract {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const Extract extracts[] = {
        {{"extract", file("res"), "TEXT", "1"}, 0, "first"},
        {{"extract", file("res"), "4", "01"}, 0, "first"},
        {{"extract", file("res"), "9", "32"}, 0, binary},
        {{"extract", file("res"), "DIALOG", "-4"}, 0, ""},
        {{"extract", file("res"), "TEXT", "2"}, 1, ""},
        {{"extract", file("res"), "IMAGE", "1"}, 1, ""},
    };
    for (const Extract& e : extracts) {
        const Outcome run = zelres(e.args);
        EXPECT_EQ(run.status, e.status) << e.args[2] << " " << e.args[3];
        EXPECT_EQ(run.out, e.out) << e.args[2] << " " << e.args[3];
    }

    EXPECT_EQ(zelres({"remove", file("res")}).status, 0);
    EXPECT_EQ(readFile(file("res")), own);
    EXPECT_EQ(zelres({"remove", file("res")}).status, 1);
}

TEST_F(Zelres, StringTablesCompilePrintAndStrip) {
    writeFile(file("table.txt"), "1|one|\n255|ff|\n");
    writeFile(file("nothing.txt"), "no bars\n");
    writeFile(file("res"), "own\n");
    EXPECT_EQ(zelres({"compile", file("table.txt"), "7", file("res")}).status, 0);
    EXPECT_EQ(zelres({"compile", file("nothing.txt"), "8", file("res")}).status, 1);

    const std::string header =
        "Resource Type[3]: STRINGTABLE\nResource ID:      7\nData Length:      32\n";
    const Outcome decimal = zelres({"strings", file("res"), "7"});
    EXPECT_EQ(decimal.status, 0);
    EXPECT_EQ(decimal.out, "    1: one\n  255: ff\n");
    EXPECT_EQ(decimal.err, header);
    const Outcome hex = zelres({"strings", "--hex", file("res"), "7"});
    EXPECT_EQ(hex.status, 0);
    EXPECT_EQ(hex.out, "0x0001: one\n0x00ff: ff\n");

    const Outcome missing = zelres({"strings", file("res"), "8"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "Resource Type[3]: STRINGTABLE\nResource ID:      8\nData Length:      0\n");

    const Outcome strip = zelres({"strip", file("res"), file("app"), "7", "--hex"});
    EXPECT_EQ(strip.status, 0);
    EXPECT_EQ(strip.out, "unxrc /e $e /r " + file("app") + ".S_7 /i 7 /t STRINGTABLE\n");
    EXPECT_EQ(readFile(file("app.S_7")), "0x0001|one|\n0x00ff|ff|\n");
    const Outcome stripMissing = zelres({"strip", file("res"), file("app"), "8"});
    EXPECT_EQ(stripMissing.status, 1);
    EXPECT_EQ(stripMissing.out, "");  // no command for a file that was not written
    EXPECT_EQ(stripMissing.err, "zelres: " + file("res") + " holds no string table 8\n");
    EXPECT_NE(::access(file("app.S_8").c_str(), F_OK), 0);
}

// A table compiled into a copy of a real program, which keeps running, and
// back out again.
TEST_F(Zelres, RoundTripThroughAProgramFile) {
    const std::string original = readFile("/bin/true");
    if (original.empty()) GTEST_SKIP() << "no /bin/true to copy";
    const std::string program = file("true");
    writeFile(program, original);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string source =
        "1|Open...|\n0x10|Save as|\n  010|Quit|\n-1|minus one|\n# no entry\n2||\n"
        "1000|a longer text, with punctuation: (a) [b] {c} <d>|\n";
    writeFile(file("table.txt"), source);

    ASSERT_EQ(zelres({"compile", file("table.txt"), "7", program}).status, 0);
    EXPECT_EQ(runProgram(program, {}, output).status, 0);

    const Outcome list = zelres({"list", program});
    EXPECT_EQ(list.out, "STRINGTABLE 7\n");
    uint32_t length = 0;
    const restest::TablePtr first(zelLoadStringTable(program.c_str(), 7, &length));
    ASSERT_NE(first, nullptr);
    std::vector<std::pair<int32_t, std::string>> entries;
    for (const ZelStringEntry* e = first.get(); e != nullptr; e = zelNextStringEntry(e))
        entries.emplace_back(e->lNumber, ZEL_STRING_TEXT(e));
    EXPECT_EQ(entries, (std::vector<std::pair<int32_t, std::string>>{
                           {1, "Open..."},
                           {16, "Save as"},
                           {8, "Quit"},
                           {-1, "minus one"},
                           {1000, "a longer text, with punctuation: (a) [b] {c} <d>"}}));

    const Outcome strings = zelres({"strings", program, "7"});
    EXPECT_EQ(strings.status, 0);
    EXPECT_EQ(strings.out,
              "    1: Open...\n   16: Save as\n    8: Quit\n   -1: minus one\n"
              " 1000: a longer text, with punctuation: (a) [b] {c} <d>\n");
    EXPECT_EQ(strings.err,
              "Resource Type[3]: STRINGTABLE\nResource ID:      7\nData Length:      " +
                  std::to_string(length) + "\n");

    const Outcome strip = zelres({"strip", program, file("app"), "7"});
    EXPECT_EQ(strip.status, 0);
    EXPECT_EQ(strip.out, "unxrc /e $e /r " + file("app") + ".S_7 /i 7 /t STRINGTABLE\n");
    // The stripped text compiles to the entries the program holds.
    const restest::ResourcePtr back(zelCompileStringTable(file("app.S_7").c_str(), 7));
    const restest::ResourcePtr loaded(zelLoadResource(program.c_str(), 3, 7));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(restest::dataOf(*back), restest::dataOf(*loaded));

    EXPECT_EQ(zelres({"remove", program}).status, 0);
    EXPECT_EQ(readFile(program), original);
    EXPECT_EQ(runProgram(program, {}, output).status, 0);
}

}  // namespace

// The man pages (man/NAME.1.scd) in step with each tool's --help and --version:
// the synopsis holds every usage line, every item of the help's option or
// command list is described, both name the same options, and --version
// prints the project's version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "duv/version.h"

namespace {

// The name is also the stem of the page's file, its title and the first word of --version. The
// path goes into a shell command as it stands, so it must be one the shell reads as a single word.
struct Tool {
    const char* name;
    const char* path;
};

void PrintTo(const Tool& tool, std::ostream* out) { *out << tool.name; }

const Tool kTools[] = {
#include "manpage_tools.inc"
};

// The status stays -1 unless the command ran and exited by itself.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the command through the shell and collects its standard output only; what it writes to
// standard error is not in the result. Lines longer than the buffer arrive in pieces and are
// joined again by appending.
Outcome run(const std::string& command) {
    Outcome r;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.out += buffer;
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: it has to be unpacked, and death by a signal
    // becomes -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Blank lines are kept as empty strings, since both parsers depend on them, but a final newline
// adds no extra line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Makes texts comparable whatever their spacing: each run of white space becomes one space and
// both ends are trimmed, so " x A  B " gives "x A B".
std::string collapse(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The text that scdoc shows: escapes resolved, bold and underline marks dropped
// (an underscore inside a word is a letter, as scdoc reads it).
std::string plain(const std::string& source) {
    std::string out;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        // An escaped character is copied unseen by the branches below, so "\_" stays an
        // underscore. A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < source.size()) {
            out += source[++i];
        } else if (c == '*') {
            continue;
        } else if (c == '_') {
            // The neighbours are taken from the source, marks included: in "*length=*_N_" the
            // first underscore follows a '*', so it counts as a mark and is dropped.
            const bool inside =
                i > 0 && word(source[i - 1]) && i + 1 < source.size() && word(source[i + 1]);
            if (inside) out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// Options named anywhere in a text: -x or --long at the start of a word.
std::set<std::string> options(const std::string& text) {
    // The first group stands in for a lookbehind, which std::regex lacks; the option is the second
    // group. The hyphen in its excluded set keeps the second dash of "--hex" from starting a
    // match, and "non-zero" yields nothing because a letter precedes the dash.
    static const std::regex option("(^|[^A-Za-z0-9_-])(--?[A-Za-z][A-Za-z0-9-]*)");
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        out.insert((*it)[2]);
    return out;
}

struct Help {
    std::vector<std::string> usage;  // after "usage: "
    std::set<std::string> items;     // first column of the two-column lists
    std::set<std::string> options;
};

Help parseHelp(const std::string& text) {
    // Words in the first column are one space apart and two or more spaces end it: "  --device
    // KIND  trace or null" gives "--device KIND". A deeper indented continuation line fails at its
    // third character.
    static const std::regex item("^  (\\S+( \\S+)*)  +\\S.*");
    static const std::regex moreUsage("^       \\S.*");  // under the first, after "usage: "
    Help help;
    bool inUsage = false;
    for (const std::string& line : lines(text)) {
        std::smatch m;
        // A continuation counts only directly after another usage line, so a blank line closes the
        // block. Both forms have seven characters before the text, which is why one substr(7)
        // serves for both.
        const bool usage =
            line.rfind("usage: ", 0) == 0 || (inUsage && std::regex_match(line, moreUsage));
        if (usage)
            help.usage.push_back(collapse(line.substr(7)));
        else if (std::regex_match(line, m, item))
            help.items.insert(m[1]);
        inUsage = usage;
    }
    help.options = options(text);
    return help;
}

struct Page {
    std::string title;  // the first line
    std::string name;   // the NAME section
    std::vector<std::string> synopsis;
    std::set<std::string> items;  // terms of OPTIONS and COMMANDS
    std::set<std::string> options;
};

// Walks the page once, remembering the current section. Text is passed through plain and collapse
// before it is stored, so it can be compared with the help word for word.
Page parsePage(const std::string& source) {
    Page page;
    const std::vector<std::string> all = lines(source);
    if (!all.empty()) page.title = all.front();
    std::string section;
    for (size_t i = 1; i < all.size(); ++i) {
        const std::string& line = all[i];
        if (line.rfind("# ", 0) == 0) {
            section = line.substr(2);
            continue;
        }
        if (line.empty()) continue;
        if (section == "NAME" && page.name.empty()) page.name = collapse(plain(line));
        if (section == "SYNOPSIS") {
            std::string text = collapse(plain(line));
            // A trailing "++" is scdoc's forced line break and no part of the usage line.
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "++") == 0)
                text = collapse(text.substr(0, text.size() - 2));
            page.synopsis.push_back(text);
        }
        // A term is an unindented line with a tab-indented one directly below; a blank line
        // between them would hide the term. Empty lines were skipped above, so line[0] exists.
        const bool list = section == "OPTIONS" || section == "COMMANDS";
        if (list && line[0] != '\t' && i + 1 < all.size() && !all[i + 1].empty() &&
            all[i + 1][0] == '\t')
            page.items.insert(collapse(plain(line)));
    }
    // Marks go first, because an underscore before a dash would keep the option from being
    // recognised.
    page.options = options(plain(source));
    return page;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string joined(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += " [" + item + "]";
    return out;
}

class ManPage : public ::testing::TestWithParam<Tool> {
protected:
    // Runs anew before each test, so every test starts the tool itself. A failed ASSERT here makes
    // gtest skip the test body.
    void SetUp() override {
        const std::filesystem::path source =
            std::filesystem::path(DUV_MAN_DIR) / (std::string(GetParam().name) + ".1.scd");
        ASSERT_TRUE(std::filesystem::exists(source)) << source;
        page_ = parsePage(read(source));
        const Outcome help = run(std::string(GetParam().path) + " --help");
        ASSERT_EQ(help.status, 0) << help.out;
        help_ = parseHelp(help.out);
        // Without usage lines the synopsis test would loop over nothing and pass.
        ASSERT_FALSE(help_.usage.empty()) << help.out;
    }

    Page page_;
    Help help_;
};

TEST_P(ManPage, NamesItsTool) {
    const std::string name = GetParam().name;
    EXPECT_EQ(page_.title, name + "(1)");
    EXPECT_EQ(page_.name.rfind(name + " - ", 0), 0u) << page_.name;
}

// One direction only: the page may show more synopsis lines than the help prints.
TEST_P(ManPage, SynopsisHoldsEveryUsageLine) {
    for (const std::string& usage : help_.usage)
        EXPECT_NE(std::find(page_.synopsis.begin(), page_.synopsis.end(), usage),
                  page_.synopsis.end())
            << "--help: " << usage << "\nnot in the SYNOPSIS of the page";
}

// The help may name an item by its first words ("ls" for "ls FILE").
bool describes(const std::set<std::string>& pageItems, const std::string& item) {
    // The added space demands whole words: "ls" finds "ls FILE", but "l" does not.
    return std::any_of(pageItems.begin(), pageItems.end(), [&](const std::string& term) {
        return term == item || term.rfind(item + " ", 0) == 0;
    });
}

TEST_P(ManPage, DescribesEveryItemOfTheHelp) {
    for (const std::string& item : help_.items)
        EXPECT_TRUE(describes(page_.items, item))
            << "--help lists \"" << item << "\"; the page's items are" << joined(page_.items);
}

// Compared in both directions and over the whole texts, so an option mentioned only in running
// prose counts too.
TEST_P(ManPage, NamesTheSameOptions) {
    EXPECT_EQ(page_.options, help_.options)
        << "page:" << joined(page_.options) << "\n--help:" << joined(help_.options);
}

TEST_P(ManPage, VersionIsTheProjects) {
    const Outcome version = run(std::string(GetParam().path) + " --version");
    EXPECT_EQ(version.status, 0);
    // The literals around DUV_VERSION_STRING are joined by the compiler, so the macro must be a
    // string literal. The output must match exactly, final newline included.
    EXPECT_EQ(version.out, std::string(GetParam().name) + " " DUV_VERSION_STRING "\n");
}

// The tool's name becomes the test's suffix, so it must be unique and made of characters gtest
// accepts there.
INSTANTIATE_TEST_SUITE_P(Tools, ManPage, ::testing::ValuesIn(kTools),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails for a page without a tool as well as for a tool without a page; sets make the directory's
// order irrelevant.
TEST(ManPages, OnePagePerTool) {
    std::set<std::string> pages, tools;
    for (const auto& entry : std::filesystem::directory_iterator(DUV_MAN_DIR)) {
        const std::string file = entry.path().filename().string();
        const std::string suffix = ".1.scd";
        // The size check comes first because the subtraction below would wrap around for a shorter
        // name.
        if (file.size() > suffix.size() &&
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
            pages.insert(file.substr(0, file.size() - suffix.size()));
    }
    for (const Tool& tool : kTools) tools.insert(tool.name);
    EXPECT_EQ(pages, tools);
}

// The parsers themselves, on the forms the pages and the tools use.
TEST(ManPageParsing, PlainTextDropsMarksButKeepsWordUnderscores) {
    EXPECT_EQ(plain("*--device* _KIND_ ir\\_duv.flt DUV_MODULE_DIR *length=*_N_"),
              "--device KIND ir_duv.flt DUV_MODULE_DIR length=N");
}

TEST(ManPageParsing, OptionsStartWords) {
    EXPECT_EQ(options("-o FILE [--hex] non-zero, - for input, (-h)"),
              (std::set<std::string>{"--hex", "-h", "-o"}));
}

TEST(ManPageParsing, HelpItemsAreTheFirstColumn) {
    // Two lines must yield no item: the continuation, for its deep indent, and "TYPE is  a
    // number", for having none.
    const Help help = parseHelp(
        "usage: x A  B\n  --device KIND  trace or null\n                 more text\n"
        "  strings FILE [--hex]   prints\nTYPE is  a number\n");
    EXPECT_EQ(help.usage, std::vector<std::string>{"x A B"});
    EXPECT_EQ(help.items, (std::set<std::string>{"--device KIND", "strings FILE [--hex]"}));
    // "x no" has the right indent but follows a blank line, so it is not a usage line.
    const Help more = parseHelp("usage: x ls FILE\n       x cat FILE PATH\n\n       x no\n");
    EXPECT_EQ(more.usage, (std::vector<std::string>{"x ls FILE", "x cat FILE PATH"}));
}

TEST(ManPageParsing, HelpMayNameAnItemByItsFirstWords) {
    const std::set<std::string> page{"ls FILE", "--device KIND"};
    EXPECT_TRUE(describes(page, "ls"));
    EXPECT_TRUE(describes(page, "--device KIND"));
    EXPECT_FALSE(describes(page, "l"));
    EXPECT_FALSE(describes(page, "cat"));
}

}  // namespace

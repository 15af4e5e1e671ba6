// The programs of a desktop meet the files we install for them, run headless
// on a scratch install of the build: the drawing type (gio), the magic entry
// (file), the thumbnailer, the Inkscape input extension and the ImageMagick
// delegate. Each opens the gallery's drawings as a user's programs would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

using namespace gallery;

// What a command printed on standard output, and its exit status.
struct Output {
    std::string text;
    int status = -1;
};

Output capture(const std::string& command) {
    Output out;
    std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// A word for sh (our scratch paths hold no quote).
std::string shellWord(const fs::path& path) { return "'" + path.string() + "'"; }

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("desktop-" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_ / "drawings");
        ASSERT_EQ(run(std::string(CMAKE_COMMAND) + " --install " + BUILD_DIR + " --prefix " +
                      shellWord(prefix())),
                  0);
        for (const char* name : kDrawings) {
            ASSERT_TRUE(assemble(name, drawing(name))) << name;
            ASSERT_EQ(run(tools() + "duvconvert " + shellWord(drawing(name)) + " -o " +
                          shellWord(ours(name))),
                      0)
                << name;
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }

    static fs::path prefix() { return *dir_ / "usr"; }
    static fs::path share() { return prefix() / "share"; }
    static fs::path drawing(const std::string& name) {
        return *dir_ / "drawings" / (name + ".duv");
    }
    static fs::path ours(const std::string& name) { return *dir_ / (name + "-ours.png"); }
    // The environment in which the installed tools are found by name, less
    // what would lead them to the build's modules; `unset` names more to drop.
    static std::string tools(const std::string& unset = "") {
        const char* path = std::getenv("PATH");
        return "env -u DUV_MODULE_DIR -u LD_LIBRARY_PATH " + unset + " PATH=" +
               shellWord((prefix() / "bin").string() + ":" + (path ? path : "/usr/bin")) + " ";
    }
    // A copy of the text drawing whose header is HEADER.
    static fs::path withHeader(const std::string& name, const std::string& header) {
        std::string bytes = slurp(drawing("text"));
        bytes.replace(0, bytes.find('>') + 1, header);
        const fs::path path = *dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static fs::path* dir_;
};

fs::path* Desktop::dir_ = nullptr;

// The header as the filter reads it: the name in any case anywhere before the
// first ">", which must lie within 20 bytes.
struct HeaderCase {
    const char* name;
    const char* header;
    bool duv;
};
const HeaderCase kHeaders[] = {
    {"plain", "<DIREVAZODUD>", true},
    {"lower", "xxxxxxxxdirevazodud>", true},   // the name at its last place
    {"late", "xxxxxxxxxdirevazodud>", false},  // ">" is the 21st byte
    {"other", "<DIREVAZODUX>", false},
};

TEST_F(Desktop, TheFilterAgreesWithTheHeaderCases) {
    for (const HeaderCase& c : kHeaders) {
        const fs::path file = withHeader(std::string(c.name) + "-filter", c.header);
        EXPECT_EQ(run(tools() + "duvconvert " + shellWord(file) + " -o " +
                      shellWord(file.string() + ".trace")),
                  c.duv ? 0 : 1)
            << c.name;
    }
}

TEST_F(Desktop, GioKnowsTheTypeByNameAndByContent) {
    if (std::string(GIO).empty()) GTEST_SKIP() << "gio is not installed";
    const fs::path data = *dir_ / "xdg-data";
    fs::create_directories(data / "mime" / "packages");
    fs::copy_file(share() / "mime" / "packages" / "duv.xml",
                  data / "mime" / "packages" / "duv.xml");
    ASSERT_EQ(run(std::string(UPDATE_MIME_DATABASE) + " " + shellWord(data / "mime")), 0);
    auto type = [&](const fs::path& file) {
        const Output out =
            capture("env XDG_DATA_HOME=" + shellWord(data) + " XDG_DATA_DIRS=/usr/share " + GIO +
                    " info -a standard::content-type " + shellWord(file));
        const std::string key = "standard::content-type: ";
        const size_t at = out.text.find(key);
        if (at == std::string::npos) return std::string("(none)");
        const size_t start = at + key.size();
        return out.text.substr(start, out.text.find('\n', start) - start);
    };
    EXPECT_EQ(type(drawing("text")), "application/x-duv");
    fs::copy_file(drawing("text"), *dir_ / "renamed");
    EXPECT_EQ(type(*dir_ / "renamed"), "application/x-duv");
    for (const HeaderCase& c : kHeaders)  // without the extension, by content alone
        EXPECT_EQ(type(withHeader(std::string(c.name) + "-gio", c.header)) == "application/x-duv",
                  c.duv)
            << c.name;
}

TEST_F(Desktop, FileNamesTheVersionAndThePictureSize) {
    if (std::string(FILE_COMMAND).empty()) GTEST_SKIP() << "file is not installed";
    const std::string magic = shellWord(share() / "duv" / "duv.magic");
    auto describe = [&](const fs::path& file, const char* flags = "") {
        return capture(std::string(FILE_COMMAND) + " -b " + flags + " -m " + magic + " " +
                       shellWord(file))
            .text;
    };
    EXPECT_EQ(describe(drawing("text")), "DUV vector drawing, version 0, 288 x 216 points\n");
    EXPECT_EQ(describe(drawing("hello")), "DUV vector drawing, version 0, 612 x 792 points\n");
    EXPECT_EQ(describe(drawing("text"), "--mime-type"), "application/x-duv\n");
    for (const HeaderCase& c : kHeaders)
        EXPECT_EQ(describe(withHeader(std::string(c.name) + "-file", c.header))
                          .rfind("DUV vector drawing", 0) == 0,
                  c.duv)
            << c.name;
}

// The thumbnailer's Exec line expanded as a file manager does: split into
// words, then %s, %i, %o, %u and %% replaced in each word.
TEST_F(Desktop, TheThumbnailerWritesAPngWithinTheSize) {
    std::ifstream entry(share() / "thumbnailers" / "duv.thumbnailer");
    std::string line, exec;
    bool mime = false;
    while (std::getline(entry, line)) {
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
        if (line == "MimeType=application/x-duv;") mime = true;
    }
    ASSERT_TRUE(mime);
    ASSERT_FALSE(exec.empty());
    for (const char* name : {"hello", "text"}) {  // a tall page and a wide one
        const fs::path input = *dir_ / (std::string("a ") + name + ".duv");
        const fs::path output = *dir_ / (std::string(name) + "-thumbnail.png");
        fs::copy_file(drawing(name), input, fs::copy_options::overwrite_existing);
        std::vector<std::string> words;
        std::istringstream split(exec);
        for (std::string word; split >> word;) {
            std::string expanded;
            for (size_t i = 0; i < word.size(); ++i) {
                if (word[i] != '%' || i + 1 == word.size()) {
                    expanded += word[i];
                    continue;
                }
                switch (word[++i]) {
                case 's': expanded += "128"; break;
                case 'i': expanded += input.string(); break;
                case 'o': expanded += output.string(); break;
                case 'u': expanded += "file://" + input.string(); break;
                default: expanded += word[i]; break;
                }
            }
            words.push_back(expanded);
        }
        std::string command = tools();
        for (const std::string& word : words) command += shellWord(word) + " ";
        ASSERT_EQ(run(command), 0) << command;
        const Png png(output);
        ASSERT_TRUE(png.ok()) << name;
        EXPECT_GT(png.width(), 0);
        EXPECT_LE(std::max(png.width(), png.height()), 128) << name;
        EXPECT_GE(std::max(png.width(), png.height()), 100) << name << ": uses the size it has";
    }
}

// Inkscape with our extension in a scratch home's extension folder: it opens
// every drawing as our PNG draws it, and the text drawing's runs are text.
TEST_F(Desktop, InkscapeOpensEveryDrawingWithItsTextAsText) {
    if (std::string(INKSCAPE).empty()) GTEST_SKIP() << "inkscape is not installed";
    const fs::path home = *dir_ / "home";
    const fs::path extensions = home / ".config" / "inkscape" / "extensions";
    fs::create_directories(extensions);
    for (const char* file : {"duv_input.inx", "duv_input.sh"})
        fs::copy(share() / "inkscape" / "extensions" / file, extensions / file);
    const std::string inkscape = tools("-u XDG_CONFIG_HOME -u XDG_DATA_HOME -u DISPLAY") +
                                 "HOME=" + shellWord(home) + " " + INKSCAPE;
    std::string inputs;
    for (const char* name : kDrawings) inputs += " " + shellWord(drawing(name));
    ASSERT_EQ(run(inkscape +
                  " --export-type=png --export-dpi=96 --export-background=white "
                  "--export-background-opacity=1" +
                  inputs),
              0);
    for (const char* name : kDrawings) {
        const Png theirs(*dir_ / "drawings" / (std::string(name) + ".png"));
        ASSERT_TRUE(theirs.ok()) << name << ": Inkscape wrote no PNG";
        const double share = differingShare(Png(ours(name)), theirs);
        EXPECT_LE(share, kPixelShareTolerance)
            << name << ": " << share * 100 << "% of pixels differ";
    }
    // One text object for each <text> element of our svg: the gallery's 20 runs.
    const Output objects = capture(inkscape + " --query-all " + shellWord(drawing("text")));
    ASSERT_EQ(objects.status, 0);
    int texts = 0;
    std::istringstream lines(objects.text);
    for (std::string object; std::getline(lines, object);)
        if (object.rfind("text", 0) == 0) ++texts;
    EXPECT_EQ(texts, 20) << objects.text;
}

TEST_F(Desktop, ImageMagickReadsDrawingsThroughTheDelegate) {
    if (std::string(CONVERT).empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string convert =
        tools() + "MAGICK_CONFIGURE_PATH=" + shellWord(share() / "duv" / "imagemagick") + " " +
        CONVERT;
    const fs::path byName = *dir_ / "magick.png", byPrefix = *dir_ / "magick-prefix.png";
    ASSERT_EQ(run(convert + " -density 96 " + shellWord(drawing("text")) + " " + shellWord(byName)),
              0);
    fs::copy_file(drawing("shapes"), *dir_ / "shapes-without-extension");
    ASSERT_EQ(run(convert + " -density 96 duv:" + shellWord(*dir_ / "shapes-without-extension") +
                  " " + shellWord(byPrefix)),
              0);
    EXPECT_LE(differingShare(Png(ours("text")), Png(byName)), kPixelShareTolerance);
    EXPECT_LE(differingShare(Png(ours("shapes")), Png(byPrefix)), kPixelShareTolerance);
}

}  // namespace

// The drawings of examples/ through duvconvert, as a user converts them.
// Renders depend on the cairo and font versions, so pictures are compared
// with a tolerance and probed at known places, never byte for byte.
#include <cairo.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pictures.h"

namespace {

using namespace gallery;

// The gallery converted once to every picture kind for all tests.
class Gallery : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(fs::temp_directory_path() / ("gallery-" + std::to_string(::getpid())));
        fs::create_directories(*dir_);
        for (const char* name : kDrawings) {
            const fs::path duv = *dir_ / (std::string(name) + ".duv");
            ASSERT_TRUE(assemble(name, duv)) << name;
            for (const char* kind : {".png", ".svg", ".pdf", "-paths.svg"})
                ASSERT_EQ(run(std::string(DUVCONVERT) + " " + duv.string() + " -o " +
                              output(name, kind).string() +
                              (std::string(kind) == "-paths.svg" ? " --text-as-paths" : "")),
                          0)
                    << name << kind;
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
    }
    static fs::path output(const std::string& name, const std::string& kind) {
        return *dir_ / (name + kind);
    }

    static fs::path* dir_;
};

fs::path* Gallery::dir_ = nullptr;

// Pixels at 96 dpi of a point on the 288 x 216 point page.
int px(double points) { return static_cast<int>(points * 96.0 / 72.0); }

TEST_F(Gallery, EveryDrawingMatchesItsReference) {
    for (const char* name : kDrawings) {
        const Png ours(output(name, ".png"));
        const Png reference(kExamples / "gallery" / (std::string(name) + ".png"));
        ASSERT_TRUE(ours.ok() && reference.ok()) << name;
        const double share = differingShare(ours, reference);
        EXPECT_LE(share, kPixelShareTolerance)
            << name << ": " << share * 100 << "% of pixels differ";
    }
}

// Both forms of svg: text as text (in the fonts rsvg-convert finds) and as outlines.
TEST_F(Gallery, AnotherRendererDrawsOurSvgAlike) {
    if (std::string(RSVG_CONVERT).empty()) GTEST_SKIP() << "rsvg-convert is not installed";
    for (const char* name : kDrawings)
        for (const std::string form : {".svg", "-paths.svg"}) {
            const fs::path theirs = output(name, form + "-rsvg.png");
            ASSERT_EQ(run(std::string(RSVG_CONVERT) + " -d 96 -p 96 -b white " +
                          output(name, form).string() + " -o " + theirs.string()),
                      0)
                << name << form;
            // Our svg asks for sharp cells (image-rendering), but rsvg-convert 2.54
            // smooths enlarged images anyway, so their edges differ.
            const double tolerance = std::string(name) == "bitmaps" ? 0.06 : kPixelShareTolerance;
            const double share = differingShare(Png(output(name, ".png")), Png(theirs));
            EXPECT_LE(share, tolerance)
                << name << form << ": " << share * 100 << "% of pixels differ";
        }
}

// The <text> elements of an svg file read as XML: each one's text content
// and its font-family.
std::vector<std::pair<std::string, std::string>> textElements(const fs::path& svg) {
    std::vector<std::pair<std::string, std::string>> found;
    xmlDoc* doc = xmlReadFile(svg.c_str(), nullptr, XML_PARSE_NONET);
    if (doc == nullptr) return found;
    std::vector<xmlNode*> stack{xmlDocGetRootElement(doc)};
    while (!stack.empty()) {
        xmlNode* node = stack.back();
        stack.pop_back();
        if (node == nullptr || node->type != XML_ELEMENT_NODE) continue;
        for (xmlNode* child = node->children; child != nullptr; child = child->next)
            stack.push_back(child);
        if (std::strcmp(reinterpret_cast<const char*>(node->name), "text") != 0) continue;
        xmlChar* content = xmlNodeGetContent(node);
        xmlChar* family = xmlGetProp(node, reinterpret_cast<const xmlChar*>("font-family"));
        found.emplace_back(content != nullptr ? reinterpret_cast<char*>(content) : "",
                           family != nullptr ? reinterpret_cast<char*>(family) : "");
        xmlFree(content);
        xmlFree(family);
    }
    xmlFreeDoc(doc);
    return found;
}

// The text drawing's words are in its svg, each run naming its family; the
// outline form has none.
TEST_F(Gallery, SvgTextIsTextUnlessAskedForOutlines) {
    std::string words;
    for (const auto& [content, family] : textElements(output("text", ".svg"))) {
        words += content + "|";
        EXPECT_NE(family.find("'"), std::string::npos) << content << ": " << family;
    }
    for (const char* word : {"Sans", "bold", "italic", "Serif", "Mono 0123",
                             "\u03b1\u03b2\u03b3\u03b4\u03c0", "turned"})
        EXPECT_NE(words.find(word), std::string::npos) << word << " not in " << words;
    EXPECT_TRUE(textElements(output("text", "-paths.svg")).empty());
}

// poppler draws our pdf as we draw the png, and qpdf finds nothing wrong in it.
TEST_F(Gallery, AnotherRendererDrawsOurPdfAlike) {
    if (std::string(PDFTOPPM).empty() || std::string(QPDF).empty())
        GTEST_SKIP() << "pdftoppm or qpdf is not installed";
    for (const char* name : kDrawings) {
        // Exit status 0: no errors and no warnings (3 would be warnings).
        EXPECT_EQ(run(std::string(QPDF) + " --check " + output(name, ".pdf").string()), 0) << name;
        const fs::path theirs = output(name, "-poppler");
        ASSERT_EQ(run(std::string(PDFTOPPM) + " -r 96 -png -singlefile " +
                      output(name, ".pdf").string() + " " + theirs.string()),
                  0)
            << name;
        // poppler moves thin lines onto its pixel grid and draws glyphs its own
        // way (cairo's former pdf of these drawings differed as much).
        const std::string drawing = name;
        const double tolerance = drawing == "lines"  ? 0.09
                                 : drawing == "text" ? 0.03
                                                     : kPixelShareTolerance;
        const double share =
            differingShare(Png(output(name, ".png")), Png(theirs.string() + ".png"));
        EXPECT_LE(share, tolerance) << name << ": " << share * 100 << "% of pixels differ";
    }
}

// Text in the pdf is text: a reader finds it, in the order it was written.
TEST_F(Gallery, PdfTextCanBeSearched) {
    if (std::string(PDFTOTEXT).empty()) GTEST_SKIP() << "pdftotext is not installed";
    auto text = [&](const char* name) {
        const fs::path out = output(name, "-pdf.txt");
        EXPECT_EQ(run(std::string(PDFTOTEXT) + " -enc UTF-8 " + output(name, ".pdf").string() +
                      " " + out.string()),
                  0);
        return slurp(out);
    };
    const std::string drawing = text("text");
    // Words, not lines: a reader joins words of other fonts into lines as it sees fit.
    for (const char* words : {"Sans", "bold", "italic", "Serif, bold italic", "Mono 0123",
                              "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCF\x80", "underline", "strike",
                              "Shadow", "left", "centre", "right"})
        EXPECT_NE(drawing.find(words), std::string::npos) << words << " in:\n" << drawing;
    EXPECT_NE(text("hello").find("Hello, DUV"), std::string::npos);
}

TEST_F(Gallery, PagesHaveThePictureSize) {
    for (const char* name : kDrawings) {
        if (std::string(name) == "hello") continue;  // a letter page, below
        const std::string svg = slurp(output(name, ".svg"));
        EXPECT_NE(svg.find("width=\"288pt\" height=\"216pt\" viewBox=\"0 0 288 216\""),
                  std::string::npos)
            << name;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << name;
        const std::string pdf = slurp(output(name, ".pdf"));
        EXPECT_NE(pdf.find("/MediaBox [ 0 0 288 216 ]"), std::string::npos) << name;
        EXPECT_EQ(pdf.find("/Type /Page "), pdf.rfind("/Type /Page ")) << name << ": one page";
        const Png png(output(name, ".png"));
        EXPECT_EQ(png.width(), 384) << name;
        EXPECT_EQ(png.height(), 288) << name;
    }
    EXPECT_NE(slurp(output("hello", ".pdf")).find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
}

// Known places of the drawings, in points, and the colour each must show.
TEST_F(Gallery, ProbesFindTheFiguresAndFills) {
    struct Probe {
        const char* drawing;
        double x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {"shapes", 48, 39, {255, 0, 0}, "solid rectangle"},
        {"shapes", 20, 150, {255, 192, 128}, "orange at pattern 3, half toward white"},
        {"shapes", 48, 148, {0, 128, 128}, "polygon drawn over it"},
        {"shapes", 240, 39, {230, 230, 255}, "blue at pattern 5, 90% toward white"},
        {"shapes", 144, 140, {0, 255, 0}, "star without an outline"},
        {"shapes", 240, 124, {255, 255, 255}, "the pie's missing quarter"},
        {"shapes", 240, 170, {255, 0, 255}, "the pie"},
        {"shapes", 200, 100, {255, 255, 255}, "background"},
        {"lines", 72, 60, {0, 0, 255}, "wide line"},
        {"lines", 72, 59, {0, 0, 255}, "wide line, a point up"},
        {"lines", 72, 66, {255, 255, 255}, "below the wide line"},
        {"clip", 72, 108, {255, 0, 0}, "inside the clip rectangle"},
        {"clip", 12, 108, {255, 255, 255}, "ellipse left of the clip rectangle"},
        {"clip", 72, 40, {255, 255, 255}, "ellipse above the clip rectangle"},
        {"clip", 216, 108, {0, 255, 0}, "inside the turned clip region"},
        {"clip", 160, 40, {255, 255, 255}, "ellipse outside the turned region"},
        {"text", 280, 8, {255, 255, 0}, "yellow ground"},
        {"bitmaps", 12 + 23.5, 12 + 0.5, {248, 0, 160}, "top right of the gradient"},
    };
    for (const Probe& p : probes) {
        const Png png(output(p.drawing, ".png"));
        ASSERT_TRUE(png.ok()) << p.drawing;
        const Rgb got = png.at(px(p.x), px(p.y));
        EXPECT_TRUE(near(got, p.colour, 8)) << p.drawing << ": " << p.what << " is rgb(" << got.r
                                            << "," << got.g << "," << got.b << ")";
    }
}

// Dashed lines leave gaps; a solid line has none.
TEST_F(Gallery, DashesHaveGapsAndArrowheadsStandOut) {
    const Png png(output("lines", ".png"));
    auto inkAlong = [&](double y) {
        int ink = 0;
        for (int x = px(20); x < px(124); ++x)
            if (!near(png.at(x, px(y)), {255, 255, 255}, 96)) ++ink;
        return ink;
    };
    const int span = px(124) - px(20);
    EXPECT_LT(inkAlong(16), span * 3 / 4);  // 8 on, 6 off
    EXPECT_LT(inkAlong(30), span / 2);      // dots
    EXPECT_EQ(inkAlong(60), span);          // solid
    // An arrowhead is wider than its line: ink above and below the line's middle.
    for (double y : {84.0, 104.0, 124.0}) {
        auto inkAt = [&](double x, double dy) {
            return !near(png.at(px(x), px(y + dy)), {255, 255, 255}, 96);
        };
        EXPECT_TRUE(inkAt(18, 3) || inkAt(18, -3)) << y;
        EXPECT_FALSE(inkAt(72, 3) || inkAt(72, -3)) << y;
    }
}

// A Sun raster image read as its file says: 24-bit raw rows, B, G, R bytes.
struct Raster {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
};

Raster readRaw24(const fs::path& path) {
    const std::string bytes = slurp(path);
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
        return v;
    };
    Raster r;
    if (bytes.size() < 32 || word(0) != 0x59A66A95 || word(12) != 24 || word(20) != 1) return r;
    r.width = static_cast<int>(word(4));
    r.height = static_cast<int>(word(8));
    const size_t rowBytes = (static_cast<size_t>(r.width) * 3 + 1) / 2 * 2;
    const size_t data = 32 + word(28);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const size_t at = data + y * rowBytes + x * 3;
            r.pixels.push_back({static_cast<uint8_t>(bytes.at(at + 2)),
                                static_cast<uint8_t>(bytes.at(at + 1)),
                                static_cast<uint8_t>(bytes.at(at))});
        }
    return r;
}

TEST_F(Gallery, BitmapsAtOneToOneKeepTheirPixels) {
    const Raster gradient = readRaw24(kExamples / "rasters" / "gradient.ras");
    ASSERT_EQ(gradient.width, 32);
    ASSERT_EQ(gradient.height, 32);
    const Png png(output("bitmaps", ".png"));
    ASSERT_TRUE(png.ok());
    int wrong = 0;
    for (int y = 0; y < gradient.height; ++y)
        for (int x = 0; x < gradient.width; ++x) {
            const Rgb want = gradient.pixels[static_cast<size_t>(y * gradient.width + x)];
            const Rgb got = png.at(px(12) + x, px(12) + y);
            if (!near(got, want, 0) && wrong++ < 5)
                ADD_FAILURE() << "gradient (" << x << "," << y << ") is rgb(" << got.r << ","
                              << got.g << "," << got.b << "), not rgb(" << want.r << "," << want.g
                              << "," << want.b << ")";
        }
    EXPECT_EQ(wrong, 0);
    // The checkerboard, one bit a pixel: 0 white, 1 black, 4-pixel squares.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int v = ((x / 4) + (y / 4)) % 2 ? 0 : 255;
            const Rgb got = png.at(px(48) + x, px(12) + y);
            EXPECT_TRUE(near(got, {v, v, v}, 0)) << "checker (" << x << "," << y << ")";
        }
}

}  // namespace

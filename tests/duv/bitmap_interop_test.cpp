// Raster files written by tools no one here wrote (netpbm's pnmtorast,
// ImageMagick's convert), from source images of known pixels, wrapped in
// bitmap records: the rows the driver gets, with the colour table, are the
// source's pixels. Each case is skipped, saying why, when its tool is missing.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "drawing_fixture.h"
#include "raster_bytes.h"

namespace {

using importtest::DrawingFixture;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // top row first
    bool bilevel = false;     // black and white only
};

// Many colours (more than a colour map holds), a few, or black and white.
Image sourceImage(const std::string& kind, int width, int height) {
    Image image{width, height, {}, kind == "bilevel"};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (kind == "many")
                image.pixels.push_back({static_cast<uint8_t>(x * 7 + y),
                                        static_cast<uint8_t>(y * 11),
                                        static_cast<uint8_t>((x * y * 5) & 255)});
            else if (kind == "stripes")  // runs of equal bytes, more colours than a map holds
                image.pixels.push_back(y < 3 ? Rgb{static_cast<uint8_t>(x * 4),
                                                   static_cast<uint8_t>(y * 80),
                                                   static_cast<uint8_t>(200 - x)}
                                             : Rgb{static_cast<uint8_t>(y * 3 + x / 16),
                                                   static_cast<uint8_t>(y * 3 + x / 16),
                                                   static_cast<uint8_t>(y * 3 + x / 16)});
            else if (kind == "few")
                image.pixels.push_back({static_cast<uint8_t>((x % 3) * 100),
                                        static_cast<uint8_t>((y % 4) * 60),
                                        static_cast<uint8_t>(((x + y) % 2) * 255)});
            else
                image.pixels.push_back((x * 3 + y) % 5 < 2 ? Rgb{0, 0, 0} : Rgb{255, 255, 255});
        }
    return image;
}

void writePnm(const Image& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    if (image.bilevel) {
        out << "P4\n" << image.width << " " << image.height << "\n";
        for (int y = 0; y < image.height; ++y) {
            std::vector<uint8_t> row((image.width + 7) / 8, 0);
            for (int x = 0; x < image.width; ++x)
                if (image.pixels[y * image.width + x].r == 0) row[x / 8] |= 0x80 >> (x % 8);
            out.write(reinterpret_cast<const char*>(row.data()),
                      static_cast<std::streamsize>(row.size()));
        }
        return;
    }
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (const Rgb& p : image.pixels)
        out.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool executable(const char* path) {
    struct stat info {};
    return ::stat(path, &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

int32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 |
                                uint32_t{b[at + 2]} << 8 | b[at + 3]);
}

// The pixels the driver got: rows of the cell arrays through the colour
// table, or straight samples (blue, green, red) for true colour.
std::vector<Rgb> drawnPixels(const std::vector<std::string>& calls, int width, int depth) {
    const std::vector<uint8_t> table = importtest::tracedColourTable(calls);
    std::vector<Rgb> pixels;
    for (const std::string& hex : importtest::tracedRows(calls)) {
        std::vector<uint8_t> row;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            row.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        for (int x = 0; x < width; ++x) {
            if (depth == 24 || depth == 32) {
                const uint8_t* p = row.data() + x * (depth / 8) + (depth == 32 ? 1 : 0);
                pixels.push_back({p[2], p[1], p[0]});
                continue;
            }
            const int index = depth == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
            if (!table.empty()) {
                pixels.push_back({table[3 * index], table[3 * index + 1], table[3 * index + 2]});
            } else {
                pixels.push_back(index != 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255});  // 1 is black
            }
        }
    }
    return pixels;
}

struct ToolCase {
    const char* name;
    const char* tool;     // the program that must be there
    const char* command;  // with IN and OUT for the paths
    const char* kind;     // source image
    int width, height;
    int type;  // raster type the tool is expected to write
};

class ForeignRasters : public DrawingFixture, public ::testing::WithParamInterface<ToolCase> {};

std::string substitute(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("IN"), 2, "'" + in + "'");
    command.replace(command.find("OUT"), 3, "'" + out + "'");
    return command;
}

TEST_P(ForeignRasters, ReachTheDriverAsTheSourcePixels) {
    const ToolCase& c = GetParam();
    if (!executable(c.tool))
        GTEST_SKIP() << c.tool << " is not installed (see scripts/install-deps)";
    const Image source = sourceImage(c.kind, c.width, c.height);
    const std::string pnm = path(source.bilevel ? "source.pbm" : "source.ppm");
    const std::string ras = path("image.ras");
    writePnm(source, pnm);
    ASSERT_EQ(std::system(substitute(c.command, pnm, ras).c_str()), 0) << c.command;
    const std::vector<uint8_t> raster = readBytes(ras);
    ASSERT_GE(raster.size(), 32u);
    ASSERT_EQ(be32(raster, 0), static_cast<int32_t>(importtest::kRasterMagic));
    EXPECT_EQ(be32(raster, 20), c.type) << "the tool wrote another layout than expected";
    const int depth = be32(raster, 12);

    ASSERT_EQ(draw(importtest::bitmapRecord(raster)), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(importtest::bandHeights(calls).size(), 1u);
    const std::vector<Rgb> drawn = drawnPixels(calls, c.width, depth);
    ASSERT_EQ(drawn.size(), source.pixels.size());
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_EQ(drawn[i], source.pixels[i]) << "pixel " << i % c.width << "," << i / c.width;
}

TEST_P(ForeignRasters, RasttopnmReadsTheSameFile) {
    // The fixture's own check: netpbm's reader gives the source back too
    // (it drops the last width mod 8 pixels of 1-bit rows, so those are left out).
    const ToolCase& c = GetParam();
    if (!executable(c.tool) || !executable("/usr/bin/rasttopnm"))
        GTEST_SKIP() << "needs " << c.tool << " and /usr/bin/rasttopnm";
    const Image source = sourceImage(c.kind, c.width, c.height);
    if (source.bilevel && c.width % 8 != 0) GTEST_SKIP() << "1-bit rows of partial bytes";
    const std::string pnm = path(source.bilevel ? "source.pbm" : "source.ppm");
    writePnm(source, pnm);
    ASSERT_EQ(std::system(substitute(c.command, pnm, path("image.ras")).c_str()), 0);
    const std::string back = path("back.pnm");
    ASSERT_EQ(std::system(("/usr/bin/rasttopnm '" + path("image.ras") +
                           "' | /usr/bin/pnmtoplainpnm > '" + back + "' 2>/dev/null")
                              .c_str()),
              0);
    std::ifstream in(back);
    std::string magic;
    int w = 0, h = 0, max = 1;
    in >> magic >> w >> h;
    if (magic != "P1") in >> max;
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    for (const Rgb& p : source.pixels) {
        if (magic == "P1") {  // digits need no space between them
            char bit = 0;
            in >> bit;
            ASSERT_EQ(bit == '1', p.r == 0);
        } else if (magic == "P2") {
            int v = 0;
            in >> v;
            ASSERT_EQ(v, p.r);
        } else {
            int r = 0, g = 0, b = 0;
            in >> r >> g >> b;
            ASSERT_EQ(
                (Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)}),
                p);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ForeignRasters,
    ::testing::Values(
        ToolCase{"NetpbmTrueColourStandard", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -standard IN > OUT 2>/dev/null", "many", 37, 23, 1},
        // pnmtorast writes true colour raw even when asked for run-length data
        ToolCase{"NetpbmTrueColourRunLengthAsked", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -rle IN > OUT 2>/dev/null", "stripes", 64, 80, 1},
        ToolCase{"NetpbmMappedOddRows", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -standard IN > OUT 2>/dev/null", "few", 13, 9, 1},
        ToolCase{"NetpbmMappedOddRowsRunLength", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -rle IN > OUT 2>/dev/null", "few", 13, 9, 2},
        // whole bytes of 1-bit pixels: pnmtorast leaves out the last width mod 8
        ToolCase{"NetpbmBilevel", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -standard IN > OUT 2>/dev/null", "bilevel", 16, 5, 1},
        ToolCase{"NetpbmBilevelRunLength", "/usr/bin/pnmtorast",
                 "/usr/bin/pnmtorast -rle IN > OUT 2>/dev/null", "bilevel", 24, 7, 2},
        // true colour in red, green, blue order: raster type 3
        ToolCase{"ImageMagickTrueColour", "/usr/bin/convert", "/usr/bin/convert IN SUN:OUT", "many",
                 37, 23, 3},
        ToolCase{"ImageMagickTrueColourEvenRows", "/usr/bin/convert", "/usr/bin/convert IN SUN:OUT",
                 "many", 40, 3, 3},
        ToolCase{"ImageMagickMapped", "/usr/bin/convert",
                 "/usr/bin/convert IN -type Palette SUN:OUT", "few", 13, 9, 1},
        // black and white becomes true colour too
        ToolCase{"ImageMagickBilevel", "/usr/bin/convert", "/usr/bin/convert IN SUN:OUT", "bilevel",
                 21, 5, 3}),
    [](const auto& info) { return info.param.name; });

}  // namespace

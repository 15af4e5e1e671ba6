// Drawing handlers on their own, without a driver: where the stream stands
// after a bitmap record, how the clip stack grows, and the character table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"
#include "raster_bytes.h"

namespace {

using zel::duv::Import;

// An import over a file of `bytes`, with no driver and no host callback.
class Handlers : public ::testing::Test {
protected:
    void SetUp() override { im.structure = structure.get(); }
    // A stream of 0 means that nothing was opened. An open stream is closed before its file is
    // removed, and the removal does not mind a file that was never written.
    void TearDown() override {
        if (im.stream != 0) zelClose(im.stream);
        std::filesystem::remove(path);
    }

    void open(const std::vector<uint8_t>& bytes) {
        // The temporary output stream ends with this statement, which flushes and closes the file
        // before zelOpen reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        im.attach(zelOpen(path.c_str(), nullptr, ZEL_OPEN_READ));
        ASSERT_NE(im.stream, 0u);
        // The tests rely on numbers being read most significant byte first after this call.
        zelSetDataFormat(im.stream, 1, 0);
    }
    int32_t position() const { return zelSeek(im.stream, 0, ZEL_SEEK_CUR); }

    // Declared before im and therefore destroyed after it, since im keeps a bare pointer to this
    // structure.
    std::unique_ptr<InterpretStructure> structure = std::make_unique<InterpretStructure>();
    Import im;
    std::string path = (std::filesystem::temp_directory_path() /
                        ("duv-handlers-" + std::to_string(::getpid()) + ".bin"))
                           .string();
};

// A bitmap body: box, mirror byte, then the raster bytes.
std::vector<uint8_t> bitmapBody(const importtest::Raster& raster) {
    // Sixteen zero bytes for the box and one for the mirror byte.
    std::vector<uint8_t> body(17, 0);
    const auto bytes = raster.bytes();
    body.insert(body.end(), bytes.begin(), bytes.end());
    return body;
}

TEST_F(Handlers, BitmapWithWrongMagicStandsAtTheRecordsEnd) {
    importtest::Raster raster;
    raster.width = 4;
    raster.height = 2;
    raster.data.assign(8, 0x11);
    raster.magic = 0x12345678;
    std::vector<uint8_t> file = bitmapBody(raster);
    // Taken before the next record's code is appended, so a position equal to length leaves that
    // code as the next byte to read.
    const auto length = static_cast<int32_t>(file.size());
    file.push_back(35);  // the next record's code
    open(file);
    zel::duv::handleBitmap(im, length);
    EXPECT_EQ(im.result(), 14);
    EXPECT_EQ(position(), length);
}

TEST_F(Handlers, BitmapStandsAtTheRecordsEndBeforeAndAfterItsData) {
    importtest::Raster raster;
    raster.width = 4;
    raster.height = 2;
    raster.data.assign(8, 0x11);
    std::vector<uint8_t> file = bitmapBody(raster);
    const auto length = static_cast<int32_t>(file.size());
    // The filler keeps length + 30 inside the file, 10 bytes before its end.
    file.resize(file.size() + 40, 0xAB);
    open(file);
    zel::duv::handleBitmap(im, length + 30);  // a record longer than its image
    EXPECT_EQ(im.result(), 0);
    EXPECT_EQ(position(), length + 30);

    // The same import reads the record again from the start, so only the length passed in differs.
    zelSeek(im.stream, 0, ZEL_SEEK_SET);
    zel::duv::handleBitmap(im, length - 8);  // a length short of the image: back to it
    EXPECT_EQ(position(), length - 8);
}

TEST_F(Handlers, TwentyFiveNestedClipsGrowTheStackTo40) {
    std::vector<uint8_t> file(25 * 16, 0);
    open(file);
    for (int i = 0; i < 25; ++i) zel::duv::handleClipBegin(im, 16);
    EXPECT_EQ(im.result(), 0);
    // The depth is the index of the top entry: 24 after 25 clips, -1 when the stack is empty.
    // Capacity and allocated size are both 40, so an entry takes one byte.
    EXPECT_EQ(im.state.clipDepth, 24);
    EXPECT_EQ(im.state.clipCapacity, 40);
    EXPECT_EQ(GlobalSize(im.state.clipStack.handle()), 40u);
    // Five ends more than there were clips must leave the depth at -1 rather than lower it
    // further.
    for (int i = 0; i < 30; ++i) zel::duv::handleClipEnd(im, 0);
    EXPECT_EQ(im.state.clipDepth, -1);
}

// Coordinates are 16.16 fixed point, so 00 03 00 00 is 3. At 144 units per inch a point is two
// units, and the second point (3, 4) becomes (6, 8). The list is returned together with code 14,
// and the caller has to free it even then.
TEST_F(Handlers, PointListsLargerThanTheInputStopAtItsEnd) {
    // a count of 100 million points, and two points
    open({0x05, 0xF5, 0xE1, 0x00, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0});
    int32_t count = 0;
    ZelHandle handle = 0;
    EXPECT_EQ(ReadPointsT(im.structure, im.stream, &count, &handle, 144.0), 14);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(count, 2);
    // The first allocation is bounded by 4096 points, whatever count the input claims.
    EXPECT_LE(GlobalSize(handle), 4096u * sizeof(DriverPoint));
    const auto* points = static_cast<const DriverPoint*>(GlobalLock(handle));
    EXPECT_EQ(points[1].x, 6.0);
    EXPECT_EQ(points[1].y, 8.0);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

TEST(CharTranslate, MapsControlsAndTheUpperHalf) {
    struct Pair {
        unsigned char from, to;
    } pairs[] = {{0x7F, 0x2D}, {0x80, 0xC4}, {0x8A, 0xE4}, {0xA5, 0x95}, {0xC9, 0x85},
                 {0xD2, 0x93}, {0xDE, 0xA0}, {0xF7, 0x7E}, {0xFD, 0x22}, {0xFF, 0xA0}};
    for (const Pair& p : pairs) {
        // One byte and a terminator, translated in place. The result is read back as unsigned,
        // because a plain char may be negative for the upper half.
        char text[2] = {static_cast<char>(p.from), 0};
        EXPECT_EQ(CharTranslate(text, 1), 0);
        EXPECT_EQ(static_cast<unsigned char>(text[0]), p.to) << std::hex << int{p.from};
    }
    char controls[] = "\x01\x1f ~A";
    CharTranslate(controls, 4);  // the fifth byte is not looked at
    EXPECT_STREQ(controls, "   ~A");
}

TEST(MapFont, NamesAndTheirLimit) {
    DriverFontName font{};
    MapFont(&font, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(font.szName, font.nLength), "[SWISS:HELVETICA]");
    // The same font is filled again, so each call has to replace both the name and its length.
    // Names are compared through nLength, without counting on a terminator.
    MapFont(&font, 3, "Times", "Demi", nullptr);
    EXPECT_EQ(std::string(font.szName, font.nLength), "[Times] Demi ITALIC");
    const std::string family(62, 'f');  // 64 characters with the brackets
    MapFont(&font, 0, family.c_str(), nullptr, nullptr);
    EXPECT_EQ(font.nLength, 64);
    EXPECT_EQ(std::string(font.szName, 64), "[" + family + "]");
    EXPECT_EQ(symbol_or_ding_font(&font), 0);
    // The word is found behind another word, not just at the start of the name.
    MapFont(&font, 0, "Adobe SYMBOL", nullptr, nullptr);
    EXPECT_EQ(symbol_or_ding_font(&font), 1);
}

}  // namespace

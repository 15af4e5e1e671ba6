// Bitmap records through whole imports: colour maps, band sizes, raw and
// run-length rows, runs across bands, corners, and malformed images.
#include "drawing_fixture.h"
#include "raster_bytes.h"

namespace {

using importtest::bandHeights;
using importtest::bitmapRecord;
using importtest::DrawingFixture;
using importtest::fileRowOf;
using importtest::Raster;
using importtest::rowsOf;
using importtest::runLengthEncode;
using importtest::tracedColourTable;
using importtest::tracedRows;

using Bitmap = DrawingFixture;

// Pixel data of file rows whose bytes differ from row to row.
std::vector<uint8_t> patternData(int32_t width, int32_t height, int32_t depth) {
    // fileRowOf gives the length of a row as the file stores it, so the data holds whole rows with
    // their padding. A height of 0 gives an empty vector.
    std::vector<uint8_t> data(static_cast<size_t>(fileRowOf(width, depth)) * height);
    // The i / 13 term keeps rows apart. i * 7 alone repeats every 256 bytes, so rows whose length
    // is a multiple of 256 would be equal and a row sent twice or out of order would go unnoticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return data;
}

// Leaves the magic, type and map at Raster's defaults. Tests change fields on the returned copy
// before bytes() lays out the file.
Raster rawImage(int32_t width, int32_t height, int32_t depth) {
    Raster r;
    r.width = width;
    r.height = height;
    r.depth = depth;
    r.data = patternData(width, height, depth);
    return r;
}

// Keeps the order of the calls. The match must be at position 0, so "CgiCellArray" selects the
// bands and leaves out the "CgiBeginCellArray" line.
std::vector<std::string> linesStarting(const std::vector<std::string>& calls,
                                       const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : calls)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// The file stores the map as three planes, all reds, then all greens, then all blues, while the
// driver takes one triple per colour. Entry 10 is spread over bytes 10, 266 and 522 of the map and
// must arrive as 10, 245, 5.
TEST_F(Bitmap, EightBitsWithAFullMapInOneBand) {
    Raster r = rawImage(100, 50, 8);
    std::vector<uint8_t> expected;
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 256; ++i)
            r.map.push_back(static_cast<uint8_t>(plane == 0 ? i : plane == 1 ? 255 - i : i / 2));
    for (int i = 0; i < 256; ++i)
        expected.insert(expected.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                         static_cast<uint8_t>(i / 2)});
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(tracedColourTable(calls), expected);
    EXPECT_EQ(count("CgiColourTable {0,0} 256 "), 1u);
    // Coordinates reach the driver doubled: a box of 72 by 36 gives the corner (144,72).
    EXPECT_CALLS(
        linesStarting(calls, "CgiBeginCellArray"),
        {"CgiBeginCellArray [(0,0) (144,72) (144,0)] [{100,0} {50,0}] {-8,0} 0 1 {3,0} 0"});
    EXPECT_EQ(bandHeights(calls), std::vector<int>{50});
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 100, 8));
    EXPECT_EQ(calls.back(), "CgiEndCellArray");
}

// With no map the driver gets two colours in place of a table: white for 0 bits, black for 1 bits.
// Both must be set before the cell array begins, so the first three calls are compared in order.
TEST_F(Bitmap, OneBitWithoutMapUsesWhiteAndBlack) {
    const Raster r = rawImage(10, 3, 1);
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_CALLS(
        std::vector<std::string>(calls.begin(), calls.begin() + 3),
        (std::vector<std::string>{
            "CgiFillColour rgb(255,255,255)", "CgiAuxiliaryColour rgb(0,0,0)",
            "CgiBeginCellArray [(0,0) (144,72) (144,0)] [{10,0} {3,0}] {-32768,0} 0 1 {3,0} 0"}));
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 10, 1));  // 2 of every 2 bytes
    EXPECT_EQ(count("CgiColourTable"), 0u);
}

// A row takes 2000 * 3 = 6000 bytes, so five rows make 30000 bytes and 12 rows split into 5, 5 and
// 2.
TEST_F(Bitmap, WideTrueColourGoesInBandsOfFiveRows) {
    const Raster r = rawImage(2000, 12, 24);
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(bandHeights(calls), (std::vector<int>{5, 5, 2}));
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 2000, 24));
    // rows of 6 units: each band starts where the one before ended
    const auto bands = linesStarting(calls, "CgiCellArray");
    // Stops here if a band is missing, since bands[1] and bands[2] are read next.
    ASSERT_EQ(bands.size(), 3u);
    // The line is cut before the " {-24" field, which leaves the corners and the size in cells and
    // keeps the long row data out of the comparison. Band two covers rows 5 to 9, so it runs from
    // 5 * 6 = 30 to 10 * 6 = 60.
    EXPECT_TRUE(importtest::sameLine(bands[1].substr(0, bands[1].find(" {-24")),
                                     "CgiCellArray [(0,30) (144,60) (144,30)] [{2000,0} {5,0}]"))
        << bands[1].substr(0, 80);
    EXPECT_TRUE(importtest::sameLine(bands[2].substr(0, bands[2].find(" {-24")),
                                     "CgiCellArray [(0,60) (144,72) (144,60)] [{2000,0} {2,0}]"))
        << bands[2].substr(0, 80);
}

// One row here is longer than any band the other tests expect, so a row count found by dividing
// the band size by the row size would be 0. At least one row must go in each band, or the image
// would never advance.
TEST_F(Bitmap, RowLongerThanABandStillMakesBandsOfOneRow) {
    const Raster r = rawImage(11000, 2, 24);  // 33000 bytes a row
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(bandHeights(calls), (std::vector<int>{1, 1}));
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 11000, 24));
}

// 0x80 starts a unit: followed by 0 it stands for one literal 0x80, followed by n and a value it
// stands for n + 1 copies. The data decodes to 80 41 42 42 42 43, so the run of 0x42 begins in the
// second row and ends in the third.
TEST_F(Bitmap, RunLengthUnits) {
    Raster r;
    r.width = 2;
    r.height = 3;
    r.type = 2;
    // one escaped 0x80, a literal, a run of three, a literal
    r.data = {0x80, 0x00, 0x41, 0x80, 0x02, 0x42, 0x43};
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_EQ(tracedRows(bodyCalls()), (std::vector<std::string>{"8041", "4242", "4243"}));

    // Drops the first image's calls so that the next check sees the rows of the second image
    // alone.
    log.clear();
    // The largest count, 0xFF, gives 256 bytes, which fill 128 rows of 2 bytes from a single run.
    r.height = 128;
    r.data = {0x80, 0xFF, 0x00};  // 256 zero bytes
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_EQ(tracedRows(bodyCalls()), std::vector<std::string>(128, "0000"));
}

// Runs of 256 equal bytes, each value different from the last.
std::vector<uint8_t> runsOf256(size_t size) {
    std::vector<uint8_t> data(size);
    // Values go 1, 38, 75 and so on. Neighbouring runs differ, so the encoder cannot join them and
    // a byte put in the wrong run shows.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i / 256 * 37 + 1);
    return data;
}

// bands lists the rows expected in each band, in order, and adds up to height: 161 + 161 + 78 =
// 400.
struct RunCase {
    const char* name;
    int32_t width, height, depth;
    std::vector<int> bands;
};

// What is left of a run at the end of a band has to carry over to the next one. With 151 pixels a
// file row is 152 bytes, so the first band of 212 rows ends at byte 32224, inside the run from
// 32000 to 32256, and 32 bytes belong to the next band.
class RunsAcrossBands : public DrawingFixture, public ::testing::WithParamInterface<RunCase> {};

// A run that reaches past a band's last row, by one row or by many, puts
// every byte in its row.
TEST_P(RunsAcrossBands, PutEveryByteInItsRow) {
    const RunCase& c = GetParam();
    Raster r;
    r.width = c.width;
    r.height = c.height;
    r.depth = c.depth;
    r.type = 2;
    const std::vector<uint8_t> decoded =
        runsOf256(static_cast<size_t>(fileRowOf(c.width, c.depth)) * c.height);
    r.data = runLengthEncode(decoded);
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(bandHeights(calls), c.bands);
    // The expected rows come from the bytes before encoding, so a decoder that loses or repeats
    // part of a run shifts the rows after it and fails here.
    EXPECT_EQ(tracedRows(calls), rowsOf(decoded, c.width, c.depth));
}

INSTANTIATE_TEST_SUITE_P(
    Bitmap, RunsAcrossBands,
    ::testing::Values(
        // rows of 200: a run ends up to 56 bytes into the second row past a band
        RunCase{"EightBitRowsOf200", 200, 400, 8, {161, 161, 78}},
        // rows of 2 bytes: one run covers 128 rows
        RunCase{"OneBitRowsOf2", 10, 17000, 1, {8064, 8064, 872}},
        // odd rows: the pad byte of each row is part of the data
        RunCase{"OddRowsOf151", 151, 500, 8, {212, 212, 76}},
        RunCase{"TrueColour2000", 2000, 11, 24, {5, 5, 1}}),
    [](const auto& info) { return info.param.name; });

// Ten bytes give planes of 10 / 3 = 3 entries and one byte over. That byte must still be read
// past, or the first row would start with 0xEE. The pixel values go through as they are, even
// those above the last map entry.
TEST_F(Bitmap, ShortMapSkipsTheTenthByte) {
    Raster r = rawImage(4, 2, 8);
    r.map = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE};
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    EXPECT_EQ(tracedColourTable(calls), (std::vector<uint8_t>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 4, 8));
}

// Each plane has 512 entries, but the table takes 256. The other 256 must be skipped plane by
// plane: if they were not, 0xEE would turn up in the green and blue columns or in the rows.
TEST_F(Bitmap, LongMapLoadsTheFirst256OfEachPlane) {
    Raster r = rawImage(4, 2, 8);
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 512; ++i)
            r.map.push_back(static_cast<uint8_t>(i < 256 ? plane * 10 + i % 7 : 0xEE));
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    const auto calls = bodyCalls();
    const std::vector<uint8_t> table = tracedColourTable(calls);
    // The loop below reads up to table[767], so a shorter table has to stop the test here.
    ASSERT_EQ(table.size(), 768u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(table[3 * i], i % 7);
        EXPECT_EQ(table[3 * i + 1], 10 + i % 7);
        EXPECT_EQ(table[3 * i + 2], 20 + i % 7);
    }
    EXPECT_EQ(tracedRows(calls), rowsOf(r.data, 4, 8));
}

// Mirroring and rotation change the three corners and leave the rows alone. The final argument 1
// swaps the x values 0 and 144 in each corner.
TEST_F(Bitmap, MirrorAndRotationMoveTheCorners) {
    const Raster r = rawImage(4, 2, 8);
    ASSERT_EQ(draw(bitmapRecord(r.bytes(), "0 0 72 36", 1)), 0);
    EXPECT_CALLS(linesStarting(bodyCalls(), "CgiBeginCellArray"),
                 {"CgiBeginCellArray [(144,0) (0,72) (0,0)] [{4,0} {2,0}] {-8,0} 0 1 {3,0} 0"});

    log.clear();
    // The rotation comes before the record because it applies to what follows it. A corner at (dx,
    // dy) from the centre moves to (-dy, dx): (0,0) is at (-72,-36), which becomes (36,-72),
    // giving (108,-36).
    ASSERT_EQ(draw("Rotation 90\n" + bitmapRecord(r.bytes())), 0);
    // turned about (72, 36), the centre of the three corners
    EXPECT_CALLS(
        linesStarting(bodyCalls(), "CgiBeginCellArray"),
        {"CgiBeginCellArray [(108,-36) (36,108) (108,108)] [{4,0} {2,0}] {-8,0} 0 1 {3,0} 0"});
}

// Type 3 stores red first and the driver wants blue first, so 1 2 3 arrives as 03 02 01. The tenth
// byte pads the 9-byte row to an even length and is not sent.
TEST_F(Bitmap, RgbSamplesReachTheDriverInStandardOrder) {
    Raster r;
    r.width = 3;
    r.height = 1;
    r.depth = 24;
    r.type = 3;
    r.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_EQ(tracedRows(bodyCalls()), std::vector<std::string>{"030201060504090807"});

    log.clear();
    r.type = 0;  // old raw layout: as it stands
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_EQ(tracedRows(bodyCalls()), std::vector<std::string>{"010203040506070809"});

    log.clear();
    // Only the three samples after the pad byte are reversed. The pad byte keeps its place, so 0 1
    // 2 3 becomes 00 03 02 01.
    r.depth = 32;  // pad byte first
    r.width = 2;
    r.type = 3;
    r.data = {0, 1, 2, 3, 0, 4, 5, 6};
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_EQ(tracedRows(bodyCalls()), std::vector<std::string>{"0003020100060504"});
}

// A height of 0 is a valid image: the cell array is opened and closed with no band between. A
// width of 0 is treated differently and draws nothing, as the next test shows.
TEST_F(Bitmap, NoRowsBeginsAndEndsTheCellArray) {
    Raster r = rawImage(4, 0, 8);
    ASSERT_EQ(draw(bitmapRecord(r.bytes())), 0);
    EXPECT_CALLS(bodyCalls(),
                 (std::vector<std::string>{
                     "CgiBeginCellArray [(0,0) (144,72) (144,0)] [{4,0} {0,0}] {-8,0} 0 1 {3,0} 0",
                     "CgiEndCellArray"}));
}

// Such an image is no error: draw returns 0 and the record is passed over. 40000 fits the 32-bit
// header field but not a signed 16-bit number, and the last case has a row size in bits that
// overflows 32 bits.
TEST_F(Bitmap, ImagesTheDriverCannotBeToldOfDrawNothing) {
    for (const auto& [width, height, depth] :
         {std::tuple{0, 2, 8}, std::tuple{4, 2, 0}, std::tuple{40000, 1, 1},
          std::tuple{4, 40000, 1}, std::tuple{-4, 2, 8}, std::tuple{4, -2, 8},
          std::tuple{0x7fffffff, 1, 0x7fffffff}}) {
        log.clear();
        Raster r;
        r.width = width;
        r.height = height;
        r.depth = depth;
        r.data = {1, 2, 3, 4};
        EXPECT_EQ(draw(bitmapRecord(r.bytes()) + "LineWidth 1\n"), 0) << width << "x" << height;
        EXPECT_EQ(count("CgiBeginCellArray"), 0u);
        EXPECT_EQ(count("CgiLineWidth 2"), 1u);  // the next record is read where it starts
    }
}

// The next record is found from the record's own length, not from where the image ends. If the 20
// extra bytes were left unread, they would be taken for the start of the LineWidth record.
TEST_F(Bitmap, RecordLongerThanTheImageIsPassedOver) {
    std::vector<uint8_t> bytes = rawImage(4, 2, 8).bytes();
    bytes.insert(bytes.end(), 20, 0xAB);
    ASSERT_EQ(draw(bitmapRecord(bytes) + "LineWidth 1\n"), 0);
    EXPECT_EQ(bandHeights(bodyCalls()), std::vector<int>{2});
    EXPECT_EQ(count("CgiLineWidth 2"), 1u);
}

// calls holds the first body calls expected. An empty list leaves them unchecked, and the counts
// in the test still apply.
struct BrokenImage {
    const char* name;
    Raster raster;
    size_t keep;  // bytes of the raster the record holds (all when 0)
    std::vector<std::string> calls;
};

Raster withMagic(Raster r, uint32_t magic) {
    r.magic = magic;
    return r;
}
// length is what the header states and may disagree with the bytes in map. That is how a map is
// made to promise more than the record holds.
Raster withMap(Raster r, std::vector<uint8_t> map, int32_t length = -1) {
    r.map = std::move(map);
    r.mapLength = length;
    return r;
}

class BrokenImages : public DrawingFixture, public ::testing::WithParamInterface<BrokenImage> {};

TEST_P(BrokenImages, EndWith14AndAnEndedCellArray) {
    const BrokenImage& c = GetParam();
    std::vector<uint8_t> bytes = c.raster.bytes();
    if (c.keep != 0) bytes.resize(c.keep);
    // The fixed part of the record, built by hand so that the image after it can be cut short:
    // big-endian values with 72 and 36 in their upper 16 bits, then a single zero byte.
    std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 36, 0, 0, 0};
    body.insert(body.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(drawShort("Bitmap", importtest::hexOf(body)), 14);
    EXPECT_EQ(errorsReported(), std::vector<int32_t>{14});
    const auto calls = bodyCalls();
    // min keeps the range inside calls when fewer were made than expected; the comparison then
    // fails instead of reading past the end.
    EXPECT_CALLS(std::vector<std::string>(calls.begin(),
                                          calls.begin() + std::min(calls.size(), c.calls.size())),
                 c.calls);
    // A failure after the cell array has begun must still end it, and the picture has to be closed
    // once as well.
    EXPECT_EQ(count("CgiBeginCellArray"), count("CgiEndCellArray"));
    EXPECT_EQ(count("CgiEndPicture"), 1u);
}

// Shared by the cases that fail after the header is accepted. The cell array begins before the map
// is read, so a bad map shows as a begin and an end with no colour table between. A stated length
// of 300 means planes of 100, while 6 map bytes and 8 pixel bytes follow.
const std::string kBegin4x2 =
    "CgiBeginCellArray [(0,0) (144,72) (144,0)] [{4,0} {2,0}] {-8,0} 0 1 {3,0} 0";

INSTANTIATE_TEST_SUITE_P(
    Bitmap, BrokenImages,
    ::testing::Values(BrokenImage{"ShortHeader", rawImage(4, 2, 8), 20, {}},
                      BrokenImage{"WrongMagic", withMagic(rawImage(4, 2, 8), 0x59A66A96), 0, {}},
                      BrokenImage{"ShortMapPlane",
                                  withMap(rawImage(4, 2, 8), {1, 2, 3, 4, 5, 6}, 300),
                                  0,
                                  {kBegin4x2, "CgiEndCellArray"}},
                      BrokenImage{"NegativeMapLength",
                                  withMap(rawImage(4, 2, 8), {}, -3),
                                  0,
                                  {kBegin4x2, "CgiEndCellArray"}},
                      BrokenImage{
                          "ShortRows", rawImage(4, 2, 8), 32 + 2, {kBegin4x2, "CgiEndCellArray"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Bitmap, ShortRunLengthDataKeepsTheBandsRead) {
    Raster r;
    r.width = 10;
    r.height = 9000;  // two bands of 8064 and 936 rows
    r.depth = 1;
    r.type = 2;
    // The data fills the first band, 8064 * 2 = 16128 bytes or 63 whole runs, and leaves 100 bytes
    // for a second band that needs 936 * 2 = 1872. The first band has been sent by then and stays;
    // the incomplete one is not sent.
    r.data = runLengthEncode(runsOf256(static_cast<size_t>(fileRowOf(10, 1)) * 8064 + 100));
    std::vector<uint8_t> body = {0, 0, 0, 0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 36, 0, 0, 0};
    const auto bytes = r.bytes();
    body.insert(body.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(drawShort("Bitmap", importtest::hexOf(body)), 14);
    EXPECT_EQ(bandHeights(bodyCalls()), std::vector<int>{8064});
    EXPECT_EQ(count("CgiEndCellArray"), 1u);
}

}  // namespace

// The DUV text form: fixed values, byte-exact round trips, and what a
// malformed file or text is told.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "duvtext/duv_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the duvtext library, which lists the bytes of a DUV file as text and assembles such text
// into bytes. Most tests start from text, because assemble can also build broken files through raw
// bodies, loose bytes and forced lengths; dumpDuv is then checked for its listing and its errors.
// The two directions treat trouble differently: a dump still gives a listing next to its errors,
// while a failed assembly gives an error and no bytes.
Bytes assemble(const std::string& text) {
    duvtext::AssembleResult r = duvtext::assembleDuv(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.bytes;
}

// Dumping any bytes and assembling the listing gives the same bytes back.
void expectRoundTrip(const Bytes& file) {
    // The dump's errors are not looked at, since damaged files are expected to have some. What
    // counts is that the listing still holds every byte.
    const duvtext::DumpResult dump = duvtext::dumpDuv(file);
    const duvtext::AssembleResult back = duvtext::assembleDuv(dump.listing);
    ASSERT_TRUE(back.ok()) << back.error << "\n" << dump.listing;
    EXPECT_EQ(back.bytes, file) << dump.listing;
}

// A raw string literal, so escapes such as \xe9 reach the assembler as written instead of being
// turned into bytes by the compiler. The values include negative and fractional numbers, a
// Polyline without points and two records given by code alone.
const char* const kDrawing = R"(header "<DIREVAZODUD>"
Version 0
PictureSize 0 0 612 792
ColourDefCmyk "Navy" 100 80 0 20
ColourDefRgb "Orange" 100 50 0
ColourDefCmykAlt "Teal" "spot" 90 0 40 10
Resolution 300
DashPattern 8 6 2.5
ArrowStyle 30 50 1 0 17 12
Rotation -12.25
PenPattern 7
FillPattern 12
LineWidth 0.5
CurrentColour "Orange"
DashMode 1
LineEndB 2
LineEndA 0
CurveMode 1
Font 3 "Times" "extra one" "extra two"
TextSize 12
TextStyle -3
TextColour "Navy"
FontWeightName "Demi"
FontStyleName "Oblique"
Ellipse 10 20 30 40
Polygon (0, 0) (100, 0) (50, 86.6)
Polyline
Rectangle 1 2 3 4
RoundRect 5 10 10 200 100
Arc 0 0 100 50 90 -45
Bitmap 0 0 72 72 1 <59a66a950000000100000001000000010000000200000001000000000000000080>
TextBegin 72 144 2
TextRun "Caf\xe9 \"quoted\"\tand\\slash"
TextEnd
ClipBegin 0 0 10 10
ClipEnd
record 200 raw <000102>
record 0
End
)";

TEST(FixedValues, FormatAndParseAreInverse) {
    // The upper 16 bits are a signed whole part and the lower 16 count 65535ths. The list takes
    // the extremes and the values around a whole number. For example, -1 is all ones, which reads
    // as -1 + 65535/65535 = 0, the same as raw 0, so plain decimal text could not bring it back.
    const int32_t values[] = {0,
                              1 << 16,
                              -(1 << 16),
                              0x8000,
                              0x00018000,
                              -0x8000,
                              0x7FFF0001,
                              static_cast<int32_t>(0x80000000),
                              0x00000001,
                              0x0000FFFE,
                              0x0001FFFF,
                              -1,
                              12 * 65536 + 12345};
    for (int32_t raw : values) {
        const std::string text = duvtext::formatFixed(raw);
        int32_t back = 0;
        ASSERT_TRUE(duvtext::parseFixed(text, &back)) << text;
        EXPECT_EQ(back, raw) << text;
    }
}

TEST(FixedValues, FractionCountsIn65535ths) {
    EXPECT_EQ(duvtext::formatFixed(612 << 16), "612");
    // 0.5 * 65535 is 32767.5, which is stored as 32768, or 0x8000.
    EXPECT_EQ(duvtext::formatFixed(0x00008000), "0.5");
    EXPECT_EQ(duvtext::fixedValue(0x0000FFFF), 1.0);
    // the next integer reads the same: only the raw form tells them apart
    EXPECT_EQ(duvtext::formatFixed(0x0000FFFF), "$0000FFFF");
    int32_t raw = 0;
    ASSERT_TRUE(duvtext::parseFixed("1", &raw));
    EXPECT_EQ(raw, 0x00010000);
    ASSERT_TRUE(duvtext::parseFixed("-1.5", &raw));
    // The fraction is always added to the whole part, so a negative number is stored with the next
    // lower integer: -1.5 has -2 above and a positive half below.
    EXPECT_EQ(raw >> 16, -2);  // -2 + 0.5000076
    // The whole part ends at 32767. The next two texts fail for a trailing letter and for a raw
    // form shorter than the eight digits formatFixed writes.
    EXPECT_FALSE(duvtext::parseFixed("32768", &raw));
    EXPECT_FALSE(duvtext::parseFixed("1.5x", &raw));
    EXPECT_FALSE(duvtext::parseFixed("$123", &raw));
}

TEST(TextForm, EveryRecordKindAssemblesAndRoundTrips) {
    const Bytes file = assemble(kDrawing);
    ASSERT_FALSE(file.empty());
    const duvtext::DumpResult dump = duvtext::dumpDuv(file);
    EXPECT_TRUE(dump.errors.empty()) << dump.listing;
    // The listing names records and decodes fields rather than falling back to raw.
    EXPECT_NE(dump.listing.find("Polygon (0, 0) (100, 0) (50, 86.6)"), std::string::npos);
    EXPECT_NE(dump.listing.find("Font 3 \"Times\" \"extra one\" \"extra two\""), std::string::npos);
    EXPECT_NE(dump.listing.find("TextRun \"Caf\\xe9 \\\"quoted\\\"\\tand\\\\slash\""),
              std::string::npos);
    // record 200 is the one record without fields of its own
    EXPECT_EQ(dump.listing.find(" raw"), dump.listing.find("record 200 raw") + 10);
    // The check before this one puts the first " raw" right after the 10 characters of "record
    // 200"; searching on from there must find no second.
    EXPECT_EQ(dump.listing.find(" raw", dump.listing.find(" raw") + 1), std::string::npos);
    expectRoundTrip(file);
}

TEST(TextForm, ExactBytesOfARecord) {
    const Bytes file =
        assemble("header \"<DIREVAZODUD>\"\nPolyline (1, 2)\nrecord 7 raw <aa> length=-1\n");
    // After the 13 header characters each record is a code byte, a four-byte length and the body,
    // highest byte first. Polyline's 12 bytes are the point count 1 and the fixed values 1 and 2.
    // For record 7, length=-1 changes just the length field, and the single body byte AA still
    // follows.
    const Bytes expected = {'<', 'D', 'I', 'R', 'E', 'V', 'A', 'Z',  'O',  'D',  'U',  'D',
                            '>', 130, 0,   0,   0,   12,  0,   0,    0,    1,    0,    1,
                            0,   0,   0,   2,   0,   0,   7,   0xFF, 0xFF, 0xFF, 0xFF, 0xAA};
    EXPECT_EQ(file, expected);
}

// Every prefix of a drawing, and damaged copies of it, still round-trip:
// framing failures fall back to raw records and loose bytes.
TEST(TextForm, TruncatedAndDamagedFilesRoundTrip) {
    const Bytes file = assemble(kDrawing);
    // The range takes in both the empty file and the whole one.
    for (size_t n = 0; n <= file.size(); ++n)
        expectRoundTrip(Bytes(file.begin(), file.begin() + n));
    // The fixed seed gives the same damaged files on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int i = 0; i < 300; ++i) {
        // Damage starts from the intact drawing each time and does not add up; at most three bytes
        // differ.
        Bytes damaged = file;
        for (int k = 0; k < 3; ++k)
            damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
        expectRoundTrip(damaged);
    }
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The error is a piece of the first message expected.
struct MalformedCase {
    const char* name;
    const char* text;
    const char* error;
};

class MalformedFiles : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFiles, SayWhereAndWhy) {
    // The text itself is valid and must assemble; it is the file built from it that is malformed.
    const duvtext::DumpResult dump = duvtext::dumpDuv(assemble(GetParam().text));
    ASSERT_FALSE(dump.errors.empty()) << dump.listing;
    EXPECT_NE(dump.errors[0].find(GetParam().error), std::string::npos) << dump.errors[0];
    EXPECT_NE(dump.listing.find("# error: "), std::string::npos);
}

// Offsets follow from the record sizes. The header has 13 bytes and Version 0 takes 6, so "short"
// ends at 19, one below the minimum. PictureSize takes 5 + 16 = 21, which puts the record of
// "negative" at 13 + 6 + 21 = 40. In "lateGt" the bracket comes after the first 20 bytes, and
// "cut" leaves two of the five bytes that a code and length need.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedFiles,
    ::testing::Values(
        MalformedCase{"short", "header \"<DIREVAZODUD>\"\nVersion 0\n",
                      "shorter than the 20 bytes"},
        MalformedCase{"nogt", "header \"DIREVAZODUD........!\"\n", "no \">\""},
        MalformedCase{"lateGt", "header \"<DIREVAZODUD.........>\"\n", "no \">\""},
        MalformedCase{"noName", "header \"<NOTOURS>\"\nVersion 0\nPictureSize 0 0 1 1\nEnd\n",
                      "does not name"},
        MalformedCase{"negative",
                      "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 1 1\n"
                      "record 200 length=-4\nEnd\n",
                      "offset 40: record 200 has a negative length"},
        MalformedCase{"noEnd", "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 1 1\n",
                      "ends without an End record"},
        MalformedCase{"badVersion",
                      "header \"<DIREVAZODUD>\"\nVersion raw <0000>\nPictureSize 0 0 1 1\nEnd\n",
                      "not a Version record"},
        MalformedCase{"badPicture",
                      "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 1 1 length=20\nEnd\n",
                      "not a PictureSize record of length 16"},
        MalformedCase{"cut",
                      "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 1 1\nbytes <8000>\n",
                      "inside a record's code and length"}),
    [](const auto& info) { return info.param.name; });

TEST(TextForm, HeaderNameInAnyCaseWithTextAround) {
    // Version 7 passes, so "not a Version record" in the table above concerns the record's form
    // and not its number.
    const duvtext::DumpResult dump = duvtext::dumpDuv(
        assemble("header \"x<direvazodud>\"\nVersion 7\nPictureSize 0 0 1 1\nEnd\n"));
    EXPECT_TRUE(dump.errors.empty()) << dump.listing;
    EXPECT_NE(dump.listing.find("Version 7"), std::string::npos);
}

TEST(TextForm, BodyThatDoesNotHoldItsFieldsIsListedRaw) {
    // a colour record whose length is larger than its content
    const Bytes file = assemble(
        "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 1 1\n"
        "CurrentColour raw <0003526564ffff>\nEnd\n");
    const duvtext::DumpResult dump = duvtext::dumpDuv(file);
    // The record's own length is sound and the next record is found, so this is a note in the
    // listing and not an error.
    EXPECT_TRUE(dump.errors.empty());
    EXPECT_NE(dump.listing.find("CurrentColour raw <0003526564ffff>"), std::string::npos);
    EXPECT_NE(dump.listing.find("does not hold CurrentColour's fields exactly"), std::string::npos);
}

struct BadText {
    const char* text;
    const char* error;
};

class BadTexts : public ::testing::TestWithParam<BadText> {};

TEST_P(BadTexts, NameTheLine) {
    const duvtext::AssembleResult r = duvtext::assembleDuv(GetParam().text);
    EXPECT_FALSE(r.ok());
    // The expected text must begin the message, so the line number, counted from 1, is checked
    // too.
    EXPECT_EQ(r.error.rfind(GetParam().error, 0), 0u) << r.error;
    // Nothing is handed back even when earlier lines were good, as with the Version line of the
    // first row.
    EXPECT_TRUE(r.bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadTexts,
    ::testing::Values(BadText{"Version 0\nNoSuchRecord 1\n", "line 2: unknown record NoSuchRecord"},
                      BadText{"LineWidth abc\n", "line 1: bad fixed value abc"},
                      BadText{"LineWidth 1 2\n", "line 1: too many fields"},
                      BadText{"Font 1 \"Times\"\n", "line 1: flag 1 needs 2 strings"},
                      BadText{"TextRun \"open\n", "line 1: a string is not closed"},
                      BadText{"bytes <abc>\n", "line 1: a blob has an odd number"},
                      BadText{"PenPattern 256\n", "line 1: bad byte 256"},
                      BadText{"record 300\n", "line 1: record takes a code"},
                      BadText{"Rectangle 1 2 3 4 size=3\n", "line 1: only length=N"},
                      BadText{"Polyline (1 2\n", "line 1: a point is written"},
                      BadText{"Bitmap 0 0 1 1 0 @\"no/such/file\"\n", "line 1: cannot read"}));

}  // namespace

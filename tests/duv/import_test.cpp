// Whole imports through "ImportFile": the order of driver and host calls, the
// failure table with its clean-up, the three input forms and the attribute
// records.
#include <unistd.h>

#include <cstring>

#include "import_fixture.h"

namespace {

using importtest::assemble;
using importtest::ImportFixture;
using importtest::kMinimal;

using Import = ImportFixture;

// Compares the whole log, not chosen lines, so one added, lost or moved driver or status call
// fails the test. The extent follows from 144 units to the inch: 612 points * 144 / 72 = 1224 and
// 792 * 144 / 72 = 1584, and the viewport scale is 25.4 / 144 = 0.17638..., the millimetres in one
// unit.
TEST_F(Import, MinimalFileCallsDriverAndHostInOrder) {
    // The null second string is passed on purpose: the driver must see it as an empty string, with
    // the third still in third place.
    host.setHostStrings("one", nullptr, "three");
    ASSERT_EQ(importText(std::string(kMinimal) + "End\n"), 0);
    const std::vector<std::string> expected = {
        "C_OpenCGI 0",
        "C_GetGDSFAddr",
        "CgiSetHostStrings \"one\" \"\" \"three\"",
        "status 0 -1 25 75 0 null -> 0",
        "CgiOpenDevice \"" + path("out") + "\" \"null\" 0 0 status -> 0",
        "CgiInquireError 1 0 -> 0",
        "CgiActivateDevice \"" + path("out") + "\"",
        "CgiInquireError 1 0 -> 0",
        "status 0 -3 0 0 0 null -> 0",
        "status 0 0 100 0 0 null -> 0",
        "CgiModeSelect65 1",
        "CgiModeSelect29 1",
        "CgiBeginPicture \"PICTURE TITLE HERE\"",
        "CgiInquireError 1 0 -> 0",
        "CgiBackgroundColour rgb(255,255,255)",
        "CgiVdcExtent rect(0,1584,1224,0)",
        "CgiViewportSpecMode 1 0.17638888888888887",
        "CgiDeviceViewport rect(0,1584,1224,0)",
        "CgiModeSelect53 1",
        "CgiBeginPictureBody",
        "CgiInquireError 1 0 -> 0",
        "CgiEdgeVisibility 1",
        "status 0 -4 0 0 0 null -> 0",
        "CgiTransparency 0",
        "CgiAuxiliaryColour rgb(255,255,255)",
        "status 0 0 100 0 0 null -> 0",
        "CgiInquireError 1 0 -> 0",
        "CgiEndPicture",
        "CgiDeactivateDevice",
        "CgiInquireError 1 0 -> 0",
        "CgiCloseDevice -> 0",
        "CgiCloseDriver -> 0",
        "UnLoadGDSF -> 0",
    };
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(host.structure()->lpDriver, nullptr);
    // Matches the 100 carried by the last progress status in the log above.
    EXPECT_EQ(host.structure()->nPercentDone, 100);
}

// The input does not exist, so the import ends with 7, but the strings and the progress range must
// already be in the structure by then.
TEST_F(Import, DeviceStringsCrossAndAreCutToTheirFields) {
    // 200 characters of file name alone exceed the 143 that the field holds, whatever the length
    // of the temporary directory's path.
    const std::string longPath = path(std::string(200, 'p'));
    // importFile is called directly here to pass "first" as the device argument, so the test sets
    // up the driver log that importPath would otherwise provide.
    duvhost::DriverCallLog driverLog(log);
    EXPECT_EQ(host.importFile(*filter_, "null", "first", longPath.c_str()), 7);
    const InterpretStructure* s = host.structure();
    EXPECT_STREQ(s->szDeviceArg2, "null");
    EXPECT_STREQ(s->szDeviceArg1, "first");
    // An overlong path is cut to its first 143 characters and still terminated; strlen would not
    // stop at 143 otherwise.
    EXPECT_EQ(std::strlen(s->szFileName), 143u);
    EXPECT_EQ(std::string(s->szFileName), longPath.substr(0, 143));
    EXPECT_EQ(s->nProgressFrom, 25);
    EXPECT_EQ(s->nProgressTo, 75);
}

TEST_F(Import, PictureSizeAndResolutionMakeTheExtent) {
    // 1.5 points wide: the fraction 0x8000 counts in 65535ths
    ASSERT_EQ(importText(std::string("header \"<DIREVAZODUD>\"\nVersion 0\n"
                                     "PictureSize 0 0 $00018000 792\nEnd\n")),
              0);
    // 1 + 32768/65535 is 1.5000076..., and two units to the point make that 3.0000152.... A
    // divisor of 65536 would give exactly 3, so the long fraction is what tells the two apart.
    EXPECT_EQ(count("CgiVdcExtent rect(0,1584,3.0000152590218967,0)"), 1u);

    // The log keeps growing over the imports of one test; without clearing it, the counts below
    // would include lines of the earlier imports.
    log.clear();
    ASSERT_EQ(importText(std::string(kMinimal) + "Resolution 300\nEnd\n"), 0);
    // 612 * 300 / 72 = 2550 and 792 * 300 / 72 = 3300.
    EXPECT_EQ(count("CgiVdcExtent rect(0,3300,2550,0)"), 1u);
    // 25.4 / 300, the millimetres in one unit at the new resolution.
    EXPECT_EQ(count("CgiViewportSpecMode 1 0.084666666666666668"), 1u);

    log.clear();
    // A resolution of 0 counts as none given: the extent is again the one for 144 to the inch.
    ASSERT_EQ(importText(std::string(kMinimal) + "Resolution 0\nEnd\n"), 0);
    EXPECT_EQ(count("CgiVdcExtent rect(0,1584,1224,0)"), 1u);
}

// What each failure returns, reports, and leaves open or closed.
struct FailureCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::string text;     // DUV text form; empty: no input file at all
    const char* options;  // driver controls
    int stopAt;           // progress report that asks to stop (0: none)
    int32_t result;
    // The codes expected in error reports, in order; empty where the import returns a code without
    // reporting it.
    std::vector<int32_t> reports;
    // How far the import got. Each flag stands for exactly one call or none, so a second close
    // fails as surely as a missing one.
    bool driverLoaded, deviceClosed, pictureBegun;
};

class ImportFailures : public ImportFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImportFailures, EndWithTheirCodeAndCleanUp) {
    const FailureCase& c = GetParam();
    // Has to be in place before the import starts; it lasts until the end of the test body, so no
    // case sees the options of another.
    duvhost::ScopedEnv options("ZLUNX2_OPTIONS", c.options);
    // The 1 confirms the stop; UnconfirmedStopGoesOn passes 0 and the import carries on.
    if (c.stopAt > 0) host.script().stopAt(c.stopAt, 1);
    // missing.duv is never written to the test's own directory, so opening it must fail.
    const int32_t result = c.text.empty() ? importPath(path("missing.duv")) : importText(c.text);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(errorsReported(), c.reports);
    // The same flag drives the counts of C_OpenCGI and CgiCloseDriver: a driver that was loaded is
    // closed on every path in the table, even when its device refused to open.
    EXPECT_EQ(count("C_OpenCGI"), c.driverLoaded ? 1u : 0u);
    EXPECT_EQ(count("CgiCloseDriver"), c.driverLoaded ? 1u : 0u);
    EXPECT_EQ(count("CgiCloseDevice"), c.deviceClosed ? 1u : 0u);
    // The blank at the end of the prefix matters: without it CgiBeginPictureBody would be counted
    // too.
    EXPECT_EQ(count("CgiBeginPicture "), c.pictureBegun ? 1u : 0u);
    EXPECT_EQ(count("CgiEndPicture"), c.pictureBegun ? 1u : 0u);
    EXPECT_EQ(host.structure()->lpDriver, nullptr);
}

// Ends before the End record, so that a case can add its own records and also leave End out. At
// 144 to the inch a width of 1 point reaches the driver as 2.
const std::string kHead = "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 100 100\n";

// The flags group the cases by stage. With all three false the import ends before a driver is
// loaded; DeviceRefuses loads one but gets no device to close. With only the picture flag false
// the prescan ended it: UndefinedColour is there because CurrentColour comes before the definition
// of its colour, and that order is already checked in the prescan. With all three true the picture
// was begun, so it must also be ended. The driver's own error 21 comes back as 12, and its close
// error 305 as 19.
INSTANTIATE_TEST_SUITE_P(
    Table, ImportFailures,
    ::testing::Values(
        FailureCase{"NoInput", "", "", 0, 7, {7}, false, false, false},
        FailureCase{"Short",
                    "bytes <3c4449524556415a4f4455443e01000000>\n",
                    "",
                    0,
                    14,
                    {14},
                    false,
                    false,
                    false},
        FailureCase{"NoHeader",
                    "header \"DIREVAZODUD no close\"\nVersion 0\nEnd\n",
                    "",
                    0,
                    -23,
                    {-23},
                    false,
                    false,
                    false},
        FailureCase{"NotOurName",
                    "header \"<SOMETHING ELSE>\"\nVersion 0\nEnd\n",
                    "",
                    0,
                    -23,
                    {-23},
                    false,
                    false,
                    false},
        FailureCase{"BadVersion",
                    "header \"<DIREVAZODUD>\"\nVersion raw <0000>\nPictureSize 0 0 1 1\nEnd\n",
                    "",
                    0,
                    -24,
                    {-24},
                    false,
                    false,
                    false},
        FailureCase{"BadPictureSize",
                    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize raw <"
                    "0000000000000000000000000000000000000000> length=20\nEnd\n",
                    "",
                    0,
                    14,
                    {14},
                    false,
                    false,
                    false},
        FailureCase{"DeviceRefuses", kHead + "End\n", "open=302", 0, 14, {14}, true, false, false},
        // the prescan meets the end of the file: no message from it
        FailureCase{"NoEnd", kHead + "LineWidth 1\n", "", 0, 14, {}, true, true, false},
        FailureCase{"NegativeLength",
                    kHead + "record 200 length=-5\nEnd\n",
                    "",
                    0,
                    14,
                    {},
                    true,
                    true,
                    false},
        FailureCase{"PastTheEnd",
                    kHead + "record 200 length=1000\nEnd\n",
                    "",
                    0,
                    14,
                    {},
                    true,
                    true,
                    false},
        FailureCase{"UndefinedColour",
                    kHead + "CurrentColour \"Orange\"\nColourDefRgb \"Orange\" 100 50 0\nEnd\n",
                    "",
                    0,
                    22,
                    {22},
                    true,
                    true,
                    false},
        FailureCase{
            "StopInPrescan", kHead + "LineWidth 1\nEnd\n", "", 1, 61, {}, true, true, false},
        FailureCase{"StopInLoop", kHead + "LineWidth 1\nEnd\n", "", 3, 61, {}, true, true, true},
        FailureCase{"DriverErrorAfterRecord",
                    kHead + "LineWidth 1\nLineWidth 2\nEnd\n",
                    "error=CgiLineWidth:1:21",
                    0,
                    12,
                    {12},
                    true,
                    true,
                    true},
        FailureCase{"ShortDashPattern",
                    kHead + "DashPattern raw <00640000000100000002>\nEnd\n",
                    "",
                    0,
                    14,
                    {14},
                    true,
                    true,
                    true},
        FailureCase{"CloseFails", kHead + "End\n", "close=305", 0, 19, {19}, true, true, true}),
    [](const auto& info) { return info.param.name; });

// The driver's error must be cleared once, not again by the clean-up that follows, and the caller
// gets 12, not the driver's 21.
TEST_F(Import, DriverErrorIsAcknowledgedOnce) {
    duvhost::ScopedEnv options("ZLUNX2_OPTIONS", "error=CgiLineWidth:1:21");
    ASSERT_EQ(importText(kHead + "LineWidth 1\nLineWidth 2\nEnd\n"), 12);
    EXPECT_EQ(count("CgiAcknowledgeError"), 1u);
    EXPECT_EQ(count("CgiLineWidth"), 1u);  // the loop ended after the record
}

// Stops at the same report as StopInPrescan, but unconfirmed: the result is 0 where that case gets
// 61.
TEST_F(Import, UnconfirmedStopGoesOn) {
    host.script().stopAt(1, 0);
    EXPECT_EQ(importText(kHead + "LineWidth 1\nEnd\n"), 0);
}

// Without a callback the return value is the only sign of failure, so it must still be the 22 that
// UndefinedColour both returns and reports.
TEST_F(Import, WithoutCallbackNothingIsReported) {
    host.removeCallback();
    EXPECT_EQ(importText(kHead + "CurrentColour \"Nope\"\nEnd\n"), 22);
    EXPECT_EQ(count("status"), 0u);
}

TEST_F(Import, InMemoryCopyIsReadWhenNoPathIsGiven) {
    // A block in the memory-stream form: the data, a 0xFF terminator, zero padding.
    std::vector<uint8_t> file = assemble(kHead + "LineWidth 3\nEnd\n");
    // Appended before data() is taken below, since growing the vector can move its bytes.
    file.insert(file.end(), {0xFF, 0, 0, 0});
    // The size includes the terminator and the padding. The host is given a bare pointer, so the
    // vector has to outlive the import.
    host.setMemoryCopy(file.data(), static_cast<uint32_t>(file.size()));
    // The empty path selects the memory copy; the width of 3 points then arrives as 6.
    ASSERT_EQ(importPath(""), 0);
    EXPECT_EQ(count("CgiLineWidth 6"), 1u);

    // with a path, the file is read, not the copy
    log.clear();
    // The memory copy is still set from above, so widths 1 and 3 show which input was read: 2 in
    // the log means the file, 6 the copy.
    ASSERT_EQ(importPath(writeFile(assemble(kHead + "LineWidth 1\nEnd\n"))), 0);
    EXPECT_EQ(count("CgiLineWidth 2"), 1u);
    EXPECT_EQ(count("CgiLineWidth 6"), 0u);
}

// A host stream over a byte vector; the context is the vector's address.
struct HostFile {
    std::vector<uint8_t> bytes;
    // Stays between 0 and bytes.size(): open resets it, a read advances it by what it copied, and
    // a seek outside the range is refused. The subtraction in the read relies on this, being
    // unsigned.
    size_t pos = 0;
    std::string openedWith;
};

// The open call gets the host's own context (a full word) and answers a
// 32-bit stream context; later calls get that one.
HostFile* openHostFile = nullptr;

// Open must come first, as it sets openHostFile, which the other operations use. The meaning of
// arg1 depends on the operation: the file name for open, the destination for a read, the address
// of the offset for a seek.
int32_t hostStream(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    if (operation == ZEL_HOSTIO_OPEN) {
        // Kept aside because later calls bring only the 1 returned below, which cannot lead back
        // to the object.
        openHostFile = reinterpret_cast<HostFile*>(context);
        openHostFile->openedWith = arg1 != 0 ? reinterpret_cast<const char*>(arg1) : "";
        openHostFile->pos = 0;
        return 1;
    }
    // Checks that the import hands back the stream context from open and not the host's own
    // context.
    if (context != 1) return -1;
    HostFile* f = openHostFile;
    switch (operation) {
    case ZEL_HOSTIO_READ: {
        // Cut to what is left: with 10 bytes and pos at 8, a request for 4 copies 2 and returns 2;
        // at the end it returns 0.
        const size_t n = std::min<size_t>(static_cast<size_t>(arg2), f->bytes.size() - f->pos);
        std::memcpy(reinterpret_cast<void*>(arg1), f->bytes.data() + f->pos, n);
        f->pos += n;
        return static_cast<int32_t>(n);
    }
    case ZEL_HOSTIO_SEEK: {
        // The offset is passed by address, not by value, and is signed, so a seek can go
        // backwards.
        const int32_t offset = *reinterpret_cast<const int32_t*>(arg1);
        // Origin 0 is the start, 1 the current position, anything else the end.
        const long base = arg2 == 0   ? 0
                          : arg2 == 1 ? static_cast<long>(f->pos)
                                      : static_cast<long>(f->bytes.size());
        // Computed in a signed type so that a position before the start shows as negative.
        const long target = base + offset;
        // The position just past the last byte is allowed. With 100 bytes, -10 from the end gives
        // 90, while +1 from the end gives 101 and is refused, leaving pos as it was.
        if (target < 0 || target > static_cast<long>(f->bytes.size())) return -1;
        f->pos = static_cast<size_t>(target);
        // The new position is the answer, so a seek by 0 from the current position reports where
        // the stream stands.
        return static_cast<int32_t>(target);
    }
    // Any other operation, such as a close, needs no work here and answers 0.
    default: return 0;
    }
}

TEST_F(Import, HostStreamFunctionFromTheOptions) {
    // openHostFile points to this local during the import, so it must live until the import has
    // returned.
    HostFile file{assemble(kHead + "LineWidth 4\nEnd\n"), 0, ""};
    host.structure()->Options.lpfnHostStream = &hostStream;
    host.record().dwStreamContext = reinterpret_cast<ZelWord>(&file);
    // No file of this name is written, so success shows that the bytes came through the function;
    // the name itself must reach the open call unchanged.
    ASSERT_EQ(importPath("name.duv"), 0);
    EXPECT_EQ(file.openedWith, "name.duv");
    EXPECT_EQ(count("CgiLineWidth 8"), 1u);
}

// Attribute records and the driver calls they make.
struct AttributeCase {
    const char* name;
    std::string records;
    std::vector<std::string> calls;  // from the first record's calls to the End record's report
};

class Attributes : public ImportFixture, public ::testing::WithParamInterface<AttributeCase> {};

// Compares only what the records themselves send: calls of the opening and closing and the status
// and error inquiries between records are left out.
TEST_P(Attributes, SendTheirDriverCalls) {
    ASSERT_EQ(importText(kHead + GetParam().records + "End\n"), 0);
    std::vector<std::string> sent;
    bool body = false;
    for (const std::string& line : calls()) {
        // White auxiliary colour is the last call of the picture's set-up, so it marks where the
        // records begin. Only the first one is a marker: hatch patterns send the same line later,
        // and those must be kept.
        if (line == "CgiAuxiliaryColour rgb(255,255,255)" && !body) {
            body = true;
            continue;
        }
        if (line == "CgiEndPicture") break;
        if (body && line.rfind("status", 0) != 0 && line.rfind("CgiInquireError", 0) != 0)
            sent.push_back(line);
    }
    EXPECT_EQ(sent, GetParam().calls);
}

// Some values worked out: CMYK 50 0 0 0 leaves half of 255 in red, cut to 127. Dash lengths are
// scaled like widths, 8 and 6 becoming 16 and 12 at 144 to the inch, and the number after the
// index is half their sum: 14, or 7 at 72. In WhitePenKeepsLinesWhite, the colour change under pen
// pattern 7 sends only the fill; lines and edges turn blue when pattern 0 follows. BuiltInRedWins
// defines Red as black in the file, so 255,0,0 shows that the definition was passed over.
INSTANTIATE_TEST_SUITE_P(
    Table, Attributes,
    ::testing::Values(
        AttributeCase{
            "LineWidthInDeviceUnits", "LineWidth 1\n", {"CgiEdgeWidth 2", "CgiLineWidth 2"}},
        AttributeCase{
            "RedTint",
            "CurrentColour \"Red\"\nFillPattern 3\n",
            {"CgiLineColour rgb(255,0,0)", "CgiEdgeColour rgb(255,0,0)",
             "CgiFillColour rgb(255,0,0)", "CgiFillColour rgb(255,128,128)", "CgiInteriorStyle 1"}},
        AttributeCase{"Hatch",
                      "FillPattern 12\n",
                      {"CgiInteriorStyle 3", "CgiFillColour rgb(0,0,0)",
                       "CgiAuxiliaryColour rgb(255,255,255)", "CgiHatchIndex {6,0}"}},
        AttributeCase{"UnknownPatternKeepsHatch",
                      "FillPattern 9\nFillPattern 20\n",
                      {"CgiInteriorStyle 3", "CgiFillColour rgb(0,0,0)",
                       "CgiAuxiliaryColour rgb(255,255,255)", "CgiHatchIndex {-4,0}",
                       "CgiInteriorStyle 3", "CgiFillColour rgb(0,0,0)",
                       "CgiAuxiliaryColour rgb(255,255,255)", "CgiHatchIndex {0,0}"}},
        AttributeCase{
            "Hollow", "FillPattern 15\n", {"CgiInteriorStyle 0", "CgiFillColour rgb(0,0,0)"}},
        AttributeCase{
            "WhitePenKeepsLinesWhite",
            "PenPattern 7\nCurrentColour \"blue\"\nPenPattern 0\n",
            {"CgiEdgeVisibility 1", "CgiEdgeColour rgb(255,255,255)",
             "CgiLineColour rgb(255,255,255)", "CgiFillColour rgb(0,0,255)",
             "CgiLineColour rgb(0,0,255)", "CgiEdgeColour rgb(0,0,255)", "CgiEdgeVisibility 1"}},
        AttributeCase{"NoEdges", "PenPattern 15\n", {"CgiEdgeVisibility 0"}},
        AttributeCase{"FileColourByName",
                      "ColourDefCmyk \"Ink\" 50 0 0 0\nCurrentColour \"INK\"\n",
                      {"CgiLineColour rgb(127,255,255)", "CgiEdgeColour rgb(127,255,255)",
                       "CgiFillColour rgb(127,255,255)"}},
        AttributeCase{"BuiltInRedWins",
                      "ColourDefCmyk \"Red\" 0 0 0 100\nCurrentColour \"Red\"\n",
                      {"CgiLineColour rgb(255,0,0)", "CgiEdgeColour rgb(255,0,0)",
                       "CgiFillColour rgb(255,0,0)"}},
        AttributeCase{"DashKnownAt144",
                      "DashPattern 8 6\nDashMode 1\nDashMode 0\n",
                      {"CgiLineTypeDefinition {2,0} 14 2 [{16,0} {12,0}]", "CgiLineType {2,0}",
                       "CgiLineType {1,0}"}},
        AttributeCase{"DashUnknownAt72",
                      "Resolution 72\nDashPattern 8 6\n",
                      {"CgiLineTypeDefinition {-1,0} 7 2 [{8,0} {6,0}]"}},
        AttributeCase{"DashFourFour",
                      "DashPattern 4 4\nDashPattern 2 4\n",
                      {"CgiLineTypeDefinition {3,0} 8 2 [{8,0} {8,0}]",
                       "CgiLineTypeDefinition {3,0} 6 2 [{4,0} {8,0}]"}},
        AttributeCase{"RotationSendsNothing", "Rotation 45\n", {}},
        AttributeCase{"UnhandledRecordsPassOver",
                      "record 200 raw <000102030405060708090a0b>\nLineWidth 1\n",
                      {"CgiEdgeWidth 2", "CgiLineWidth 2"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

// SetupRecord records made from real profiles in a scratch directory, found through
// INIDIR: defaults, modes, colour and font tables, and the choice of a mode
// by its number.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "../hostsvc/scratch.h"
#include "alloc_control.h"
#include "duv/winmem.h"
#include "setup.h"

namespace {

using duvtest::EnvVar;
using duvtest::ScratchDir;
using duvtest::WorkingDir;
using duvtest::writeFile;

// A setup record handle, destroyed at the end of the test.
class SetupRecord {
public:
    // Handle 0 means that creation gave no record; the object then owns nothing and its destructor
    // does nothing.
    explicit SetupRecord(ZelHandle handle = 0) : handle_(handle) {}
    ~SetupRecord() {
        if (handle_ != 0) {
            // EXPECT is used because the fatal ASSERT macros return from the function and cannot
            // be used in a destructor.
            EXPECT_EQ(xDestroySetup(handle_), 0);
        }
    }
    // A copy would hold the same handle and destroy the record a second time.
    SetupRecord(const SetupRecord&) = delete;
    SetupRecord& operator=(const SetupRecord&) = delete;

    ZelHandle handle() const { return handle_; }
    InterpretStructure* operator->() const { return record(); }
    // The lock is taken on the handle at each access. Callers first make sure that the handle is
    // not 0.
    InterpretStructure* record() const {
        return static_cast<InterpretStructure*>(GlobalLock(handle_));
    }

private:
    ZelHandle handle_;
};

// Whole arrays are compared by their size in bytes, so leftovers behind a string's terminator
// count as well.
bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The index is not checked and must lie inside the table. A blue entry comes out as "0,0,255".
std::string rgb(const InterpretStructure* r, int i) {
    return std::to_string(r->ColorTable[i][0]) + "," + std::to_string(r->ColorTable[i][1]) + "," +
           std::to_string(r->ColorTable[i][2]);
}

class SetupProfile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        ASSERT_TRUE(elsewhere.ok());
        // No profile in the working directory unless a test puts one there.
        here.emplace(elsewhere.path());
        inidir.set(scratch.path());
        // The module name is a global of the module and outlives the test, so it is saved whole
        // before it is replaced. The new name makes "ir_duv.ini" the profile that is looked for.
        std::memcpy(savedName, import_szDLLName, sizeof savedName);
        std::strcpy(import_szDLLName, "/opt/filters/ir_duv.flt");
    }
    void TearDown() override { std::memcpy(import_szDLLName, savedName, sizeof savedName); }

    // Writes the filter's profile into the INIDIR directory.
    void profile(const std::string& text, const std::string& name = "ir_duv.ini") {
        writeFile(scratch / name, text);
    }
    // A profile whose default mode is [M] holding `body`.
    void mode(const std::string& body) {
        // The driver line is needed in each mode, since a section without one gives no record. The
        // body follows it and so still belongs to [M].
        profile("[IR_DUV]\n~Mode=M\n[M]\nDriver=IR_DUV.2\n" + body);
    }
    // The caller owns the handle returned, and 0 means no record. The value 0x51 is the instance,
    // which creation stores in hInst.
    ZelHandle create(const char* profileName = nullptr, const char* modeName = nullptr) {
        return xCreateSetup(0x51, profileName, modeName, 0);
    }

    ScratchDir scratch;
    ScratchDir elsewhere;
    // Members are destroyed in reverse order, so this object goes before the directory it entered
    // is removed.
    std::optional<WorkingDir> here;
    EnvVar inidir{"INIDIR"};
    char savedName[ZEL_DLLNAME_LEN];
};

TEST_F(SetupProfile, WithoutAProfileTheRecordHoldsTheDefaults) {
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    const InterpretStructure* r = setup.record();
    EXPECT_EQ(r->dwSetupMagic, ZEL_SETUP_MAGIC);
    // The constant has its top bit set, so the signed field is cast before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(r->dwSetupMagic), 0xFFEEDDCCu);
    EXPECT_STREQ(r->szDriverMode, "IR_DUV.0");
    EXPECT_STREQ(r->szColorTableSource, "FILE");
    EXPECT_STREQ(r->szProfileFile, "");
    // An empty file name and section are how a record says that no profile was loaded.
    EXPECT_STREQ(r->szSection, "");
    EXPECT_EQ(r->nColors, 0);
    EXPECT_EQ(r->nColorTableUsed, 0);
    EXPECT_EQ(r->nFonts, 0);
    EXPECT_TRUE(allZero(r->ColorTable, sizeof r->ColorTable));
    EXPECT_TRUE(allZero(r->ColorNames, sizeof r->ColorNames));
    EXPECT_TRUE(allZero(r->FontNames, sizeof r->FontNames));
    EXPECT_TRUE(allZero(r->FontMappings, sizeof r->FontMappings));
    EXPECT_TRUE(allZero(&r->Options, sizeof r->Options));
    EXPECT_EQ(GlobalSize(setup.handle()), zel::kSetupBaseSize + sizeof(ZelOptions));
    if (ZEL_WORD32) {
        EXPECT_EQ(GlobalSize(setup.handle()), 10728u);
    }
    // the global effects: the instance and the upper-cased filter name
    EXPECT_EQ(hInst, 0x51u);
    EXPECT_STREQ(szIM_Filter, "IR_DUV");
}

TEST_F(SetupProfile, ProfileInTheInidirDirectoryLoadsTheDefaultMode) {
    // The section is written in lower case here and still found, so section names are matched
    // without regard to case.
    profile("[ir_duv]\n~Mode=Screen\n[Screen]\nDriver=IR_DUV.1\nColorTableSource=FILE\n");
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_EQ(setup->szProfileFile, scratch / "ir_duv.ini");
    EXPECT_STREQ(setup->szSection, "Screen");
    EXPECT_STREQ(setup->szDriverMode, "IR_DUV.1");
    EXPECT_STREQ(setup->szColorTableSource, "FILE");
    EXPECT_EQ(setup->dwSetupMagic, ZEL_SETUP_MAGIC);
}

TEST_F(SetupProfile, ProfileNamedAfterTheModuleThatWasLoaded) {
    // The base name of the module gives the file name, so "other.ini" is read and the 5 in
    // "ir_duv.ini" is ignored. The section inside keeps the filter's name and does not follow the
    // module's.
    std::strcpy(import_szDLLName, "/elsewhere/other.flt");
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.4\n", "other.ini");
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.5\n");
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_STREQ(setup->szDriverMode, "IR_DUV.4");
}

TEST_F(SetupProfile, ProfileInTheWorkingDirectoryWhenInidirHasNone) {
    // INIDIR points at the scratch directory, which is empty here, so the search goes on to the
    // working directory. The record then holds the bare file name without a directory.
    writeFile(elsewhere / "ir_duv.ini", "[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.6\n");
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_STREQ(setup->szDriverMode, "IR_DUV.6");
    EXPECT_STREQ(setup->szProfileFile, "ir_duv.ini");
}

TEST_F(SetupProfile, ProfileNamedByTheHost) {
    writeFile(elsewhere / "mine.ini", "[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.7\n");
    SetupRecord byPath(create((elsewhere / "mine.ini").c_str()));
    ASSERT_NE(byPath.handle(), 0u);
    EXPECT_STREQ(byPath->szDriverMode, "IR_DUV.7");
    EXPECT_EQ(byPath->szProfileFile, elsewhere / "mine.ini");

    // a bare name is looked for in INIDIR first
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.8\n", "mine.ini");
    // Both directories now hold a "mine.ini", with 7 in the working directory and 8 in INIDIR, and
    // the 8 wins.
    SetupRecord byName(create("mine.ini"));
    ASSERT_NE(byName.handle(), 0u);
    EXPECT_STREQ(byName->szDriverMode, "IR_DUV.8");

    // a name the host gives that is not there: the defaults, not the module's profile
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.9\n");
    // A missing profile is no failure: creation succeeds, and the 9 in the module's own profile
    // must not show up.
    SetupRecord missing(create("missing.ini"));
    ASSERT_NE(missing.handle(), 0u);
    EXPECT_STREQ(missing->szDriverMode, "IR_DUV.0");
    EXPECT_STREQ(missing->szProfileFile, "");
}

TEST_F(SetupProfile, NamesTooLongForTheRecordAreNotCut) {
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.1\n");
    // A name of 200 characters is treated like a missing file and leaves the defaults. An overlong
    // mode name is handled more strictly and gives no record at all.
    const std::string longName(200, 'p');
    SetupRecord defaults(create(longName.c_str()));
    ASSERT_NE(defaults.handle(), 0u);
    EXPECT_STREQ(defaults->szDriverMode, "IR_DUV.0");
    // a mode name no section name field can hold names no mode
    EXPECT_EQ(create(nullptr, std::string(150, 'A').c_str()), 0u);
}

TEST_F(SetupProfile, FilterSectionWithoutModeAndNoModeNamedGivesNoRecord) {
    profile("[IR_DUV]\nScreen=IR_DUV.1\n[Screen]\nDriver=IR_DUV.1\n");
    // The profile was found but does not say which mode to load, and that is a failure. Only a
    // missing profile leads to the defaults.
    EXPECT_EQ(create(), 0u);
    // an empty mode name counts as none
    EXPECT_EQ(create(nullptr, ""), 0u);
}

TEST_F(SetupProfile, HostModeNameOverridesTheProfilesMode) {
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=IR_DUV.1\n[B]\nDriver=IR_DUV.2\n");
    // The host's name wins over ~Mode=A. It matches [B] in spite of its case, and the record keeps
    // the spelling of the host.
    SetupRecord setup(create(nullptr, "b"));
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_STREQ(setup->szSection, "b");
    EXPECT_STREQ(setup->szDriverMode, "IR_DUV.2");
}

TEST_F(SetupProfile, ModeWithoutDriverGivesNoRecord) {
    profile("[IR_DUV]\n~Mode=A\n[A]\nColorTableSource=PROFILE\nDriver=\n[C]\nDriver=X\n");
    // An empty Driver value counts the same as a missing one, and the valid section [C] is not
    // tried in its place.
    EXPECT_EQ(create(), 0u);
    EXPECT_EQ(create(nullptr, "Missing"), 0u);
}

TEST_F(SetupProfile, DriverModeIsReadIntoTwelveCharacters) {
    mode("");
    profile("[IR_DUV]\n~Mode=A\n[A]\nDriver=ABCDEFGHIJKLMNOP\nColorTableSource=ABCDEFGHIJKL\n");
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    // The 16 letters are cut to 12, and the 12 letters of the colour source below to 9.
    EXPECT_STREQ(setup->szDriverMode, "ABCDEFGHIJKL");
    EXPECT_STREQ(setup->szColorTableSource, "ABCDEFGHI");
    EXPECT_EQ(setup->nColorTableUsed, 0);  // no colours, though not from the file
}

TEST_F(SetupProfile, ShortOfMemoryEveryAllocationInTurn) {
    mode("ColorTableSource=PROFILE\nColor[000]=(1, 2, 3), \"One\"\nFont[001]=\"A\", \"B\"\n");
    int made = 0;
    // Each round lets `skip` allocations succeed and fails the next one, so the failure moves one
    // step further along creation every time. The limit of 200 only bounds the loop.
    for (int skip = 0; skip < 200; ++skip) {
        duvtest::resetAllocationCount();
        ZelHandle handle;
        {
            // The failure ends with this inner block, before the record is read and destroyed.
            duvtest::AllocationFailure failure(skip);
            handle = create();
        }
        SetupRecord setup(handle);
        made += handle != 0;
        if (handle != 0) {
            // a failed read on the way may leave defaults or give up; never a half record
            EXPECT_EQ(setup->dwSetupMagic, ZEL_SETUP_MAGIC);
        }
        // A count no larger than `skip` means that the failure was never reached. If creation
        // makes 6 allocations, the round with skip 6 counts 6, runs undisturbed and ends the loop.
        if (duvtest::allocationCount() <= skip) break;  // every allocation had its turn
    }
    EXPECT_GT(made, 0);
    // With no failure set, the same profile must load in full, which shows that the failed rounds
    // left nothing behind that spoils a later creation.
    SetupRecord full(create());
    ASSERT_NE(full.handle(), 0u);
    EXPECT_EQ(full->nColors, 1);
    EXPECT_EQ(full->nFonts, 1);
}

// The colour table of one mode section.
struct ColourCase {
    // The name becomes part of the test's name, so it may hold only letters and digits and must
    // differ from case to case.
    const char* name;
    std::string entries;  // lines of the section after Driver
    // This is the number of entries read, even when the file's own colours are used.
    int32_t colors;
    // This is the number of entries in use, which is 0 when the source is FILE.
    int32_t used;
    std::vector<std::pair<std::string, std::string>> expected;  // rgb and name of the first entries
};

// Each case gets a fixture of its own and with it fresh directories, so no profile carries over
// from one case to the next.
class ColourTable : public SetupProfile, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTable, IsReadAsWritten) {
    const ColourCase& c = GetParam();
    mode(c.entries);
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_EQ(setup->nColors, c.colors);
    EXPECT_EQ(setup->nColorTableUsed, c.used);
    // Only the entries listed are compared, so a case may expect none and check the counts alone.
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rgb(setup.record(), static_cast<int>(i)), c.expected[i].first);
        EXPECT_STREQ(setup->ColorNames[i], c.expected[i].second.c_str());
    }
}

// Reading starts at Color[000] and stops at the first number that is missing or empty, so
// Color[003] is lost when 002 is absent. Each component keeps its low eight bits: 300 gives 44,
// 256 gives 0 and -1 gives 255. Components that are missing become 0, and an entry without a
// readable name still counts. Names are cut to 16 characters, and a semicolon ends the value even
// between quotes. A section without a colour source uses its own table.
INSTANTIATE_TEST_SUITE_P(
    Entries, ColourTable,
    ::testing::Values(
        ColourCase{"twoOfThree",
                   "ColorTableSource=PROFILE\nColor[000]=(0, 0, 255), \"Blue\"\n"
                   "Color[001]=(255, 0, 0), \"Red\"\nColor[003]=(1, 1, 1), \"Lost\"\n",
                   2,
                   2,
                   {{"0,0,255", "Blue"}, {"255,0,0", "Red"}}},
        ColourCase{
            "startsAtOne", "ColorTableSource=PROFILE\nColor[001]=(1, 2, 3), \"X\"\n", 0, 0, {}},
        ColourCase{"lowEightBits",
                   "ColorTableSource=PROFILE\nColor[000]=(300, 256, -1), \"Wide\"\n",
                   1,
                   1,
                   {{"44,0,255", "Wide"}}},
        ColourCase{"hugeNumber",
                   "Color[000]=(99999999999999999999999, 7, 8), \"Huge\"\n",
                   1,
                   1,
                   {{"255,7,8", "Huge"}}},
        ColourCase{"twoNumbers", "Color[000]=(10, 20)\n", 1, 1, {{"10,20,0", ""}}},
        ColourCase{"oneNumber", "Color[000]=(10\n", 1, 1, {{"10,0,0", ""}}},
        ColourCase{"noBlankBeforeName", "Color[000]=(1, 2, 3),\"Tight\"\n", 1, 1, {{"1,2,3", ""}}},
        ColourCase{"noName", "Color[000]=(4, 5, 6)\n", 1, 1, {{"4,5,6", ""}}},
        ColourCase{"longNameIsCut",
                   "Color[000]=(1, 1, 1), \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\n",
                   1,
                   1,
                   {{"1,1,1", "ABCDEFGHIJKLMNOP"}}},
        ColourCase{"nameWithBlank",
                   "Color[000]=(1, 1, 1), \"Light Grey\"\n",
                   1,
                   1,
                   {{"1,1,1", "Light Grey"}}},
        ColourCase{
            "commentCutsTheValue", "Color[000]=(1, 2, 3), \"A;B\"\n", 1, 1, {{"1,2,3", "A"}}},
        ColourCase{
            "emptyValueEndsTheTable", "Color[000]=\nColor[001]=(1, 1, 1), \"X\"\n", 0, 0, {}},
        ColourCase{"garbage", "Color[000]=,,,\n", 1, 1, {{"0,0,0", ""}}},
        ColourCase{"fileInLowerCase",
                   "ColorTableSource=file\nColor[000]=(1, 1, 1), \"X\"\n",
                   1,
                   0,
                   {{"1,1,1", "X"}}},
        ColourCase{"noSource", "Color[000]=(1, 1, 1), \"X\"\n", 1, 1, {{"1,1,1", "X"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupProfile, ColourTableStopsAtItsSizeAndNothingIsOverrun) {
    std::string body = "ColorTableSource=PROFILE\n";
    // The loop writes 300 entries, 44 more than the table holds.
    for (int i = 0; i < 300; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "Color[%03d]=(%d, %d, %d), \"Colour number %d\"\n", i, i,
                      i + 1, i + 2, i);
        body += line;
    }
    // The font follows the surplus colours, so reading it correctly shows that they did not spill
    // over into the font fields.
    body += "Font[001]=\"A\", \"B\"\n";
    mode(body);
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_EQ(setup->nColors, 256);
    EXPECT_EQ(setup->nColorTableUsed, 256);
    // Entry 255 is written as (255, 256, 257), and the low eight bits of these are 255, 0 and 1.
    EXPECT_EQ(rgb(setup.record(), 255), "255,0,1");
    // The name "Colour number 255" has 17 characters and loses its last digit to the limit of 16.
    EXPECT_STREQ(setup->ColorNames[255], "Colour number 25");
    EXPECT_EQ(setup->nFonts, 1);
    EXPECT_STREQ(setup->FontNames[0], "A");
}

// The font table of one mode section.
struct FontCase {
    const char* name;
    std::string entries;
    // This is the count the record should report; an entry whose name came out empty is included.
    int32_t fonts;
    std::vector<std::pair<std::string, std::string>> expected;  // name and mapping
};

class FontTable : public SetupProfile, public ::testing::WithParamInterface<FontCase> {};

TEST_P(FontTable, IsReadAsWritten) {
    const FontCase& c = GetParam();
    mode(c.entries);
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_EQ(setup->nFonts, c.fonts);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(setup->FontNames[i], c.expected[i].first.c_str());
        EXPECT_STREQ(setup->FontMappings[i], c.expected[i].second.c_str());
    }
}

// Each quoted name takes 72 characters, and with the comma and blank between them the value comes
// to 146.
const std::string kLong(70, 'L');  // two of them still fit the value's 150 bytes

// Font numbers start at 001, unlike colour numbers, so Font[000] alone gives an empty table. A gap
// ends the table here too. An empty name still makes an entry and keeps its mapping. Names and
// mappings are each cut to 64 characters, so the 70 letters lose 6.
INSTANTIATE_TEST_SUITE_P(
    Entries, FontTable,
    ::testing::Values(
        FontCase{"two",
                 "Font[001]=\"Times Roman\", \"Times\"\nFont[002]=\"Swiss\", \"Sans\"\n",
                 2,
                 {{"Times Roman", "Times"}, {"Swiss", "Sans"}}},
        FontCase{"startsAtOne", "Font[000]=\"A\", \"B\"\n", 0, {}},
        FontCase{
            "gapEndsTheTable", "Font[001]=\"A\", \"B\"\nFont[003]=\"C\", \"D\"\n", 1, {{"A", "B"}}},
        FontCase{"emptyName", "Font[001]=\"\", \"Times\"\n", 1, {{"", "Times"}}},
        // the last character of a name without a mapping is taken for its closing quote
        FontCase{"noMapping", "Font[001]=\"Lonely\"\n", 1, {{"Lonel", ""}}},
        // without the blank the filler token swallows the mapping
        FontCase{"noBlankBeforeMapping", "Font[001]=\"A\",\"B\"\n", 1, {{"A", ""}}},
        FontCase{"longNamesAreCut",
                 "Font[001]=\"" + kLong + "\", \"" + kLong + "\"\n",
                 1,
                 {{std::string(64, 'L'), std::string(64, 'L')}}},
        FontCase{"commas", "Font[001]=,,,\n", 1, {{"", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupProfile, FontTableStopsAtItsSize) {
    std::string body;
    // The keys need three digits, so numbers below 10 get two zeros in front and the others one.
    for (int i = 1; i <= 40; ++i)
        body += "Font[" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "]=\"F" +
                std::to_string(i) + "\", \"M" + std::to_string(i) + "\"\n";
    mode(body);
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    EXPECT_EQ(setup->nFonts, 32);
    // Numbering from 1 puts Font[032] at index 31, the last place in the table; entries 33 to 40
    // are dropped.
    EXPECT_STREQ(setup->FontNames[31], "F32");
    EXPECT_STREQ(setup->FontMappings[31], "M32");
}

TEST_F(SetupProfile, LoadingWithoutColoursKeepsTheCountInTheRecord) {
    mode("ColorTableSource=PROFILE\n");
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    InterpretStructure* r = setup.record();
    r->nColors = 5;
    // With both arguments 0 the colour table is not read again, so the used count is taken from
    // the 5 already in the record. Reading the section, which lists no colours, would have given
    // 0.
    EXPECT_EQ(xLoadProfile(r, 0, 0), 1);
    EXPECT_EQ(r->nColorTableUsed, 5);
    std::strcpy(r->szSection, "Nowhere");
    // A section that is not in the profile and an empty section name both make the load fail with
    // 0.
    EXPECT_EQ(xLoadProfile(r, 1, 1), 0);
    r->szSection[0] = '\0';
    EXPECT_EQ(xLoadProfile(r, 1, 1), 0);
}

// Modes chosen by their number through the filter's own section.
class DriverMode : public SetupProfile {
protected:
    void SetUp() override {
        // The base must run first, because it prepares the directories and INIDIR that the profile
        // and the creation below depend on.
        SetupProfile::SetUp();
        profile(
            "[IR_DUV]\n~Mode=Plain\n~Hidden=ir_duv.5\nFast=ir_duv.3\nPlain=IR_DUV.0\n*Fast=ir_duv.3\n"
            "Other=IR_DUV.4\n"
            "[Plain]\nDriver=P\n"
            "[Fast]\nDriver=plain fast\n"
            "[*Fast]\nDriver=starred\nColorTableSource=PROFILE\nColor[000]=(9, 9, 9), \"Nine\"\n"
            "[Other]\nDriver=other\n"
            "[~Hidden]\nDriver=hidden\n");
        setup.emplace(create());
        ASSERT_NE(setup->handle(), 0u);
    }
    // The record is held in an optional because it can be created only after the profile is
    // written. As a member of the derived class it is destroyed before the base's directories.
    std::optional<SetupRecord> setup;
};

TEST_F(DriverMode, PreferredKeyWinsOverAnEarlierPlainOne) {
    // Number 3 belongs to both Fast and *Fast. Keys with a star are searched first, so *Fast wins
    // although Fast stands earlier in the file, and its section is then loaded with its colours.
    EXPECT_EQ(SetDriverMode(3, setup->record()), 0);
    EXPECT_STREQ((*setup)->szSection, "*Fast");
    EXPECT_STREQ((*setup)->szDriverMode, "starred");
    EXPECT_EQ((*setup)->nColors, 1);
    EXPECT_EQ((*setup)->nColorTableUsed, 1);
}

TEST_F(DriverMode, PlainKeyIsFoundInTheSecondPass) {
    // No key with a star has the number 4, so the search runs again over the plain keys and finds
    // Other.
    EXPECT_EQ(SetDriverMode(4, setup->record()), 0);
    EXPECT_STREQ((*setup)->szSection, "Other");
    EXPECT_STREQ((*setup)->szDriverMode, "other");
}

TEST_F(DriverMode, KeysWithATildeAreNoModes) {
    // ~Hidden has the number 5 and even a section of its own, but it is passed over. The driver
    // mode text changes while the section stays that of the last mode loaded.
    EXPECT_EQ(SetDriverMode(5, setup->record()), 1);
    EXPECT_STREQ((*setup)->szDriverMode, "IR_DUV.5");
    EXPECT_STREQ((*setup)->szSection, "Plain");
}

TEST_F(DriverMode, NumberNoKeyNamesLeavesItsText) {
    EXPECT_EQ(SetDriverMode(42, setup->record()), 1);
    EXPECT_STREQ((*setup)->szDriverMode, "IR_DUV.42");
    // The smallest 32-bit number is written as a subtraction because 2147483648 does not fit an
    // int. Its text would need 18 characters, and 15 fit before the terminator.
    EXPECT_EQ(SetDriverMode(-2147483647 - 1, setup->record()), 1);
    EXPECT_STREQ((*setup)->szDriverMode, "IR_DUV.-2147483");  // cut to its 16-byte buffer
}

TEST_F(DriverMode, WithoutMemoryForTheKeyListNothingHappens) {
    {
        duvtest::AllocationFailure failure;
        // The first allocation fails, and the result is 1 as for an unknown number. Here the
        // driver mode text stays too, so a caller cannot tell from the result alone whether the
        // record was changed.
        EXPECT_EQ(SetDriverMode(3, setup->record()), 1);
    }
    EXPECT_STREQ((*setup)->szDriverMode, "P");
    EXPECT_STREQ((*setup)->szSection, "Plain");
}

// Escapes on a record made by setup creation.
TEST_F(SetupProfile, EscapesChangeTheOptionsOfACreatedRecord) {
    SetupRecord setup(create());
    ASSERT_NE(setup.handle(), 0u);
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // that the option holds.
    auto stream = [](ZelWord, int32_t, ZelWord, ZelWord) -> int32_t { return 0; };
    const ZelHostStreamProc function = stream;
    uint32_t value = 0x12345678;
    EXPECT_EQ(xEscapeSetup(setup.handle(), 81, 4, reinterpret_cast<void*>(function), 0, 0), 0);
    EXPECT_EQ(xEscapeSetup(setup.handle(), 82, 4, &value, 0, 0), 0);
    EXPECT_EQ(setup->Options.lpfnHostStream, function);
    EXPECT_EQ(setup->Options.dwHostOption, 0x12345678u);
    EXPECT_TRUE(allZero(setup->Options.dwSpare, sizeof setup->Options.dwSpare));
    // size 8 leaves both as they are
    uint32_t other = 1;
    // A null address with size 8 must not clear the callback; only size 4 does that.
    EXPECT_EQ(xEscapeSetup(setup.handle(), 81, 8, nullptr, 0, 0), 0);
    EXPECT_EQ(xEscapeSetup(setup.handle(), 82, 8, &other, 0, 0), 0);
    EXPECT_EQ(setup->Options.lpfnHostStream, function);
    EXPECT_EQ(setup->Options.dwHostOption, 0x12345678u);
    // code 81 with size 4 and a null address clears the callback again
    EXPECT_EQ(xEscapeSetup(setup.handle(), 81, 4, nullptr, 0, 0), 0);
    EXPECT_EQ(setup->Options.lpfnHostStream, nullptr);
}

}  // namespace

// Text records through whole imports: blocks of runs, alignment and
// orientation, font names, decoration, script, shadow, case, the character
// translation, and the codes of malformed bodies.
#include "drawing_fixture.h"

namespace {

using importtest::DrawingFixture;

// What every run sends before its text, for the default font and state.
std::vector<std::string> runAttributes(const std::string& font = "font(17,\"[SWISS:HELVETICA]\")",
                                       int decoration = 0, int script = 0, int shadow = 0) {
    // The order of the lines is part of the expectation. The first number in font() is the length
    // of the string behind it: [SWISS:HELVETICA] has 17 characters, so a caller that changes the
    // font must change the number too. Colours are fixed at black and the shadow offset at zero,
    // whose second part prints as -0; cases with a colour or an offset spell their lines out
    // instead.
    return {"CgiTextFontName " + font,
            "CgiTextDecoration " + std::to_string(decoration) + " rgb(0,0,0)",
            "CgiTextScript " + std::to_string(script),
            "CgiTextShadow " + std::to_string(shadow) + " rgb(0,0,0) (0,-0)"};
}

// Nested lists let shared pieces and single literal calls stand side by side in one case. Parts
// keep their order, and an empty one adds nothing.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A block at (10, 20) points: its opening calls for alignment byte 1.
const std::vector<std::string> kBlockStart = {"CgiTransparency 1", "CgiTextAlignment {2,4} (0,0)",
                                              "CgiCharacterOrientation [(0,-200) (200,0)]"};
// The closing call appends an empty string with flag 1, while appended runs carry flag 0. A block
// without runs still sends both lines.
const std::vector<std::string> kBlockEnd = {"CgiAppendText 1 \"\"", "CgiTransparency 0"};

// One run in a block, its text sent at the origin.
std::vector<std::string> runAtOrigin(const std::string& sent, std::vector<std::string> attributes) {
    // The sent text must come with its quotes, since it goes into the expected line as it is.
    // (20,40) is the block's (10,20) doubled. Only a block's first run is placed this way:
    // HelloWorld expects CgiText for the first run and CgiAppendText for the second.
    return join({kBlockStart, attributes, {"CgiText (20,40) 0 " + sent}, kBlockEnd});
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct TextCase {
    const char* name;
    // TextStyle is a set of bits: 1 adds BOLD and 2 ITALIC to the font, 4 gives decoration 1, 12
    // (4 + 8) gives 3, 68 (4 + 64) gives 5 and 32 gives 8. 128 gives script 1, but 384 (128 + 256)
    // gives 2. 1024 turns the shadow on, and 4096 and 8192 both send capitals.
    std::string records;
    // Run text stands here as translated: tab and 0x01 become spaces, 0x8a becomes 0xe4, 0xd2
    // becomes 0x93, 0x7f a hyphen and 0xff becomes 0xa0. With the Symbol and Dingbat fonts the
    // bytes must arrive unchanged.
    std::vector<std::string> calls;
};

// DrawingFixture is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Text : public DrawingFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Text, SendsItsDriverCalls) {
    ASSERT_EQ(draw(GetParam().records), 0);
    EXPECT_CALLS(bodyCalls(), GetParam().calls);
}

// Alignment bytes 0, 1 and 7 give first values 1, 2 and 3. Rotation 90 turns the orientation
// vectors from (0,-200) (200,0) to (200,0) (0,200). In SizeAndShadow the offset is 0.015 of the
// character height, 17.44802 * 0.015 = 0.26172, negated for the second part. LongFamilyIsCut keeps
// the opening bracket and 63 of the 70 letters, 64 characters in all, and so loses the closing
// bracket.
INSTANTIATE_TEST_SUITE_P(
    Records, Text,
    ::testing::Values(
        TextCase{"HelloWorld", "TextBegin 10 20 1\nTextRun \"Hello\"\nTextRun \"World\"\nTextEnd\n",
                 join({kBlockStart,
                       runAttributes(),
                       {"CgiText (20,40) 0 \"Hello\""},
                       runAttributes(),
                       {"CgiAppendText 0 \"World\""},
                       kBlockEnd})},
        TextCase{"AlignmentZero",
                 "TextBegin 10 20 0\nTextEnd\n",
                 {"CgiTransparency 1", "CgiTextAlignment {1,4} (0,0)",
                  "CgiCharacterOrientation [(0,-200) (200,0)]", "CgiAppendText 1 \"\"",
                  "CgiTransparency 0"}},
        TextCase{"AlignmentSeven",
                 "TextBegin 10 20 7\nTextEnd\n",
                 {"CgiTransparency 1", "CgiTextAlignment {3,4} (0,0)",
                  "CgiCharacterOrientation [(0,-200) (200,0)]", "CgiAppendText 1 \"\"",
                  "CgiTransparency 0"}},
        TextCase{"OrientationTurns",
                 "Rotation 90\nTextBegin 10 20 1\nTextEnd\n",
                 {"CgiTransparency 1", "CgiTextAlignment {2,4} (0,0)",
                  "CgiCharacterOrientation [(200,0) (0,200)]", "CgiAppendText 1 \"\"",
                  "CgiTransparency 0"}},
        TextCase{"RunOutsideABlockIsAppended", "TextRun \"x\"\n",
                 join({runAttributes(), {"CgiAppendText 0 \"x\""}})},
        TextCase{"SecondBlockCarriesItsOrigin",
                 "TextBegin 10 20 1\nTextEnd\nTextBegin 10 20 1\nTextRun \"x\"\nTextEnd\n",
                 join({kBlockStart, kBlockEnd, runAtOrigin("\"x\"", runAttributes())})},
        TextCase{"SizeAndShadow",
                 "TextSize 12\nTextStyle 1024\nTextBegin 10 20 1\nTextRun \"s\"\nTextEnd\n",
                 join({{"CgiCharacterHeight 17.448020141908902"},
                       kBlockStart,
                       {"CgiTextFontName font(17,\"[SWISS:HELVETICA]\")",
                        "CgiTextDecoration 0 rgb(0,0,0)", "CgiTextScript 0",
                        "CgiTextShadow 1 rgb(0,0,0) (0.26172030212863351,-0.26172030212863351)",
                        "CgiText (20,40) 0 \"s\""},
                       kBlockEnd})},
        TextCase{"ColourOfTextAndDecoration",
                 "TextColour \"Red\"\nTextStyle 4\nTextRun \"r\"\n",
                 {"CgiTextColour rgb(255,0,0)", "CgiTextFontName font(17,\"[SWISS:HELVETICA]\")",
                  "CgiTextDecoration 1 rgb(255,0,0)", "CgiTextScript 0",
                  "CgiTextShadow 0 rgb(0,0,0) (0,-0)", "CgiAppendText 0 \"r\""}},
        TextCase{"TranslatedCharacters",
                 R"(TextRun "a\tb\x8a\xd2\x7f\x01\xff")"
                 "\n",
                 join({runAttributes(), {R"(CgiAppendText 0 "a b\xe4\x93- \xa0")"}})},
        TextCase{
            "SymbolFontIsNotTranslated",
            R"(Font 0 "Symbol"
TextRun "\x01\x8a\x7f")"
            "\n",
            join({runAttributes("font(8,\"[Symbol]\")"), {R"(CgiAppendText 0 "\x01\x8a\x7f")"}})},
        TextCase{"DingbatFontIsNotTranslated",
                 R"(Font 0 "ITC ZapfDingbats"
TextRun "\x8a")"
                 "\n",
                 join({runAttributes("font(18,\"[ITC ZapfDingbats]\")"),
                       {R"(CgiAppendText 0 "\x8a")"}})},
        TextCase{
            "BoldItalic", "Font 0 \"Times\"\nTextStyle 3\nTextRun \"t\"\n",
            join({runAttributes("font(19,\"[Times] BOLD ITALIC\")"), {"CgiAppendText 0 \"t\""}})},
        TextCase{
            "WeightNameInPlaceOfBold",
            "Font 0 \"Times\"\nFontWeightName \"Demi\"\nTextStyle 3\nTextRun \"t\"\n",
            join({runAttributes("font(19,\"[Times] Demi ITALIC\")"), {"CgiAppendText 0 \"t\""}})},
        TextCase{
            "StyleNameInPlaceOfItalic",
            "FontStyleName \"Oblique\"\nFontStyleName \"Slanted\"\nTextStyle 2\nTextRun \"t\"\n",
            join({runAttributes("font(25,\"[SWISS:HELVETICA] Slanted\")"),
                  {"CgiAppendText 0 \"t\""}})},
        // the extra names of the record are read and dropped
        TextCase{"FontWithBothExtraNames", "Font 3 \"Times\" \"x\" \"y\"\nTextRun \"t\"\n",
                 join({runAttributes("font(7,\"[Times]\")"), {"CgiAppendText 0 \"t\""}})},
        TextCase{"FontWithOneExtraName", "Font 2 \"Times\" \"y\"\nTextRun \"t\"\n",
                 join({runAttributes("font(7,\"[Times]\")"), {"CgiAppendText 0 \"t\""}})},
        TextCase{"LongFamilyIsCut", "Font 0 \"" + std::string(70, 'F') + "\"\nTextRun \"t\"\n",
                 join({runAttributes("font(64,\"[" + std::string(63, 'F') + "\")"),
                       {"CgiAppendText 0 \"t\""}})},
        TextCase{
            "DoubleUnderlineWins", "TextStyle 12\nTextRun \"d\"\n",
            join({runAttributes("font(17,\"[SWISS:HELVETICA]\")", 3), {"CgiAppendText 0 \"d\""}})},
        TextCase{"DecorationBits", "TextStyle 68\nTextRun \"d\"\nTextStyle 32\nTextRun \"d\"\n",
                 join({runAttributes("font(17,\"[SWISS:HELVETICA]\")", 5),
                       {"CgiAppendText 0 \"d\""},
                       runAttributes("font(17,\"[SWISS:HELVETICA]\")", 8),
                       {"CgiAppendText 0 \"d\""}})},
        TextCase{"Scripts", "TextStyle 128\nTextRun \"s\"\nTextStyle 384\nTextRun \"s\"\n",
                 join({runAttributes("font(17,\"[SWISS:HELVETICA]\")", 0, 1),
                       {"CgiAppendText 0 \"s\""},
                       runAttributes("font(17,\"[SWISS:HELVETICA]\")", 0, 2),
                       {"CgiAppendText 0 \"s\""}})},
        TextCase{"UpperCase", "TextStyle 4096\nTextRun \"ab\"\nTextStyle 8192\nTextRun \"cd\"\n",
                 join({runAttributes(),
                       {"CgiAppendText 0 \"AB\""},
                       runAttributes(),
                       {"CgiAppendText 0 \"CD\""}})}),
    [](const auto& info) { return info.param.name; });

struct MalformedText {
    const char* name;
    const char* record;
    // The short body in hex, possibly empty. 0001 is two bytes, too few for an origin;
    // 0001000000020000 is a full origin with no alignment byte behind it; ffff4142 announces 65535
    // bytes of text and holds two.
    std::string hex;
    int32_t result;
};

class MalformedTexts : public DrawingFixture,
                       public ::testing::WithParamInterface<MalformedText> {};

// The import must return the code, report that code once and no other, and still close the picture
// exactly once.
TEST_P(MalformedTexts, EndWithTheirCode) {
    EXPECT_EQ(drawShort(GetParam().record, GetParam().hex), GetParam().result);
    EXPECT_EQ(errorsReported(), std::vector<int32_t>{GetParam().result});
    EXPECT_EQ(count("CgiEndPicture"), 1u);
}

// Short Font, FontWeightName, FontStyleName, TextStyle and TextColour bodies
// end the prescan, which reads them too, before the picture begins.
INSTANTIATE_TEST_SUITE_P(
    Records, MalformedTexts,
    ::testing::Values(MalformedText{"ShortTextSize", "TextSize", "00", 14},
                      MalformedText{"TextBeginWithoutOrigin", "TextBegin", "0001", 14},
                      MalformedText{"TextBeginWithoutAlignment", "TextBegin", "0001000000020000",
                                    14},
                      MalformedText{"TextRunWithoutLength", "TextRun", "", 14},
                      MalformedText{"TextRunLongerThanTheInput", "TextRun", "ffff4142", 14}),
    [](const auto& info) { return info.param.name; });

// The alignment line is missing from the expected calls, but the orientation that normally follows
// it is there: the failed read drops the one and not the other. The block's closing calls do not
// come either.
TEST_F(DrawingFixture, TextBeginWithoutOriginStillTurnsTheText) {
    EXPECT_EQ(drawShort("TextBegin", "0001"), 14);
    // The parentheses keep the commas between the braces from splitting the macro's arguments.
    EXPECT_CALLS(bodyCalls(),
                 (std::vector<std::string>{"CgiTransparency 1",
                                           "CgiCharacterOrientation [(0,-200) (200,0)]"}));
}

}  // namespace

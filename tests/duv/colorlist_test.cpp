/*
 * Checks the list of named colours, with the built-in ones ahead of those a file defines, and the
 * conversion of CMYK and RGB percentages to bytes. The fixture creates a list before each of its
 * tests and frees it afterwards. Tests append named nodes, look them up by name and mark them as
 * used, which hands out indices in order of first use. The chain may hold the same name more than
 * once, and the earliest node answers for it.
 */
#include "colorlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc_control.h"
#include "duv/winmem.h"
#include "duv/winstrs.h"

namespace {

using zel::duv::ColorList;
using zel::duv::ColorNode;

class ColorListTest : public ::testing::Test {
protected:
    // A failure here skips the test body, but TearDown still runs, so freeing must cope with a
    // list that was not fully built.
    void SetUp() override { ASSERT_EQ(zel::duv::createColorList(&list), 0); }
    void TearDown() override {
        zel::duv::freeColorList(&list);
        EXPECT_EQ(list, nullptr);
    }

    // Returns void because ASSERT_NE needs it. A failed assertion leaves this helper only, and the
    // calling test goes on.
    void defineFileColor(const char* name, uint8_t r, uint8_t g, uint8_t b) {
        ColorNode* node = zel::duv::appendFileColor(list);
        ASSERT_NE(node, nullptr);
        // The node is already in the chain, without a name, at this point. Its name comes from
        // memalloc, with one byte more for the terminator, and nothing in the fixture frees it:
        // that is left to freeColorList.
        node->name = static_cast<char*>(memalloc(std::strlen(name) + 1));
        std::strcpy(node->name, name);
        node->red = r;
        node->green = g;
        node->blue = b;
    }

    ColorList* list = nullptr;
};

TEST_F(ColorListTest, BuiltInsComeFirstWithWhiteAndBlackUsed) {
    const char* names[] = {"White", "Black", "Blue", "Cyan", "Green", "Magenta", "Red", "Yellow"};
    int i = 0;
    // The first node lies inside the list itself, so the walk starts at its address. A useIndex of
    // -1 means the colour has not been used; White and Black hold 0 and 1 from the start.
    for (const ColorNode* n = &list->first; n != nullptr; n = n->next, ++i) {
        // Guards names[i] against a chain longer than eight nodes.
        ASSERT_LT(i, 8);
        EXPECT_STREQ(n->name, names[i]);
        EXPECT_EQ(n->owned, 0);
        EXPECT_EQ(n->useIndex, i < 2 ? i : -1);
    }
    EXPECT_EQ(i, 8);
    EXPECT_EQ(list->useCount, 2);
    const ColorNode* magenta = zel::duv::findColorNode(list, "Magenta");
    ASSERT_NE(magenta, nullptr);
    EXPECT_EQ(magenta->red, 255);
    EXPECT_EQ(magenta->green, 0);
    EXPECT_EQ(magenta->blue, 255);
}

// Defining a name again neither fails nor replaces the earlier colour: the new node joins the end
// of the chain, where lookups do not reach it.
TEST_F(ColorListTest, LookupIgnoresCaseAndTakesTheFirstMatch) {
    defineFileColor("Red", 0, 0, 0);  // never found: the built-in comes first
    defineFileColor("Orange", 255, 128, 0);
    defineFileColor("ORANGE", 1, 2, 3);
    const ColorNode* red = zel::duv::findColorNode(list, "red");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->red, 255);
    const ColorNode* orange = zel::duv::findColorNode(list, "orange");
    ASSERT_NE(orange, nullptr);
    EXPECT_EQ(orange->green, 128);
    EXPECT_EQ(zel::duv::findColorNode(list, "Purple"), nullptr);
}

// Lookups interleaved with definitions, over a list far longer than the
// index's first table, answer as a walk of the chain does: names repeat in
// other cases, some nodes have no name, and lookups come between appends.
TEST_F(ColorListTest, LookupsAnswerAsTheChainWalkDoes) {
    // The reference answer: a plain walk from the first node that passes over nodes without a name
    // and compares without regard to case.
    auto walk = [this](const char* name) -> const ColorNode* {
        for (const ColorNode* node = &list->first; node != nullptr; node = node->next)
            if (node->name != nullptr && stricmp(node->name, name) == 0) return node;
        return nullptr;
    };
    for (int i = 0; i < 3000; ++i) {
        if (i % 97 == 0) {
            ASSERT_NE(zel::duv::appendFileColor(list), nullptr);  // unnamed
        }
        std::string name = "Colour " + std::to_string(i % 1000);
        // From 1000 on, the names repeat the first thousand in other cases, so a lookup that
        // returned the newest node would differ from the walk.
        if (i >= 1000) name = (i % 2 ? "COLOUR " : "colour ") + std::to_string(i % 1000);
        defineFileColor(name.c_str(), static_cast<uint8_t>(i), 0, 0);
        // The probes are the name just defined, one defined earlier (i / 3 is at most i), a
        // built-in and a name that is never defined. Looking up after each append makes the index
        // take in new nodes as they come.
        for (const std::string& probe : {name, std::string("cOLOUR ") + std::to_string(i / 3),
                                         std::string("yellow"), std::string("Colour x")})
            ASSERT_EQ(zel::duv::findColorNode(list, probe.c_str()), walk(probe.c_str())) << probe;
    }
    // Node 5 has red 5. Its later namesakes, 1005 and 2005, have 237 and 213 once cut to a byte.
    EXPECT_EQ(zel::duv::findColorNode(list, "COLOUR 5")->red, 5);
}

// Runs of lookups of one name, the way files use a colour, answer as the
// first lookup did, and a name missed once is found once it is defined.
TEST_F(ColorListTest, RepeatedLookupsKeepTheFirstMatch) {
    defineFileColor("Orange", 255, 128, 0);
    const ColorNode* orange = zel::duv::findColorNode(list, "Orange");
    ASSERT_NE(orange, nullptr);
    defineFileColor("orange", 1, 1, 1);
    defineFileColor("ORANGE", 2, 2, 2);
    // Compares node addresses, so a later node of the same name fails whatever its colour.
    for (const char* probe : {"Orange", "Orange", "orange", "ORANGE", "Orange"})
        EXPECT_EQ(zel::duv::findColorNode(list, probe), orange) << probe;
    // Missing twice in a row covers a remembered miss. The definition that follows must undo it,
    // or Purple would stay unknown.
    EXPECT_EQ(zel::duv::findColorNode(list, "Purple"), nullptr);
    EXPECT_EQ(zel::duv::findColorNode(list, "Purple"), nullptr);
    defineFileColor("PURPLE", 128, 0, 128);
    const ColorNode* purple = zel::duv::findColorNode(list, "Purple");
    ASSERT_NE(purple, nullptr);
    EXPECT_EQ(purple->red, 128);
    EXPECT_EQ(zel::duv::findColorNode(list, "red")->red, 255);
    EXPECT_EQ(zel::duv::findColorNode(list, "Purple"), purple);
}

// Indices continue after White and Black, so Orange gets 2 and Blue 3. Marking a colour again, in
// any case, keeps its index and does not raise useCount. An unknown name gives 22.
TEST_F(ColorListTest, UseIndicesFollowFirstUse) {
    defineFileColor("Orange", 255, 128, 0);
    EXPECT_EQ(zel::duv::markColorAsUsed(list, "orange"), 0);
    EXPECT_EQ(zel::duv::markColorAsUsed(list, "BLUE"), 0);
    EXPECT_EQ(zel::duv::markColorAsUsed(list, "Orange"), 0);  // already has one
    EXPECT_EQ(zel::duv::markColorAsUsed(list, "White"), 0);
    EXPECT_EQ(zel::duv::findColorNode(list, "Orange")->useIndex, 2);
    EXPECT_EQ(zel::duv::findColorNode(list, "Blue")->useIndex, 3);
    EXPECT_EQ(zel::duv::findColorNode(list, "White")->useIndex, 0);
    EXPECT_EQ(list->useCount, 4);
    EXPECT_EQ(zel::duv::markColorAsUsed(list, "Purple"), 22);
}

// The unnamed node stays in the chain ahead of Late, so a search must step over it and go on.
TEST_F(ColorListTest, NodeWithoutANameIsSkipped) {
    ASSERT_NE(zel::duv::appendFileColor(list), nullptr);  // its name read failed
    defineFileColor("Late", 9, 9, 9);
    EXPECT_EQ(zel::duv::findColorNode(list, "Late")->red, 9);
    EXPECT_EQ(zel::duv::markColorAsUsed(list, ""), 22);
}

// skip is the number of allocations that succeed before one fails. Values 0 to 7 cover the header
// and the seven nodes; with 8, creation would succeed.
TEST(ColorList, EveryAllocationFailureGives27AndFreesCleanly) {
    // header, then seven built-in nodes (the first is inline)
    for (int skip = 0; skip < 8; ++skip) {
        SCOPED_TRACE(skip);
        ColorList* list = nullptr;
        {
            // The inner block ends the forced failure before the list is freed.
            duvtest::AllocationFailure fail(skip);
            EXPECT_EQ(zel::duv::createColorList(&list), 27);
        }
        zel::duv::freeColorList(&list);  // the leak checker sees what was kept
    }
}

struct CmykCase {
    double c, m, y, k;
    uint8_t r, g, b;
};

// Black is added to each ink, not multiplied in: 10 % cyan with 5 % black gives 0.85 * 255 =
// 216.75, cut to 216, where a product would give 218.
TEST(CmykToRgb, ChannelsAreTruncatedWithoutALowerClamp) {
    const CmykCase cases[] = {
        {50, 0, 0, 0, 127, 255, 255},   {10, 0, 0, 5, 216, 242, 242}, {0, 0, 0, 100, 0, 0, 0},
        {80, 120, 0, 0, 50, 0, 255},     // (1 - 0.8) * 255 is just under 51; over 100 % gives 0
        {-100, 0, 0, 0, 254, 255, 255},  // 510 keeps its low 8 bits
    };
    for (const CmykCase& c : cases) {
        uint8_t r, g, b;
        zel::duv::cmykToRgb(c.c, c.m, c.y, c.k, &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.c << " " << c.k;
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

// Rounds up where cmykToRgb truncates: 50 % is 127.5 and gives 128 here, 127 there. Values over
// 100 are not clamped, so 200 % gives 510 and keeps its low byte, 254.
TEST(RgbPercent, CeilingOfPercentTimes255Hundredths) {
    EXPECT_EQ(zel::duv::rgbPercentToByte(100), 255);
    EXPECT_EQ(zel::duv::rgbPercentToByte(50), 128);
    EXPECT_EQ(zel::duv::rgbPercentToByte(1), 3);
    EXPECT_EQ(zel::duv::rgbPercentToByte(0), 0);
    EXPECT_EQ(zel::duv::rgbPercentToByte(200), (510 & 0xFF));
}

}  // namespace

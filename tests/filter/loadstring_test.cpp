/*
 * Checks the built-in string table through LoadString: the text copied for an id, the length
 * returned, and what happens when the buffer is small, absent or of no size. Buffers are filled
 * with '#' before a call, so that a missing terminator or a stray write shows.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "loadstr.h"

namespace {

struct LoadCase {
    int32_t id;
    const char* text;
    int32_t result;
};

class LoadStringCases : public ::testing::TestWithParam<LoadCase> {};

// The result leaves out the terminating null: "Driver" gives 6 and takes 7 bytes.
TEST_P(LoadStringCases, CopiesTextAndReturnsLength) {
    const LoadCase& c = GetParam();
    char buffer[144];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadString(0, c.id, buffer, sizeof buffer), c.result);
    EXPECT_STREQ(buffer, c.text);
}

// An id of -1 has low bits 0xFFFF and so finds the last entry itself, with its length 11; the
// unknown id 11 gets the same text but 0.
INSTANTIATE_TEST_SUITE_P(
    BuiltInTable, LoadStringCases,
    ::testing::Values(LoadCase{0, "~Defaults", 9}, LoadCase{1, "~Mode", 5},
                      LoadCase{3, "~Default Mode", 13}, LoadCase{4, "Driver", 6},
                      LoadCase{5, "ColorTableSource", 16}, LoadCase{9, "FILE", 4},
                      LoadCase{10, "PROFILE", 7}, LoadCase{0x1407, "DUV Import", 10},
                      LoadCase{0xFFFF, "Not Defined", 11}, LoadCase{-1, "Not Defined", 11},
                      // unknown ids give the last entry's text and 0
                      LoadCase{11, "Not Defined", 0}, LoadCase{0x7FFF, "Not Defined", 0},
                      // only the low 16 bits take part
                      LoadCase{0x10004, "Driver", 6}, LoadCase{0x7FFF0009, "FILE", 4}));

TEST(LoadString, TooSmallBufferGetsNothing) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // "Driver" needs 7 bytes: 6 is one short.
    EXPECT_EQ(LoadString(0, 4, buffer, 6), 6);
    // A text that does not fit is not cut: the buffer stays untouched, though the call above still
    // returned the full length.
    EXPECT_EQ(std::memcmp(buffer, "########", 8), 0);
    EXPECT_EQ(LoadString(0, 4, buffer, 7), 6);
    EXPECT_STREQ(buffer, "Driver");

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadString(0, 99, buffer, 8), 0);  // "Not Defined" does not fit either
    EXPECT_EQ(std::memcmp(buffer, "########", 8), 0);
}

TEST(LoadString, ZeroOrNegativeSizeCopiesNothing) {
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(LoadString(0, 9, buffer, 0), 4);
    EXPECT_EQ(LoadString(0, 9, buffer, -5), 4);
    // A null buffer is accepted even with a positive size, and the length still comes back.
    EXPECT_EQ(LoadString(0, 9, nullptr, 144), 4);
    EXPECT_EQ(buffer[0], '#');
}

}  // namespace

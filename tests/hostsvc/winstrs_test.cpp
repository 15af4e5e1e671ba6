/*
 * Pins the results of the case-folding, case-blind comparison, rounding and absolute-value
 * functions from duv/winstrs.h. Comparison and rounding cases sit mostly in tables, where a row
 * holds the arguments and the exact integer expected, so a new case is one more row. Comparisons
 * are checked for their value and not just their sign, which runs opposite to that of strcmp.
 */
#include "duv/winstrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CaseFolding, InPlaceAndReturnsTheSameAddress) {
    // The functions write into their argument, so the texts are char arrays: modifying a string
    // literal is undefined.
    char text[] = "Ab1-z";
    EXPECT_EQ(strupr(text), text);
    EXPECT_STREQ(text, "AB1-Z");
    EXPECT_EQ(strlwr(text), text);
    EXPECT_STREQ(text, "ab1-z");
    char mixed[] = "MiXeD \xC9";
    EXPECT_EQ(strlower(mixed), mixed);
    EXPECT_STREQ(mixed, "mixed \xC9");  // only ASCII letters change in the default locale
    char empty[] = "";
    EXPECT_EQ(strupr(empty), empty);
    EXPECT_STREQ(empty, "");
}

struct CompareCase {
    const char* a;
    const char* b;
    int32_t result;
};

class StricmpCases : public ::testing::TestWithParam<CompareCase> {};

TEST_P(StricmpCases, ReversedSignOfStrcmp) {
    EXPECT_EQ(stricmp(GetParam().a, GetParam().b), GetParam().result);
}

// The result is the second text's upper-case byte minus the first's where they first differ: "ab"
// against "abc" gives 'C' - 0 = 67.
INSTANTIATE_TEST_SUITE_P(
    Table, StricmpCases,
    ::testing::Values(CompareCase{"Hello", "hELLO", 0}, CompareCase{"abc", "abd", 1},
                      CompareCase{"abd", "abc", -1}, CompareCase{"", "", 0},
                      CompareCase{"abc", "ABD", 1}, CompareCase{"ab", "abc", 67},
                      CompareCase{"abc", "ab", -67},
                      // bytes above 127 compare as signed values
                      CompareCase{"\xE9", "a", 'A' - static_cast<signed char>('\xE9')}));

TEST(Strnicmp, StopsAtCountOrAtTheTerminators) {
    EXPECT_EQ(strnicmp("abcX", "ABCY", 3), 0);
    EXPECT_EQ(strnicmp("abcX", "ABCY", 4), 'Y' - 'X');
    EXPECT_EQ(strnicmp("anything", "else", 0), 0);
    EXPECT_EQ(strnicmp("ab", "abc", 3), 'C');
    // Reads nothing past either terminator: the sanitizer build checks these.
    static const char a[] = {'a', 'b', '\0'};
    static const char b[] = {'A', 'B', '\0'};
    EXPECT_EQ(strnicmp(a, b, 10), 0);
}

struct RoundCase {
    double x;
    int32_t result;
};

class RounddCases : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RounddCases, HalfAwayFromZero) {
    EXPECT_EQ(roundd(GetParam().x), GetParam().result) << GetParam().x;
    EXPECT_EQ(lroundd(GetParam().x), GetParam().result) << GetParam().x;
}

// 0.49999999999999994 + 0.5 rounds to 1.0 in a double, so the 1 expected there is what adding a
// half and truncating gives.
INSTANTIATE_TEST_SUITE_P(
    Table, RounddCases,
    ::testing::Values(RoundCase{2.5, 3}, RoundCase{-2.5, -3}, RoundCase{0.4, 0},
                      RoundCase{-0.5, -1}, RoundCase{0.0, 0}, RoundCase{-0.0, 0},
                      RoundCase{0.49999999999999994, 1}, RoundCase{1.4999, 1},
                      RoundCase{-1.4999, -1}, RoundCase{2147483646.6, 2147483647},
                      RoundCase{-2147483647.6, -2147483648},
                      // outside the 32-bit range: saturated
                      RoundCase{1e12, 2147483647}, RoundCase{-1e12, -2147483647 - 1},
                      RoundCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(Dabs, FlipsNonPositiveValues) {
    EXPECT_EQ(dabs(-3.5), 3.5);
    EXPECT_EQ(dabs(3.5), 3.5);
    // -0.0 == 0.0 holds, so this passes for a zero of either sign; the signbit check below tells
    // them apart.
    EXPECT_EQ(dabs(0.0), 0.0);
    EXPECT_FALSE(std::signbit(dabs(-0.0)));
}

}  // namespace

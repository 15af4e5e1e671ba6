// Cleaning of profile lines and the numbers read from profiles.
#include <gtest/gtest.h>

#include <string>

#include "duv/winprof.h"

namespace {

struct StripCase {
    const char* text;
    int32_t flags;
    const char* expected;
};

class StripChars : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripChars, CleansInPlace) {
    // Cleaning writes into its argument, so each case works on a copy and not on the string
    // literal.
    std::string text = GetParam().text;
    char* result = stripChars(text.data(), GetParam().flags);
    // Even when leading blanks go, the text moves to the front of the buffer; the result is not a
    // pointer into its middle.
    EXPECT_EQ(result, text.data());
    EXPECT_STREQ(result, GetParam().expected);
}

// Order matters in these rows. In "  [ Mode 1 ]  " the inner blanks become outer ones once the
// brackets are gone, so trimming has to come after that; likewise the blank before "; note" goes
// only after the comment is cut. Of three quotes in a row, the first two give one and the third,
// left single, is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, StripChars,
    ::testing::Values(
        // header cleaning: brackets and quotes go, a doubled quote stands for one
        StripCase{"[Colors]\r\n", ZEL_STRIP_HEADER, "Colors"},
        StripCase{"  [ Mode 1 ]  ", ZEL_STRIP_HEADER, "Mode 1"},
        StripCase{"[My \"\"Big\"\" \"Mode]", ZEL_STRIP_HEADER, "My \"Big\" Mode"},
        StripCase{"\"\"\"", ZEL_STRIP_HEADER, "\""},
        StripCase{"[a]b]; note", ZEL_STRIP_HEADER, "ab"},
        StripCase{"Colors", ZEL_STRIP_HEADER, "Colors"},
        // entry cleaning keeps brackets and quotes; comments go even inside quotes
        StripCase{"Key=Value ; note\n", ZEL_STRIP_ENTRY, "Key=Value"},
        StripCase{"Key=\"a;b\"", ZEL_STRIP_ENTRY, "Key=\"a"},
        StripCase{"Key=[x] \"y\"", ZEL_STRIP_ENTRY, "Key=[x] \"y\""},
        StripCase{" Key = x ", ZEL_STRIP_ENTRY, "Key = x"},
        StripCase{"\tKey\t", ZEL_STRIP_ENTRY, "\tKey\t"},  // only blanks are trimmed
        StripCase{"a\rb\nc", ZEL_STRIP_ENTRY, "abc"},
        StripCase{"; only a comment", ZEL_STRIP_ENTRY, ""}, StripCase{"", ZEL_STRIP_ENTRY, ""}));

TEST(StripChars, NullIsReturned) {
    EXPECT_EQ(stripChars(nullptr, 0), nullptr);
    EXPECT_EQ(stripComments(nullptr), nullptr);
    EXPECT_EQ(stripLdgTrlg(nullptr, ' '), nullptr);
}

// Later semicolons play no part: the terminator replaces the first one, so "a=b;c;d" ends after
// "a=b".
TEST(StripComments, CutsAtTheFirstSemicolon) {
    char text[] = "a=b;c;d";
    EXPECT_EQ(stripComments(text), text);
    EXPECT_STREQ(text, "a=b");
    char none[] = "a=b";
    EXPECT_STREQ(stripComments(none), "a=b");
}

struct TrimCase {
    const char* text;
    char c;
    const char* expected;
};

class StripLdgTrlg : public ::testing::TestWithParam<TrimCase> {};

TEST_P(StripLdgTrlg, BothEnds) {
    std::string text = GetParam().text;
    EXPECT_EQ(stripLdgTrlg(text.data(), GetParam().c), text.data());
    EXPECT_STREQ(text.c_str(), GetParam().expected);
}

// Other characters are stripped in runs, as "xxaxx" shows. For two quotes, the front pass takes
// one and the other is now the first character, which the end pass must keep; a single quote is
// already gone after the front pass.
INSTANTIATE_TEST_SUITE_P(
    Table, StripLdgTrlg,
    ::testing::Values(TrimCase{"   a b   ", ' ', "a b"}, TrimCase{"     ", ' ', ""},
                      TrimCase{"", ' ', ""}, TrimCase{"xxaxx", 'x', "a"},
                      // quotes: one at each end at most
                      TrimCase{"\"value\"", '"', "value"}, TrimCase{"\"\"v\"\"", '"', "\"v\""},
                      TrimCase{"\"open", '"', "open"}, TrimCase{"close\"", '"', "close"},
                      // the end pass keeps the first character: two quotes keep one
                      TrimCase{"\"\"", '"', "\""}, TrimCase{"\"", '"', ""}));

struct NumberCase {
    const char* text;
    int32_t result;
    int32_t value;  // when result is 1
};

class IntegerCases : public ::testing::TestWithParam<NumberCase> {};

TEST_P(IntegerCases, StrIsAnInteger) {
    // The value -777 marks the output as untouched: a rejected text must return 0 and leave it
    // alone.
    int32_t value = -777;
    EXPECT_EQ(StrIsAnInteger(GetParam().text, &value), GetParam().result);
    EXPECT_EQ(value, GetParam().result == 1 ? GetParam().value : -777);
}

// The two bases overflow differently. Decimal stops at 2147483647, while hex keeps the low 32
// bits: 0x123456789 loses its leading 1, and 0xFFFFFFFF reads as -1. A bare "0x" is accepted as 0,
// but a sign or a leading blank is rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerCases,
    ::testing::Values(NumberCase{"12", 1, 12}, NumberCase{"12abc", 1, 12}, NumberCase{"0", 1, 0},
                      NumberCase{"007", 1, 7}, NumberCase{"0x1F", 1, 31}, NumberCase{"0X1f", 1, 31},
                      NumberCase{"0x", 1, 0}, NumberCase{"0xg", 1, 0},
                      NumberCase{"0xFFFFFFFF", 1, -1}, NumberCase{"0x123456789", 1, 0x23456789},
                      NumberCase{"2147483647", 1, 2147483647},
                      NumberCase{"2147483648", 1, 2147483647},
                      NumberCase{"99999999999999999999999", 1, 2147483647}, NumberCase{"-5", 0, 0},
                      NumberCase{"+5", 0, 0}, NumberCase{" 5", 0, 0}, NumberCase{"", 0, 0},
                      NumberCase{"abc", 0, 0}));

TEST(StrIsHexDigit, NeedsThePrefix) {
    int32_t value = -777;
    EXPECT_EQ(StrIsHexDigit("1F", &value), 0);
    EXPECT_EQ(StrIsHexDigit("x1F", &value), 0);
    EXPECT_EQ(StrIsHexDigit("", &value), 0);
    EXPECT_EQ(StrIsHexDigit(nullptr, &value), 0);
    EXPECT_EQ(value, -777);
    // Digits of either case are read up to the first character that is not one, here the blank.
    EXPECT_EQ(StrIsHexDigit("0xaBc9 rest", &value), 1);
    EXPECT_EQ(value, 0xABC9);
    EXPECT_EQ(StrIsAnInteger(nullptr, &value), 0);
}

}  // namespace

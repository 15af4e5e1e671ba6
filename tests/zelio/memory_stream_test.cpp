// Streams over a caller's memory block: trimming, growth, the terminator.
#include <gtest/gtest.h>

#include "alloc_control.h"
#include "stream_support.h"

namespace {

using ziotest::MemoryBlock;

// Exercises streams over a block that the caller owns, opened through MemoryBlock. At open the end
// of the data is found by working back over zero bytes and one terminator byte, 0xFF; writes then
// fill the block and enlarge it by the growth increment when one is given. Closing a stream opened
// for writing puts a new terminator behind the data, which can itself need room and fail. Growth
// may move the block, so the tests look at it through the caller's variable, never through an
// address kept from before. The last test swaps the shared document-mode routes and has to put
// them back.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// One block as the caller hands it over, and what opening it should make of it. In these cases
// dataSize equals the length of data.
struct TrimCase {
    const char* name;
    std::string block;
    uint32_t dataSize;  // what the descriptor says afterwards
    std::string data;
};

class MemoryTrim : public testing::TestWithParam<TrimCase> {};

// Reading one byte at a time makes the end of the data show at its exact position. The extra read
// must give 0, and seeking to the end must agree with the number of bytes read.
TEST_P(MemoryTrim, DataEndBeforeTrailingZerosAndTheirTerminator) {
    const TrimCase& c = GetParam();
    MemoryBlock block(c.block);
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(block.source()->dwSize, c.dataSize);
    EXPECT_EQ(ziotest::readAll(h, 1), c.data);
    char byte;
    EXPECT_EQ(zelRead(h, &byte, 1), 0);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_END), static_cast<int32_t>(c.data.size()));
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(block.bytes(), c.block) << "reading leaves the block alone";
}

// "terminated" drops two zeros and then 0xFF, leaving 3 bytes. "unterminated" has no zeros, yet
// its last byte is still taken as the terminator, so "ABC" gives "AB". A zero inside the data
// survives because trimming stops at the first byte from the end that is not zero. The all-zero
// and empty blocks check that the size stops at 0 and does not wrap.
INSTANTIATE_TEST_SUITE_P(
    Blocks, MemoryTrim,
    testing::Values(TrimCase{"terminated", bytesOf({0x41, 0x42, 0x43, 0xFF, 0, 0}), 3, "ABC"},
                    TrimCase{"unterminated", "ABC", 2, "AB"},
                    TrimCase{"zeroInside", bytesOf({0x41, 0, 0x43, 0xFF}), 3,
                             bytesOf({0x41, 0, 0x43})},
                    TrimCase{"allZero", std::string(8, '\0'), 0, ""}, TrimCase{"empty", "", 0, ""},
                    TrimCase{"terminatorOnly", bytesOf({0xFF, 0, 0}), 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryStream, GrowsWhenWrittenPastItsEndAndLeavesATerminator) {
    MemoryBlock block(std::string(4, '\0'), 4, 8);
    // Create mode starts with no data, so the six bytes go to offset 0: four fit, and the
    // remaining two force the growth.
    const ZelHandle h = block.open(ZEL_OPEN_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(zelWrite(h, "abcdef", 6), 6);
    EXPECT_EQ(block.size(), 12u) << "one growth: 4 + 8 bytes";
    EXPECT_EQ(zelClose(h), 0);
    // Six data bytes, the terminator and five zeros make up the 12 bytes, so memory gained by
    // growth is expected to be zeroed.
    EXPECT_EQ(block.bytes(), std::string("abcdef\xFF", 7) + std::string(5, '\0'));

    // Reopened, the terminator and the zero bytes are not data.
    block.source()->dwSize = block.size();
    // dwSize was set to the full 12 bytes first, because the descriptor has to state the size of
    // the block for the trim to start from its end.
    const ZelHandle again = block.open(ZEL_OPEN_READ);
    EXPECT_EQ(ziotest::readAll(again, 100), "abcdef");
    zelClose(again);
}

// Starting at 1 byte and growing by 3, the block is enlarged many times while single bytes are
// written: 1 + 3 * 333 = 1000. Each growth may move it, and bytes() reads through the caller's
// variable, so a stale address there would show as wrong data.
TEST(MemoryStream, GrowthKeepsTheCallersVariableCurrent) {
    MemoryBlock block("", 1, 3);
    const ZelHandle h = block.open(ZEL_OPEN_CREATE);
    const std::string text = ziotest::pattern(1000);
    for (char c : text) ASSERT_EQ(zelWrite(h, &c, 1), 1);
    EXPECT_EQ(block.bytes().substr(0, 1000), text);
    EXPECT_EQ(block.size(), 1000u) << "1 + 3k bytes, the smallest that holds 1000";
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_SET), 0);
    EXPECT_EQ(ziotest::readAll(h, 333), text);
    EXPECT_EQ(zelClose(h), 0);
    // The data filled the block to its last byte, so the close had to grow it once more to place
    // the terminator at index 1000.
    EXPECT_EQ(static_cast<uint8_t>(block.bytes()[1000]), 0xFF);
}

// A block without a growth increment cannot grow: writes end with what fit.
TEST(MemoryStream, WithoutGrowthAWriteStopsAtTheEndOfTheBlock) {
    MemoryBlock block(std::string(4, '\0'), 4, 0);
    const ZelHandle h = block.open(ZEL_OPEN_CREATE);
    // A write that cannot grow is partial, four of six bytes, and the next one gives 0. Neither
    // counts as a failure with -1; that comes from the close.
    EXPECT_EQ(zelWrite(h, "abcdef", 6), 4);
    EXPECT_EQ(zelWrite(h, "g", 1), 0);
    EXPECT_EQ(block.size(), 4u);
    EXPECT_EQ(zelClose(h), -1) << "no room for the terminator";
    EXPECT_EQ(block.bytes(), "abcd");
}

// The mode allows writing into the block but lacks what the write modes add: the seek limit does
// not follow the data, and the close leaves no terminator. The bytes after "abc" therefore keep
// their old "x".
TEST(MemoryStream, StartEmptyAloneWritesButIsNotOpenForWriting) {
    MemoryBlock block(std::string(8, 'x'), 8, 4);
    const ZelHandle h = block.open(ZEL_OPEN_EMPTY);
    char byte;
    EXPECT_EQ(zelRead(h, &byte, 1), 0) << "starts with no data";
    EXPECT_EQ(zelWrite(h, "abc", 3), 3);
    // Its length at open is that of no data: offset 0, its end then, is as
    // far as it seeks.
    EXPECT_EQ(zelSeek(h, 1, ZEL_SEEK_SET), -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_SET), 0);
    EXPECT_EQ(zelSeek(h, -3, ZEL_SEEK_CUR), -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_END), 3) << "the end is not checked against the length";
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(block.bytes(), "abcxxxxx") << "no terminator";
}

// The data is "hello", so offset 5 is a legal place to stand although nothing can be read there,
// and 6 is out of range. Reading at the end gives 0 and is not an error; a refused seek sets
// nError to -1, and good seeks still work after it.
TEST(MemoryStream, ReadOnlySeeksStopAtTheEndOfTheData) {
    MemoryBlock block("hello\xFF");
    const uint32_t blockSize = block.size();
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    EXPECT_EQ(zelSeek(h, 4, ZEL_SEEK_SET), 4);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), 4);
    EXPECT_EQ(ziotest::controlBlock(h)->nError, 0);
    // Standing at the end, as a record skipped by its length leaves a reader.
    EXPECT_EQ(zelSeek(h, 5, ZEL_SEEK_SET), 5);
    EXPECT_EQ(zelSeek(h, -1, ZEL_SEEK_CUR), 4);
    EXPECT_EQ(zelSeek(h, 1, ZEL_SEEK_CUR), 5);
    char none;
    EXPECT_EQ(zelRead(h, &none, 1), 0);
    EXPECT_EQ(block.size(), blockSize) << "a reader never grows the block";
    EXPECT_EQ(ziotest::controlBlock(h)->nError, 0);
    EXPECT_EQ(zelSeek(h, 6, ZEL_SEEK_SET), -1) << "nothing lies beyond the end";
    EXPECT_EQ(ziotest::controlBlock(h)->nError, -1);
    EXPECT_EQ(zelSeek(h, 4, ZEL_SEEK_SET), 4);
    EXPECT_EQ(zelSeek(h, -1, ZEL_SEEK_SET), -1);
    EXPECT_EQ(zelSeek(h, -5, ZEL_SEEK_CUR), -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_END), 5);
    EXPECT_EQ(zelSeek(h, -2, ZEL_SEEK_END), 3);
    char two[2];
    EXPECT_EQ(zelRead(h, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "lo");
    zelClose(h);
}

// Offsets are tried that fall before the start (3 - 4), that lie at the extremes of 32 bits, and
// origins outside 0 to 2. The position must still be 0 afterwards, which the read of "a" confirms.
TEST(MemoryStream, BadSeeksNeverReachOutsideTheBlock) {
    MemoryBlock block("abc\xFF");
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    EXPECT_EQ(zelSeek(h, -4, ZEL_SEEK_END), -1);
    EXPECT_EQ(zelSeek(h, INT32_MIN, ZEL_SEEK_END), -1);
    EXPECT_EQ(zelSeek(h, 0, 3), -1);
    EXPECT_EQ(zelSeek(h, 0, -1), -1);
    EXPECT_EQ(zelSeek(h, INT32_MAX, ZEL_SEEK_CUR), -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), 0) << "failed seeks leave the position";
    char byte;
    EXPECT_EQ(zelRead(h, &byte, 1), 1);
    EXPECT_EQ(byte, 'a');
    zelClose(h);
}

TEST(MemoryStream, WritableSeekBeyondTheBlockGrowsIt) {
    MemoryBlock block("ab\xFF", 3, 2);
    const ZelHandle h = block.open(ZEL_OPEN_UPDATE);
    // The block becomes 10 + 2 + 1 = 13 bytes. The extra byte keeps room for a terminator even
    // without an increment, so "z" at 10 and 0xFF at 11 both fit.
    EXPECT_EQ(zelSeek(h, 10, ZEL_SEEK_SET), 10);
    EXPECT_EQ(block.size(), 13u) << "offset + growth + 1";
    EXPECT_EQ(zelWrite(h, "z", 1), 1);
    EXPECT_EQ(zelClose(h), 0);
    const std::string bytes = block.bytes();
    EXPECT_EQ(bytes.substr(0, 2), "ab");
    EXPECT_EQ(bytes[10], 'z');
    EXPECT_EQ(static_cast<uint8_t>(bytes[11]), 0xFF);
}

// The end is that of the data, 2, not of the 3-byte block, so 5 from the end is 7 and the size
// becomes 7 + 2 + 1 = 10. Seeking over the old terminator at index 2 does not clear it.
TEST(MemoryStream, SeekFromTheEndBeyondTheBlockGrowsItToo) {
    MemoryBlock block("ab\xFF", 3, 2);
    const ZelHandle h = block.open(ZEL_OPEN_UPDATE);
    EXPECT_EQ(zelSeek(h, 5, ZEL_SEEK_END), 7);
    EXPECT_EQ(block.size(), 10u) << "as an absolute seek there would";
    EXPECT_EQ(zelWrite(h, "z", 1), 1);
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(block.bytes(), std::string("ab\xFF\0\0\0\0z\xFF\0", 10))
        << "the old terminator stays";
}

// The error flag is sticky, but it stops only writes that would need room.
TEST(MemoryStream, ErrorFlagStopsOnlyWritesThatNeedMoreRoom) {
    MemoryBlock block(std::string(4, '\0'), 4, 4);
    const ZelHandle h = block.open(ZEL_OPEN_CREATE);
    // An origin that does not exist is used just to set the error flag without touching the data.
    EXPECT_EQ(zelSeek(h, 0, 9), -1);
    ASSERT_EQ(ziotest::controlBlock(h)->nError, -1);
    EXPECT_EQ(zelWrite(h, "abc", 3), 3);
    // Without the error this write would have grown the block by 4. With it, the write is refused
    // whole, not cut to the one byte that fits.
    EXPECT_EQ(zelWrite(h, "de", 2), 0) << "one byte of room, two asked";
    EXPECT_EQ(zelWrite(h, "d", 1), 1);
    EXPECT_EQ(block.bytes(), "abcd") << "the refused write left nothing behind";
    EXPECT_EQ(zelClose(h), -1) << "no room for the terminator either";
}

TEST(MemoryStream, FailedGrowthLeavesBlockPositionAndLimit) {
    MemoryBlock block(std::string(4, '\0'), 4, 4);
    const ZelHandle h = block.open(ZEL_OPEN_CREATE);
    ASSERT_EQ(zelWrite(h, "abcd", 4), 4);
    void* before = block.data();
    {
        // The failure object lives in this inner block, so the checks after it run with allocation
        // working again.
        duvtest::AllocationFailure failure(0, 10);
        EXPECT_EQ(zelWrite(h, "e", 1), -1);
        EXPECT_EQ(zelSeek(h, 100, ZEL_SEEK_SET), -1);
    }
    EXPECT_EQ(block.data(), before);
    EXPECT_EQ(block.size(), 4u);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), 4);
    // nLimit is the last usable index, one less than the size of 4; a limit raised before the
    // allocation succeeded would let later writes run past the block.
    EXPECT_EQ(ziotest::controlBlock(h)->nLimit, 3);
    EXPECT_EQ(ziotest::controlBlock(h)->nError, -1);
    // In error with a full buffer, writes take nothing until the stream is reopened.
    EXPECT_EQ(zelWrite(h, "e", 1), 0);
    EXPECT_EQ(zelClose(h), -1);
}

TEST(MemoryStream, OpenFailsWithoutASourceAndLeavesNothing) {
    duvtest::resetAllocationCount();
    EXPECT_EQ(zelOpen(nullptr, nullptr, ZEL_OPEN_READ), 0u);
    EXPECT_EQ(zelOpen("", nullptr, ZEL_OPEN_READ), 0u);
    // lpData is the address of a variable that holds the block's address, so there are two levels
    // to be null: here lpData itself is zero, and further down it names a variable that is null.
    ZelIOSource empty{};
    EXPECT_EQ(zelOpen(nullptr, &empty, ZEL_OPEN_READ), 0u) << "no block named";
    void* nothing = nullptr;
    empty.lpData = reinterpret_cast<ZelWord>(&nothing);
    EXPECT_EQ(zelOpen(nullptr, &empty, ZEL_OPEN_READ), 0u);
    MemoryBlock block("abc\xFF");
    {
        duvtest::AllocationFailure failure;
        EXPECT_EQ(block.open(ZEL_OPEN_READ), 0u);
    }
    // Leak checking in the sanitizer build shows that nothing stayed allocated.
}

TEST(MemoryStream, ASizeLargerThanTheBlockIsHeldToTheBlock) {
    MemoryBlock block("abcd", 4);
    // The claimed size is cut to the real 4 bytes before trimming. The last byte then goes as the
    // terminator, which is why "abc" comes back and not "abcd".
    block.source()->dwSize = 4096;
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ziotest::readAll(h, 64), "abc");
    zelClose(h);
}

// Order and real start at 9 so that a result of 0 must have been stored by the call and cannot be
// left over.
TEST(MemoryStream, LineFormatStartsAtLfAndDataFormatAtZero) {
    MemoryBlock block("x\xFF");
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    EXPECT_EQ(ziotest::controlBlock(h)->wLineFormat, 2);
    uint16_t order = 9, real = 9;
    EXPECT_EQ(zelGetDataFormat(h, &order, &real), 0);
    EXPECT_EQ(order, 0);
    EXPECT_EQ(real, 0);
    EXPECT_EQ(FillZelIOBuf(h), 0);
    zelClose(h);
}

}  // namespace

namespace {

int32_t routedRead(ZelHandle, void*, int32_t count) { return 1000 + count; }
int32_t routedSeek(ZelHandle, int32_t offset, int32_t origin) {
    return 2000 + offset * 10 + origin;
}

// Handles in document mode read and seek through the compound-document
// reader; one that belongs to no document fails.
TEST(MemoryStream, DocumentModeRoutesReadAndSeek) {
    MemoryBlock block("abc\xFF");
    const ZelHandle h = block.open(ZEL_OPEN_READ);
    ziotest::controlBlock(h)->bDocMode = 1;
    char byte;
    EXPECT_EQ(zelRead(h, &byte, 1), -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), -1);
    const zel::io::DocModeRoutes saved = zel::io::docModeRoutes;
    zel::io::docModeRoutes = {routedRead, routedSeek};
    // Asking for 5 bytes with a one-byte buffer works here because routedRead does not touch the
    // buffer.
    EXPECT_EQ(zelRead(h, &byte, 5), 1005);
    EXPECT_EQ(zelSeek(h, 3, ZEL_SEEK_END), 2032);
    zel::io::docModeRoutes = saved;
    // Back in normal mode, the read and the close use the memory block again.
    ziotest::controlBlock(h)->bDocMode = 0;
    EXPECT_EQ(zelRead(h, &byte, 1), 1);
    zelClose(h);
}

}  // namespace

// Typed, record and line data in either byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "alloc_control.h"
#include "io_control.h"
#include "stream_support.h"

namespace {

using ziotest::MemoryBlock;

// Checks how typed values, records described by format strings, and text lines pass between a
// stream and memory. Input and Output wrap a memory stream with a chosen byte order and real
// format, and Memory builds the expected image of a record, gaps included. The record tests
// compare three things: the result, the destination memory and the number of stream bytes
// consumed. Stream data is packed while memory is aligned, so most of the offsets worked out here
// come from that difference. Destinations are prefilled with 0xAA where it matters whether a byte
// was zeroed or left alone.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A readable stream over exactly these bytes (the terminator keeps any
// trailing zero bytes in the data).
class Input {
public:
    // The format is a property of the open stream, so it can be set only after the open has given
    // a handle.
    explicit Input(const std::string& bytes, uint16_t order = ZEL_ORDER_LITTLE,
                   uint16_t real = ZEL_REAL_IEEE)
        : block_(bytes + "\xFF") {
        handle_ = block_.open(ZEL_OPEN_READ);
        zelSetDataFormat(handle_, order, real);
    }
    // The body runs before block_ is destroyed, so the stream is closed while its memory still
    // exists.
    ~Input() { zelClose(handle_); }
    ZelHandle handle() const { return handle_; }
    // A seek by 0 from the current position reports it without moving.
    int32_t position() const { return zelSeek(handle_, 0, ZEL_SEEK_CUR); }

private:
    MemoryBlock block_;
    ZelHandle handle_;
};

// A growing writable stream whose bytes can be looked at.
class Output {
public:
    // Starts with no data whatever the size. A growBy of 0 gives a stream that fills up, which the
    // tests of failing writes use.
    explicit Output(uint16_t order = ZEL_ORDER_LITTLE, uint16_t real = ZEL_REAL_IEEE,
                    uint32_t size = 16, uint32_t growBy = 64)
        : block_(std::string(size, '\0'), size, growBy) {
        handle_ = block_.open(ZEL_OPEN_CREATE);
        zelSetDataFormat(handle_, order, real);
    }
    ~Output() {
        if (handle_ != 0) zelClose(handle_);
    }
    ZelHandle handle() const { return handle_; }
    // Cuts the block at the current position, leaving out the unused zeros behind it. The result
    // is what was written only while the stream stands at the end of its writes, and it has no
    // terminator because the stream is still open.
    std::string bytes() const {
        const int32_t end = zelSeek(handle_, 0, ZEL_SEEK_CUR);
        return block_.bytes().substr(0, static_cast<size_t>(end));
    }

private:
    MemoryBlock block_;
    ZelHandle handle_;
};

// Expected memory of a record read: starts as the destination was filled
// (0xAA), then the bytes each item puts there.
class Memory {
public:
    explicit Memory(size_t size) : bytes_(size, '\xAA') {}
    // A literal passed as b ends at its first zero byte, so zeros have to be set with zero() or
    // value(). The setters return the object so that a record can be described in one chain.
    Memory& raw(size_t at, const std::string& b) {
        bytes_.replace(at, b.size(), b);
        return *this;
    }
    // The range is half open: zero(1, 4) clears bytes 1, 2 and 3.
    Memory& zero(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) bytes_[i] = '\0';
        return *this;
    }
    // Stores v in the machine's own byte order, as a finished read leaves it. The width is that of
    // T, so a plain literal needs the type spelled out, as in value<int32_t>; memcpy makes any
    // offset usable.
    template <typename T>
    Memory& value(size_t at, T v) {
        std::memcpy(bytes_.data() + at, &v, sizeof v);
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The casts to uint8_t stop a char above 0x7F from spreading its sign into the other byte. FE FF
// gives 0xFE | 0xFF00 = 0xFFFE, which is -2.
int16_t le16(const std::string& s, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
// Runs from the last byte to the first so that the first ends up lowest: 01 02 03 04 becomes
// 0x04030201. Working by shifts gives the same value on any machine, independently of the code
// under test.
int32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}
// Builds the bit pattern and copies it into the double, since a conversion from the integer would
// change the value and not just its type.
double le64(const std::string& s, size_t at) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The bytes 01 02 read as 0x0102 = 258 in big order and as 0x0201 = 513 in little order. The pair
// for -2 is swapped between the inputs, which checks that the sign is taken from the right byte.
TEST(TypedRead, ShortsInEitherByteOrder) {
    int16_t v[2];
    Input big(bytesOf({0x01, 0x02, 0xFF, 0xFE}), ZEL_ORDER_BIG);
    EXPECT_EQ(zelReadShort(big.handle(), v, 2), 2);
    EXPECT_EQ(v[0], 258);
    EXPECT_EQ(v[1], -2);
    Input little(bytesOf({0x01, 0x02, 0xFE, 0xFF}));
    EXPECT_EQ(zelReadShort(little.handle(), v, 2), 2);
    EXPECT_EQ(v[0], 513);
    EXPECT_EQ(v[1], -2);
}

TEST(TypedRead, LongsInEitherByteOrder) {
    int32_t v[2];
    Input big(bytesOf({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}), ZEL_ORDER_BIG);
    EXPECT_EQ(zelReadLong(big.handle(), v, 2), 2);
    EXPECT_EQ(v[0], 0x01020304);
    EXPECT_EQ(v[1], -2);
    Input little(bytesOf({0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(zelReadLong(little.handle(), v, 1), 1);
    EXPECT_EQ(v[0], 0x04030201);
}

// Three longs need 12 bytes and the stream has 10. The result is 0, not the two longs that did
// arrive, and the position still moves to the end, so a caller cannot simply retry. The repeated
// 0x11 makes v[0] the same in either byte order.
TEST(TypedRead, ShortReadGivesZeroAndConsumesWhatWasThere) {
    Input in(std::string(10, '\x11'));
    int32_t v[3] = {7, 7, 7};
    EXPECT_EQ(zelReadLong(in.handle(), v, 3), 0);
    EXPECT_EQ(in.position(), 10);
    EXPECT_EQ(v[0], 0x11111111) << "what arrived is left in place";
    EXPECT_EQ(zelReadLong(in.handle(), v, 0), 0);
    EXPECT_EQ(zelReadShort(in.handle(), nullptr, -1), 0);
}

// Five variables that start at 5 must still add up to 25, which shows that none of the
// destinations was touched.
TEST(TypedRead, NullHandleReadsNothing) {
    int16_t s[1] = {5};
    int32_t l[1] = {5};
    float f[1] = {5};
    double d[1] = {5};
    char c[1] = {5};
    EXPECT_EQ(zelReadChar(0, c, 1), 0);
    EXPECT_EQ(zelReadShort(0, s, 1), 0);
    EXPECT_EQ(zelReadLong(0, l, 1), 0);
    EXPECT_EQ(zelReadFloat(0, f, 1), 0);
    EXPECT_EQ(zelReadDouble(0, d, 1), 0);
    EXPECT_EQ(s[0] + l[0] + f[0] + d[0] + c[0], 25);
}

// Fixed reals are 32-bit integers holding the value times 65536: 0x00018000 is 98304, and 98304 /
// 65536 = 1.5. The negative one, 0xFFFE8000, is -98304. The IEEE pattern for 1.5 is 0x3FC00000 and
// follows the byte order as a long does.
TEST(TypedRead, FixedPointAndIeeeReals) {
    float f[2];
    Input fixed(bytesOf({0x00, 0x01, 0x80, 0x00, 0xFF, 0xFE, 0x80, 0x00}), ZEL_ORDER_BIG,
                ZEL_REAL_FIXED);
    EXPECT_EQ(zelReadFloat(fixed.handle(), f, 2), 2);
    EXPECT_EQ(f[0], 1.5f);
    EXPECT_EQ(f[1], -1.5f);
    Input ieee(bytesOf({0x3F, 0xC0, 0x00, 0x00}), ZEL_ORDER_BIG);
    EXPECT_EQ(zelReadFloat(ieee.handle(), f, 1), 1);
    EXPECT_EQ(f[0], 1.5f);
    Input ieeeLittle(bytesOf({0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(zelReadFloat(ieeeLittle.handle(), f, 1), 1);
    EXPECT_EQ(f[0], 1.5f);
}

// Exact comparison is intended: one misplaced or lost byte of the eight would give another number.
TEST(TypedRead, DoublesTakeAllEightBytesInStreamOrder) {
    double d;
    Input big(bytesOf({0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}), ZEL_ORDER_BIG);
    EXPECT_EQ(zelReadDouble(big.handle(), &d, 1), 1);
    EXPECT_EQ(d, 3.141592653589793);
    Input little(bytesOf({0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}));
    EXPECT_EQ(zelReadDouble(little.handle(), &d, 1), 1);
    EXPECT_EQ(d, 3.141592653589793);
}

// The values go out back to back without alignment: 4 bytes of shorts, 8 of longs, 4 of float and
// 8 of double make the 24 expected. Gaps belong to the record calls alone.
TEST(TypedWrite, EveryTypeInBothByteOrders) {
    const int16_t s[] = {258, -2};
    const int32_t l[] = {0x01020304, -2};
    const float f[] = {1.5f};
    const double d[] = {1.0};
    const struct {
        uint16_t order;
        std::string expected;
    } cases[] = {
        {ZEL_ORDER_BIG, bytesOf({1,    2,    0xFF, 0xFE, 1,    2,    3, 4, 0xFF, 0xFF, 0xFF, 0xFE,
                                 0x3F, 0xC0, 0,    0,    0x3F, 0xF0, 0, 0, 0,    0,    0,    0})},
        {ZEL_ORDER_LITTLE, bytesOf({2, 1, 0xFE, 0xFF, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF,
                                    0, 0, 0xC0, 0x3F, 0, 0, 0, 0, 0,    0,    0xF0, 0x3F})},
    };
    for (const auto& c : cases) {
        Output out(c.order);
        EXPECT_EQ(zelWriteShort(out.handle(), s, 2), 2);
        EXPECT_EQ(zelWriteLong(out.handle(), l, 2), 2);
        EXPECT_EQ(zelWriteFloat(out.handle(), f, 1), 1);
        EXPECT_EQ(zelWriteDouble(out.handle(), d, 1), 1);
        EXPECT_EQ(out.bytes(), c.expected) << c.order;
    }
}

// 1e10 does not fit in 16 integer bits and becomes the largest value, 7FFFFFFF, and -1e10 the
// smallest. NaN becomes 0. -0.00001 * 65536 is about -0.66, which truncates to 0; rounding down
// would give FFFFFFFF.
TEST(TypedWrite, FixedPointTruncatesTowardZeroAndSaturates) {
    Output out(ZEL_ORDER_BIG, ZEL_REAL_FIXED);
    const float values[] = {1.5f,     -1.5f, 1e10f, -1e10f, std::numeric_limits<float>::quiet_NaN(),
                            -0.00001f};
    EXPECT_EQ(zelWriteFloat(out.handle(), values, 6), 6);
    EXPECT_EQ(out.bytes(),
              bytesOf({0x00, 0x01, 0x80, 0x00, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF,
                       0x80, 0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0}));
}

TEST(TypedWrite, StopsAtTheFirstWriteThatTakesNothing) {
    const int32_t l[] = {1, 2, 3};
    {
        // Room for exactly one long and no growth: the first goes in, the second takes nothing,
        // and the result is 0 although four bytes were written. The result therefore does not tell
        // how much reached the stream.
        Output full(ZEL_ORDER_LITTLE, ZEL_REAL_IEEE, 4, 0);
        EXPECT_EQ(zelWriteLong(full.handle(), l, 3), 0);
        EXPECT_EQ(full.bytes(), bytesOf({1, 0, 0, 0}));
    }
    {
        // Here growth is permitted but the allocation fails, so the second long returns an error,
        // and -1 is passed on in place of 0.
        Output failing(ZEL_ORDER_LITTLE, ZEL_REAL_IEEE, 4, 4);
        duvtest::AllocationFailure failure(0, 10);
        EXPECT_EQ(zelWriteLong(failing.handle(), l, 3), -1);
    }
    EXPECT_EQ(zelWriteShort(0, nullptr, 2), 0);
    EXPECT_EQ(zelWriteLong(0, l, 3), 0);
    EXPECT_EQ(zelWriteLong(0, l, 0), 0);
}

// The formats of the system's own records, read from a packed stream into
// aligned memory.
TEST(ReadStruct, VersionRecord) {
    // Six packed bytes become 12 in memory. The first c is at 0, the long moves up to 4, the last
    // c is at 8, and the record is filled to a multiple of its widest item, 4. The gaps at 1 to 3
    // and 9 to 11 must turn from 0xAA to zero.
    Input in(bytesOf({0x01, 0x00, 0x00, 0x00, 0x01, 0x05}), ZEL_ORDER_BIG);
    std::string memory(12, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "clc", memory.data(), 1), 1);
    EXPECT_EQ(memory, Memory(12)
                          .raw(0, "\x01")
                          .zero(1, 4)
                          .value<int32_t>(4, 1)
                          .raw(8, "\x05")
                          .zero(9, 12)
                          .bytes());
    EXPECT_EQ(in.position(), 6);
}

// One byte and five longs are 21 bytes in the stream but 24 in memory, where the longs start at 4.
// The expected longs are put together by hand from the big-endian bytes, starting at stream offset
// 1.
TEST(ReadStruct, PictureSizeRecord) {
    const std::string stream = ziotest::pattern(21);
    Input in(stream, ZEL_ORDER_BIG);
    std::string memory(24, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "c5l", memory.data(), 1), 1);
    Memory expected(24);
    expected.raw(0, stream.substr(0, 1)).zero(1, 4);
    for (int i = 0; i < 5; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(stream.data()) + 1 + 4 * i;
        // The bytes are widened to uint32_t before the shift because a set top bit shifted by 24
        // in a signed int would overflow.
        expected.value<int32_t>(4 + 4 * static_cast<size_t>(i),
                                static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
                                                     uint32_t{b[2]} << 8 | b[3]));
    }
    EXPECT_EQ(memory, expected.bytes());
    EXPECT_EQ(in.position(), 21);
}

// An upper-case letter with a count fills a plain array. The size also seeds the pattern, so the
// two rounds read different data.
TEST(ReadStruct, ArraysOfLongs) {
    for (int n : {4, 8}) {
        const std::string stream =
            ziotest::pattern(static_cast<size_t>(4 * n), static_cast<unsigned>(n));
        Input in(stream);
        std::vector<int32_t> v(static_cast<size_t>(n));
        const std::string format = std::to_string(n) + "L";
        EXPECT_EQ(zelReadStruct(in.handle(), format.c_str(), v.data(), 1), 1);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(v[static_cast<size_t>(i)], le32(stream, 4 * static_cast<size_t>(i)));
        EXPECT_EQ(in.position(), 4 * n);
    }
}

// This layout has no gaps: 24 bytes, five shorts at 24, ten bytes at 34 and eight longs at 44 add
// up to 76. Stream and memory offsets are the same, and the differences come from byte order
// alone.
TEST(ReadStruct, DocumentHeader) {
    const std::string stream = ziotest::pattern(76, 9);
    Input in(stream);
    std::string memory(76, '\xAA');
    EXPECT_EQ(GetPadWidth("8c16c5s10c8l"), 4);
    EXPECT_EQ(zelReadStruct(in.handle(), "8c16c5s10c8l", memory.data(), 1), 1);
    Memory expected(76);
    expected.raw(0, stream.substr(0, 24));
    for (size_t i = 0; i < 5; ++i) expected.value(24 + 2 * i, le16(stream, 24 + 2 * i));
    expected.raw(34, stream.substr(34, 10));
    for (size_t i = 0; i < 8; ++i) expected.value(44 + 4 * i, le32(stream, 44 + 4 * i));
    EXPECT_EQ(memory, expected.bytes());
    EXPECT_EQ(in.position(), 76);
}

// The expected memory of both directory formats. Offsets match the stream up to 100; four zero
// bytes then bring the doubles to 104, a multiple of 8, so what follows sits 4 higher than in the
// stream. The writing form has two more bytes at 130, which the reading form leaves as part of the
// zeroed tail up to 136.
Memory directoryEntry(const std::string& stream, bool writingForm) {
    Memory m(136);
    m.raw(0, stream.substr(0, 64)).value(64, le16(stream, 64)).raw(66, stream.substr(66, 2));
    for (size_t i = 0; i < 3; ++i) m.value(68 + 4 * i, le32(stream, 68 + 4 * i));
    m.raw(80, stream.substr(80, 16)).value(96, le32(stream, 96)).zero(100, 104);
    m.value(104, le64(stream, 100)).value(112, le64(stream, 108));
    m.value(120, le32(stream, 116)).value(124, le32(stream, 120));
    m.raw(128, stream.substr(124, 2));
    if (writingForm)
        m.raw(130, stream.substr(126, 2)).zero(132, 136);
    else
        m.zero(130, 136);
    return m;
}

// The D items make the pad width 8, so the 130 bytes in use are filled up to 136.
TEST(ReadStruct, DirectoryEntryReadingForm) {
    // 126 stream bytes into 136 memory bytes, four zero bytes before the reals.
    const std::string stream = ziotest::pattern(126, 5);
    Input in(stream);
    std::string memory(136, '\xAA');
    EXPECT_EQ(GetPadWidth("64C1S2C3L16C1L2D2L2C"), 8);
    EXPECT_EQ(zelReadStruct(in.handle(), "64C1S2C3L16C1L2D2L2C", memory.data(), 1), 1);
    EXPECT_EQ(memory, directoryEntry(stream, false).bytes());
    EXPECT_EQ(in.position(), 126);
}

// Writing the image back with the same format must give the original 128 bytes, which ties the two
// directions to one layout.
TEST(ReadStruct, DirectoryEntryWritingFormRoundTrips) {
    const std::string stream = ziotest::pattern(128, 6);
    Input in(stream);
    std::string memory(136, '\xAA');
    const char* format = "64C1S2C3L16C1L2D2L2C2C";
    EXPECT_EQ(zelReadStruct(in.handle(), format, memory.data(), 1), 1);
    EXPECT_EQ(memory, directoryEntry(stream, true).bytes());
    Output out;
    EXPECT_EQ(zelWriteStruct(out.handle(), format, memory.data(), 1), 1);
    EXPECT_EQ(out.bytes(), stream) << "gaps are skipped, nothing written for them";
}

// The first record is padded to 12 bytes so that the long of the second, at 12 + 4 = 16, is
// aligned too. In the stream the records stay packed at 6 bytes each.
TEST(ReadStruct, RecordsFollowEachOtherAligned) {
    Input in(bytesOf({1, 0, 0, 0, 2, 3, 4, 0, 0, 0, 5, 6}), ZEL_ORDER_BIG);
    std::string memory(24, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "clc", memory.data(), 2), 2);
    EXPECT_EQ(memory, Memory(24)
                          .raw(0, "\x01")
                          .zero(1, 4)
                          .value<int32_t>(4, 2)
                          .raw(8, "\x03")
                          .zero(9, 12)
                          .raw(12, "\x04")
                          .zero(13, 16)
                          .value<int32_t>(16, 5)
                          .raw(20, "\x06")
                          .zero(21, 24)
                          .bytes());
}

// The expected image leaves index 1 at 0xAA, unlike the gap before a long, which is zeroed. The
// tail byte at 5 is zeroed as usual.
TEST(ReadStruct, TheGapByteBeforeAShortKeepsItsValue) {
    Input in(bytesOf({7, 1, 2, 9}), ZEL_ORDER_BIG);
    std::string memory(6, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "CSC", memory.data(), 1), 1);
    EXPECT_EQ(memory,
              Memory(6).raw(0, "\x07").value<int16_t>(2, 0x0102).raw(4, "\x09").zero(5, 6).bytes());
}

// The union is as wide and as aligned as its D, so it takes bytes 8 to 15. These keep 0xAA because
// the format cannot tell which member is present, and the next C reads the second stream byte into
// 16.
TEST(ReadStruct, UnionsAreLaidOutButNotRead) {
    Input in(bytesOf({1, 2}));
    std::string memory(24, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "C(L|D)C", memory.data(), 1), 1);
    EXPECT_EQ(memory, Memory(24).raw(0, "\x01").zero(1, 8).raw(16, "\x02").zero(17, 24).bytes());
    EXPECT_EQ(in.position(), 2);
}

// The long in brackets holds bytes 4 to 7 of the layout. They keep 0xAA and cost no stream bytes,
// so the second C gets the very next byte.
TEST(ReadStruct, BracketedItemsAreLaidOutButNotTransferred) {
    Input in(bytesOf({1, 2}));
    std::string memory(12, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "C[L]C", memory.data(), 1), 1);
    EXPECT_EQ(memory, Memory(12).raw(0, "\x01").zero(1, 4).raw(8, "\x02").zero(9, 12).bytes());
    EXPECT_EQ(in.position(), 2);
}

// The group starts at 4 because its L needs that, although its first item is a single byte. Inside
// it, L is aligned again, to 8.
TEST(ReadStruct, GroupsAlignToTheirWidestItem) {
    Input in(bytesOf({1, 2, 0, 0, 0, 3}), ZEL_ORDER_BIG);
    std::string memory(12, '\xAA');
    EXPECT_EQ(zelReadStruct(in.handle(), "C{cL}", memory.data(), 1), 1);
    EXPECT_EQ(memory, Memory(12)
                          .raw(0, "\x01")
                          .zero(1, 4)
                          .raw(4, "\x02")
                          .zero(5, 8)
                          .value<int32_t>(8, 3)
                          .bytes());
}

// consumed is checked even where the result is 0, because items ahead of the bad part have already
// been read by then.
struct BadFormatCase {
    const char* format;
    std::string stream;
    int32_t result;
    int32_t consumed;
};

// Formats are carried out from left to right and not checked beforehand. "4L 4C" reads 16 + 4
// bytes and still gives 0 for the space, while "C0CC" stops after one byte. A byte item accepts
// fewer bytes than asked, so "10C" on four bytes gives 1; with an L behind it nothing is left to
// read and the result is 0.
TEST(ReadStruct, FormatsOutsideTheLanguage) {
    const BadFormatCase cases[] = {
        {"4L 4C", std::string(20, 'x'), 0, 20},  // a space: items read, result 0
        {"C#C", "ab", 0, 2},
        {"0L", "abcd", 0, 0},  // count 0 ends the operation
        {"C0CC", "abc", 0, 1},
        {"4", "abcd", 0, 0},             // a count without its letter
        {"99999999999C", "abcd", 0, 0},  // a count beyond 32 bits
        {"CPC", "ab", 1, 2},             // P is accepted in reading
        {"10C", "abcd", 1, 4},           // a partial byte item goes on
        {"10CL", "abcd", 0, 4},
        {"", "ab", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Input in(c.stream);
        std::string memory(64, '\0');
        EXPECT_EQ(zelReadStruct(in.handle(), c.format, memory.data(), 1), c.result);
        EXPECT_EQ(in.position(), c.consumed);
    }
    // Arguments that leave nothing to do, namely a null handle, format or destination and a count
    // of 0, also give 0.
    std::string memory(8, '\0');
    EXPECT_EQ(zelReadStruct(0, "C", memory.data(), 1), 0);
    Input in("abc");
    EXPECT_EQ(zelReadStruct(in.handle(), nullptr, memory.data(), 1), 0);
    EXPECT_EQ(zelReadStruct(in.handle(), "C", nullptr, 1), 0);
    EXPECT_EQ(zelReadStruct(in.handle(), "C", memory.data(), 0), 0);
}

TEST(ReadStruct, AByteItemThatFailsGivesMinusOne) {
    ziotest::ScratchDir dir;
    const std::string p = dir.path("f");
    ziotest::writeFile(p, "abcdef");
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
    char memory[8];
    // Created after the open so that it meets the read of the record. A failed read gives -1,
    // which separates it from the 0 of data that ran out.
    duvtest::IoFailure failure(0, 1, duvtest::kIoRead);
    EXPECT_EQ(zelReadStruct(h, "4C", memory, 1), -1);
    zelClose(h);
}

TEST(WriteStruct, MirrorsReading) {
    Output out(ZEL_ORDER_BIG);
    // The gaps keep 0xAA here on purpose: if any gap byte were copied out, it would show up in the
    // 12 stream bytes.
    const std::string memory = Memory(24)
                                   .raw(0, "\x01")
                                   .value<int32_t>(4, 2)
                                   .raw(8, "\x03")
                                   .raw(12, "\x04")
                                   .value<int32_t>(16, 5)
                                   .raw(20, "\x06")
                                   .bytes();
    EXPECT_EQ(zelWriteStruct(out.handle(), "clc", memory.data(), 2), 2);
    EXPECT_EQ(out.bytes(), bytesOf({1, 0, 0, 0, 2, 3, 4, 0, 0, 0, 5, 6}));
}

// Writing is stricter than reading: a union cannot be written because the format does not say
// which member is valid, and P, which reading lets through, is refused. A bracketed item is
// skipped, so "C[S]C" writes two bytes.
TEST(WriteStruct, RefusesUnionsAndP) {
    const std::string memory(32, '\x01');
    for (const char* format : {"C(L)", "CPC", "C C", "C)"}) {
        Output out;
        EXPECT_EQ(zelWriteStruct(out.handle(), format, memory.data(), 1), 0) << format;
    }
    Output out;
    EXPECT_EQ(zelWriteStruct(out.handle(), "C[S]C", memory.data(), 1), 1);
    EXPECT_EQ(out.bytes(), "\x01\x01");
    EXPECT_EQ(zelWriteStruct(out.handle(), "0C", memory.data(), 1), 0);
    EXPECT_EQ(zelWriteStruct(0, "C", memory.data(), 1), 0);
}

// The width is that of the widest item, with counts ignored: 2d gives 8. A format that opens with
// a group or union gives the width of that part alone, so "{C}S" is 1 while "C{C}S" is 2. An empty
// format, a null one and one that starts with a stray ")" give 1.
TEST(FormatMeasures, PadWidth) {
    const struct {
        const char* format;
        int32_t width;
    } cases[] = {
        {"clc", 4},  {"c5l", 4},  {"4L", 4},           {"C", 1},
        {"CS", 2},   {"cf", 4},   {"2d", 8},           {"C{C}S", 2},
        {"{C}S", 1}, {"{C}L", 1}, {"(S|C)D", 2},       {"({D}|C)", 8},
        {"", 1},     {")L", 1},   {"8c16c5s10c8l", 4}, {"64C1S2C3L16C1L2D2L2C", 8},
    };
    for (const auto& c : cases) EXPECT_EQ(GetPadWidth(c.format), c.width) << c.format;
    EXPECT_EQ(GetPadWidth(nullptr), 1);
}

// The size is that of the largest alternative with its items aligned but no padding at the end.
// "(C(L|C)C)" puts a byte at 0, the inner union at 4 and a byte at 8, which makes 9. The return
// value points at the closing parenthesis itself, or at the end of the string when it is missing,
// as in "(4C".
TEST(FormatMeasures, UnionSize) {
    const struct {
        const char* format;
        uint32_t size;
        size_t close;  // where the ")" is
    } cases[] = {
        {"(L|D)C", 8, 4},    {"(4C)", 4, 3}, {"(C|S)", 2, 4}, {"(CL)", 8, 3},     {"(C{S})", 4, 5},
        {"(C(L|C)C)", 9, 8}, {"(4C", 4, 3},  {"()", 0, 1},    {"(2d|3C)", 16, 6},
    };
    for (const auto& c : cases) {
        // The odd start value shows that a size is stored even when it is 0, as for "()".
        uint32_t size = 12345;
        EXPECT_EQ(GetUnionSize(c.format, &size), c.format + c.close) << c.format;
        EXPECT_EQ(size, c.size) << c.format;
    }
    // Any depth of nesting ends without exhausting the stack.
    const std::string deep = std::string(10000, '(') + "L" + std::string(10000, ')');
    uint32_t size = 0;
    EXPECT_EQ(GetUnionSize(deep.c_str(), &size), deep.c_str() + deep.size() - 1);
    std::string memory(16, '\0');
    Input in("abc");
    // The union is measured and passed over, not read, so three stream bytes are enough for a
    // result of 1.
    EXPECT_EQ(zelReadStruct(in.handle(), deep.c_str(), memory.data(), 1), 1);
}

// size is the length given to zelReadLine and includes the closing zero, so 4 leaves room for
// three characters. The calls in lines are made in turn on one stream.
struct LineCase {
    const char* name;
    std::string stream;
    int32_t size;
    std::vector<std::pair<int32_t, std::string>> lines;  // result and buffer of each call
};

class ReadLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLine, SplitsAtEveryKindOfEnding) {
    const LineCase& c = GetParam();
    Input in(c.stream);
    for (const auto& [result, text] : c.lines) {
        // The buffer has one byte more than the call is told about, set to 0x55, so a zero written
        // one place too far is noticed.
        std::vector<char> buffer(static_cast<size_t>(c.size) + 1, '\x55');
        EXPECT_EQ(zelReadLine(in.handle(), buffer.data(), c.size), result);
        EXPECT_STREQ(buffer.data(), text.c_str());
        EXPECT_EQ(buffer[static_cast<size_t>(c.size)], '\x55') << "nothing beyond the buffer";
    }
}

// A result of -1 means the data ended and can still come with text, as for "c" or for "ab" before
// a final CR. "splitLongLine" returns the pieces 3, 3 and 2 long. In "fullThenEnding" the text
// fills the buffer exactly and the ending is consumed with it; otherwise the next call would
// report an empty line before "x". With size 1 there is room just for the zero, so the result is
// 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLine,
    testing::Values(
        LineCase{"crLfAndEnd", "a\rb\nc", 16, {{1, "a"}, {1, "b"}, {-1, "c"}}},
        LineCase{"crCr", "\r\rx", 16, {{0, ""}, {0, ""}, {-1, "x"}}},
        LineCase{"crLfIsOne", "ab\r\ncd\n", 16, {{2, "ab"}, {2, "cd"}, {-1, ""}}},
        LineCase{"crLast", "ab\r", 16, {{-1, "ab"}}},
        LineCase{"splitLongLine", "abcdefgh\n", 4, {{3, "abc"}, {3, "def"}, {2, "gh"}, {-1, ""}}},
        LineCase{"fullThenEnding", "abc\r\nx", 4, {{3, "abc"}, {-1, "x"}}},
        LineCase{"sizeOne", "ab", 1, {{0, ""}, {0, ""}}}, LineCase{"empty", "", 8, {{-1, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// With size 0 there is no place even for the closing zero, so the byte must stay as it was. A null
// handle with a usable buffer also gives -1 but leaves an empty string, so the caller can use the
// buffer.
TEST(ReadLine, RefusesBuffersItCannotTerminate) {
    Input in("abc\n");
    char byte = 'q';
    EXPECT_EQ(zelReadLine(in.handle(), &byte, 0), -1);
    EXPECT_EQ(byte, 'q');
    EXPECT_EQ(zelReadLine(in.handle(), nullptr, 8), -1);
    char line[8];
    EXPECT_EQ(zelReadLine(0, line, sizeof line), -1);
    EXPECT_STREQ(line, "");
}

TEST(LineFormat, FoundFromTheCurrentPositionAndRewound) {
    const struct {
        std::string stream;
        int32_t format;
    } cases[] = {{"ab\ncd", 2}, {"ab\r\ncd", 0}, {"ab\rcd", 1},
                 {"ab\r", 1},   {"abc", -1},     {"\nab\r\n", 0}};
    for (const auto& c : cases) {
        Input in(c.stream);
        // Starting at 1 matters for the last case: the LF at offset 0 is passed over and the CR LF
        // further on decides, giving 0. The check below expects position 0 and not 1, so a caller
        // that needs its place must save it.
        zelSeek(in.handle(), 1, ZEL_SEEK_SET);
        EXPECT_EQ(zelGetLineFormat(in.handle()), c.format) << c.stream;
        EXPECT_EQ(in.position(), 0);
    }
    EXPECT_EQ(zelGetLineFormat(0), -1);
}

// Formats 1 and 2 write a lone CR or LF; the other values tried, -1 and 7 among them, write CR LF.
// The result counts the text without its ending.
TEST(WriteLine, EndingsByLineFormat) {
    const struct {
        int16_t format;
        std::string written;
    } cases[] = {{-1, "ab\r\n"}, {0, "ab\r\n"}, {1, "ab\r"}, {2, "ab\n"}, {7, "ab\r\n"}};
    for (const auto& c : cases) {
        Output out;
        EXPECT_EQ(zelSetLineFormat(out.handle(), c.format), 0);
        EXPECT_EQ(zelWriteLine(out.handle(), "ab", 2), 2);
        EXPECT_EQ(out.bytes(), c.written) << c.format;
    }
    Output fresh;
    EXPECT_EQ(zelWriteLine(fresh.handle(), "x", 1), 1);
    EXPECT_EQ(fresh.bytes(), "x\n") << "memory streams start with LF";
    // With room for the text alone, or for the text and half of the ending, the result is 0
    // although bytes were written. A caller cannot take 0 to mean that the stream is unchanged.
    Output full(ZEL_ORDER_LITTLE, ZEL_REAL_IEEE, 3, 0);
    EXPECT_EQ(zelWriteLine(full.handle(), "abc", 3), 0) << "the ending did not fit";
    Output almost(ZEL_ORDER_LITTLE, ZEL_REAL_IEEE, 4, 0);
    zelSetLineFormat(almost.handle(), 0);
    EXPECT_EQ(zelWriteLine(almost.handle(), "abc", 3), 0) << "CR went, LF did not";
}

// Counts below 4 keep the low bytes of the value: 2 gives 04 03 or 03 04. Larger counts extend it
// with zeros on the high side, which is the end in little order and the front in big order. The
// 0x77 filling shows that nothing beyond the count is written.
TEST(NativeBytes, PlacedInEitherOrder) {
    const struct {
        int32_t count;
        std::string le;
        std::string be;
    } cases[] = {{2, bytesOf({4, 3}), bytesOf({3, 4})},
                 {4, bytesOf({4, 3, 2, 1}), bytesOf({1, 2, 3, 4})},
                 {6, bytesOf({4, 3, 2, 1, 0, 0}), bytesOf({0, 0, 1, 2, 3, 4})},
                 {1, bytesOf({4}), bytesOf({4})},
                 {0, "", ""}};
    for (const auto& c : cases) {
        std::string le(8, '\x77'), be(8, '\x77');
        zelNativeToLE(le.data(), 0x01020304u, c.count);
        zelNativeToBE(be.data(), 0x01020304u, c.count);
        EXPECT_EQ(le, c.le + std::string(8 - c.le.size(), '\x77')) << c.count;
        EXPECT_EQ(be, c.be + std::string(8 - c.be.size(), '\x77')) << c.count;
    }
}

// Both values start at 9, so reading back 1 proves they were fetched from the stream. A null
// handle is not an error for these calls; they still return 0.
TEST(DataFormat, BelongsToTheStream) {
    Output out;
    uint16_t order = 9, real = 9;
    EXPECT_EQ(zelSetDataFormat(out.handle(), 1, 1), 0);
    EXPECT_EQ(zelGetDataFormat(out.handle(), &order, &real), 0);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(real, 1);
    EXPECT_EQ(zelSetDataFormat(0, 1, 1), 0);
    EXPECT_EQ(zelGetDataFormat(0, &order, &real), 0);
    EXPECT_EQ(zelSetLineFormat(0, 1), 0);
}

}  // namespace

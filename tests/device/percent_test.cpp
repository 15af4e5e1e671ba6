// The input's size and the share of it consumed, from the stream's positions.
#include <gtest/gtest.h>

#include <string>

#include "../hostsvc/scratch.h"
#include "device.h"
#include "duv/zelio.h"
#include "hostlib/host_import.h"

namespace {

// A host stream that is only positions: `size` bytes long, and every seek
// fails while `broken` is set.
struct FakeStream {
    int32_t size = 0;
    int32_t position = 0;
    bool broken = false;
};

// Host contexts are 32-bit values: the open answers 1 and the stream is found here.
FakeStream* activeFake = nullptr;

// The open passes the FakeStream's address as its context and gets 1 back. Later calls ignore
// their context and use the stream opened last, so a test can have one fake open at a time.
int32_t fakeStream(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    if (operation == ZEL_HOSTIO_OPEN) {
        activeFake = reinterpret_cast<FakeStream*>(context);
        return 1;
    }
    FakeStream* fake = activeFake;
    switch (operation) {
    case ZEL_HOSTIO_SEEK: {
        // A refused seek answers -1 and leaves the position as it was.
        if (fake->broken) return -1;
        const int64_t offset = *reinterpret_cast<const int32_t*>(arg1);
        // An origin that is neither the start nor the current position counts from the end. The
        // sum is formed in 64 bits, then narrowed, so targets must fit 32 bits.
        const int64_t base = arg2 == ZEL_SEEK_SET   ? 0
                             : arg2 == ZEL_SEEK_CUR ? fake->position
                                                    : fake->size;
        fake->position = static_cast<int32_t>(base + offset);
        return fake->position;
    }
    default: return 0;
    }
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.ok());
        SetInterpretStructure(s(), &host.record());
    }
    void TearDown() override {
        // The handle stays 0 when a test never got a stream open.
        if (stream != 0) zelClose(stream);
    }
    InterpretStructure* s() { return host.structure(); }

    void openFile(size_t size) {
        ASSERT_TRUE(dir.ok());
        duvtest::writeFile(dir / "input", std::string(size, 'x'));
        stream = zelOpen((dir / "input").c_str(), nullptr, ZEL_OPEN_READ);
        ASSERT_NE(stream, 0u);
    }
    void openFake() {
        ZelIOSource source{};
        source.lpData = reinterpret_cast<ZelWord>(&fake);
        source.lpfnCallback = &fakeStream;
        stream = zelOpen("fake", &source, ZEL_OPEN_READ);
        ASSERT_NE(stream, 0u);
    }
    // The percentage at `position` of a stream of `size` bytes.
    int32_t percentAt(int32_t size, int32_t position) {
        // The size is stored directly instead of being measured, so a test can pair a position
        // with a size of 0, of -1, or one smaller than the position.
        s()->nFileSize = size;
        EXPECT_EQ(zelSeek(stream, position, ZEL_SEEK_SET), position);
        Get_Percent_Zelio(stream, s());
        return s()->nPercentDone;
    }

    duvhost::HostImport host;
    duvtest::ScratchDir dir;
    FakeStream fake;
    ZelHandle stream = 0;
};

TEST_F(Progress, SizeOfAFileStreamKeepsItsPosition) {
    openFile(1000);
    ASSERT_EQ(zelSeek(stream, 500, ZEL_SEEK_SET), 500);
    EXPECT_EQ(FileLengthZelio(stream), 1000);
    // A seek by 0 from the current position only reads it: measuring the length must have put the
    // position back.
    EXPECT_EQ(zelSeek(stream, 0, ZEL_SEEK_CUR), 500);
    Get_File_Size_Zelio(stream, s());
    EXPECT_EQ(s()->nFileSize, 1000);
}

TEST_F(Progress, PercentOfAThousandByteStreamTruncates) {
    openFile(1000);
    Get_File_Size_Zelio(stream, s());
    EXPECT_EQ(percentAt(1000, 0), 0);
    // 9 * 100 / 1000 is 0.9 and gives 0; 999 gives 99.9 and so 99.
    EXPECT_EQ(percentAt(1000, 9), 0);
    EXPECT_EQ(percentAt(1000, 500), 50);
    EXPECT_EQ(percentAt(1000, 999), 99);
    EXPECT_EQ(percentAt(1000, 1000), 100);
}

TEST_F(Progress, StreamThatCannotTellItsPositionHasSizeMinusOneAndNoProgress) {
    openFake();
    fake.broken = true;
    EXPECT_EQ(FileLengthZelio(stream), -1);
    Get_File_Size_Zelio(stream, s());
    EXPECT_EQ(s()->nFileSize, -1);
    // The stale 33 shows that a failed position query writes 0 instead of leaving the old value.
    s()->nPercentDone = 33;
    Get_Percent_Zelio(stream, s());
    EXPECT_EQ(s()->nPercentDone, 0);
}

TEST_F(Progress, NoSizeMeansNoProgress) {
    openFake();
    fake.size = 1000;
    // A size of 0 would be a division by zero, and -1 is what a failed measurement stores.
    EXPECT_EQ(percentAt(0, 500), 0);
    EXPECT_EQ(percentAt(-1, 500), 0);
}

TEST_F(Progress, LargePositionsDoNotOverflow) {
    openFake();
    fake.size = INT32_MAX;
    EXPECT_EQ(FileLengthZelio(stream), INT32_MAX);
    EXPECT_EQ(percentAt(INT32_MAX, 21474837), 1);  // 21474837 * 100 is past 32 bits
    EXPECT_EQ(percentAt(INT32_MAX, INT32_MAX / 2), 49);
    EXPECT_EQ(percentAt(INT32_MAX, INT32_MAX - 1), 99);
    EXPECT_EQ(percentAt(INT32_MAX, INT32_MAX), 100);
}

TEST_F(Progress, PositionPastTheSizeCountsAsAllOfIt) {
    openFake();
    fake.size = INT32_MAX;
    EXPECT_EQ(percentAt(1000, 2000), 100);
    // 2000 of 1000 would be 200 percent; with a size of 1 the quotient itself, 214748364700, no
    // longer fits 32 bits, so the limit has to apply before narrowing.
    EXPECT_EQ(percentAt(1, INT32_MAX), 100);
}

}  // namespace

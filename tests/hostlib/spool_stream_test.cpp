// The host stream function over an input read once (a pipe): reads, seeks
// back and forth over what was spooled, the end, and bad calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "hostlib/spool_stream.h"

namespace {

using duvhost::SpoolStream;

// A pipe already holding `content`, its writing end closed.
std::FILE* pipeWith(const std::string& content) {
    int ends[2];
    if (pipe(ends) != 0) return nullptr;
    // Nothing reads the pipe yet, so the content has to fit its buffer or this write would block
    // forever; the fixture's 3000 bytes do.
    if (write(ends[1], content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        return nullptr;
    // Without this close a reader would wait for more bytes after the last one instead of seeing
    // the end.
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

class Spool : public ::testing::Test {
protected:
    void SetUp() override {
        // Byte i is the letter i % 26, so a short read shows its offset modulo 26.
        for (int i = 0; i < 3000; ++i) content += static_cast<char>('a' + i % 26);
        source = pipeWith(content);
        ASSERT_NE(source, nullptr);
        stream.emplace(source);
        context = SpoolStream::function(stream->context(), ZEL_HOSTIO_OPEN, 0, 0);
        ASSERT_NE(context, 0);
    }
    void TearDown() override {
        // The stream goes before the FILE it was built on, which the fixture closes itself.
        stream.reset();
        std::fclose(source);
    }
    int32_t call(int32_t operation, ZelWord a, ZelWord b) {
        return SpoolStream::function(static_cast<ZelWord>(context), operation, a, b);
    }
    std::string read(int32_t count, int32_t* result = nullptr) {
        std::string out(static_cast<size_t>(count), '\0');
        const int32_t n = call(ZEL_HOSTIO_READ, reinterpret_cast<ZelWord>(out.data()), count);
        if (result != nullptr) *result = n;
        // An error (-1) and the end (0) both give an empty string; pass result to tell them apart.
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    int32_t seek(int32_t offset, int32_t origin) {
        // The offset travels by address, the origin by value: 0 counts from the start, 1 from the
        // current position, 2 from the end.
        return call(ZEL_HOSTIO_SEEK, reinterpret_cast<ZelWord>(&offset), origin);
    }

    std::string content;
    std::FILE* source = nullptr;
    std::optional<SpoolStream> stream;
    int32_t context = 0;
};

TEST_F(Spool, ReadsInOrderAndSeeksBack) {
    EXPECT_EQ(read(5), "abcde");
    EXPECT_EQ(seek(0, 1), 5);
    EXPECT_EQ(seek(1, 0), 1);
    EXPECT_EQ(read(3), "bcd");
    // The read of 3 from offset 1 ended at 4, and 4 + 26 = 30; 30 % 26 = 4, hence "ef" next.
    EXPECT_EQ(seek(26, 1), 30);
    EXPECT_EQ(read(2), "ef");
}

TEST_F(Spool, EndAndBeyond) {
    EXPECT_EQ(seek(0, 2), 3000);
    int32_t n = -1;
    EXPECT_EQ(read(10, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(seek(-2, 2), 2998);
    EXPECT_EQ(read(10), content.substr(2998));
    // The end itself, 3000, is a valid position, as the first seek shows; one byte further is
    // refused.
    EXPECT_EQ(seek(3001, 0), -1);
    EXPECT_EQ(seek(-1, 0), -1);
    EXPECT_EQ(seek(0, 3), -1);
    EXPECT_EQ(seek(0, 1), 3000);  // the failed seeks left the position
    EXPECT_EQ(seek(2999, 0), 2999);
    EXPECT_EQ(read(1), content.substr(2999));
    EXPECT_FALSE(stream->failed());
}

TEST_F(Spool, ForwardSeekPullsTheInputOnce) {
    EXPECT_EQ(seek(2000, 0), 2000);
    EXPECT_EQ(read(4), content.substr(2000, 4));
    EXPECT_EQ(seek(0, 0), 0);
    EXPECT_EQ(read(2500), content.substr(0, 2500));
    // No call went past offset 2500, yet the whole input is spooled: it is pulled in larger pieces
    // than asked for.
    EXPECT_EQ(stream->spooled(), 3000);
}

TEST_F(Spool, OneReaderAtATimeAndReopenStartsAgain) {
    EXPECT_EQ(SpoolStream::function(stream->context(), ZEL_HOSTIO_OPEN, 0, 0), 0);
    EXPECT_EQ(read(3), "abc");
    EXPECT_EQ(call(ZEL_HOSTIO_CLOSE, 0, 0), 0);
    EXPECT_EQ(read(1), "");  // closed: the context names nothing
    context = SpoolStream::function(stream->context(), ZEL_HOSTIO_OPEN, 0, 0);
    ASSERT_NE(context, 0);
    // The pipe cannot be rewound, so these bytes come from the spool.
    EXPECT_EQ(read(4), "abcd");
}

TEST_F(Spool, CallsItDoesNotServe) {
    char byte = 'x';
    EXPECT_EQ(call(ZEL_HOSTIO_WRITE, reinterpret_cast<ZelWord>(&byte), 1), -1);
    EXPECT_EQ(call(ZEL_HOSTIO_SEEK, 0, 0), -1);
    EXPECT_EQ(SpoolStream::function(0, ZEL_HOSTIO_TEST, 0, 0), -1);
    EXPECT_EQ(SpoolStream::function(999, ZEL_HOSTIO_READ, 0, 0), -1);
    // A failed open answers 0, not -1, because its result is a context.
    EXPECT_EQ(SpoolStream::function(0, ZEL_HOSTIO_OPEN, 0, 0), 0);
}

}  // namespace

// Streams through a host stream function: every operation is one host call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_support.h"

namespace {

// Drives the zel stream calls against a fake host, where hostProc answers each operation from the
// in-memory file in Host and records it as a Call. The fixture points the global host at its own
// Host before a test body runs, which is how the plain callback reaches it. A test sets the canned
// answers or the data, makes stream calls, and then checks both their results and the recorded
// calls. The open answer matters most: it becomes the context of later calls, so 77 there shows up
// again in reads, seeks and the close.
struct Call {
    ZelWord context;
    int32_t operation;
    ZelWord arg1;
    ZelWord arg2;
    std::string text;  // path of open, test and delete; bytes of write
    int32_t offset;    // the offset a seek pointed at
};

// A host that serves one in-memory file and records every call.
struct Host {
    std::vector<Call> calls;
    std::string data;
    int32_t pos = 0;
    int32_t openAnswer = 77;
    int32_t closeAnswer = -1;
    int32_t testAnswer = 5;
    int32_t deleteAnswer = 9;
};

// hostProc has no other way to find the fixture's Host. It is null outside a test body, so a
// stream must be closed before TearDown runs or its close call would dereference null.
Host* host = nullptr;

// The meaning of arg1 and arg2 depends on the operation: a path and a mode for open, a buffer and
// a byte count for read and write, a pointer to the offset and an origin for seek.
int32_t hostProc(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    Call call{context, operation, arg1, arg2, "", 0};
    int32_t result = 0;
    switch (operation) {
    case ZEL_HOSTIO_OPEN:
    case ZEL_HOSTIO_TEST:
    case ZEL_HOSTIO_DELETE:
        // A null path is legal and leaves the recorded text empty, as in the tests that open with
        // nullptr.
        if (arg1 != 0) call.text = reinterpret_cast<const char*>(arg1);
        result = operation == ZEL_HOSTIO_OPEN   ? host->openAnswer
                 : operation == ZEL_HOSTIO_TEST ? host->testAnswer
                                                : host->deleteAnswer;
        break;
    case ZEL_HOSTIO_READ: {
        const auto count = static_cast<int32_t>(arg2);
        // Clamped at both ends: 4 bytes left with 16 asked gives 4, and a position that a seek
        // moved past the end gives 0 instead of a negative count.
        const int32_t n = std::max(
            0, std::min<int32_t>(count, static_cast<int32_t>(host->data.size()) - host->pos));
        std::copy_n(host->data.data() + host->pos, n, reinterpret_cast<char*>(arg1));
        host->pos += n;
        result = n;
        break;
    }
    case ZEL_HOSTIO_WRITE: {
        const auto count = static_cast<int32_t>(arg2);
        // The bytes are copied because the caller's buffer may be gone by the time a test inspects
        // the record.
        call.text.assign(reinterpret_cast<const char*>(arg1), static_cast<size_t>(count));
        // Overwrites in place and extends when the text runs past the end. A position beyond the
        // end would make replace throw, so a test must not seek there and then write.
        host->data.replace(static_cast<size_t>(host->pos), call.text.size(), call.text);
        host->pos += count;
        result = count;
        break;
    }
    case ZEL_HOSTIO_SEEK: {
        // The offset arrives by address, so it is read out now; the recorded arg1 is of no use
        // once the call is over.
        call.offset = *reinterpret_cast<const int32_t*>(arg1);
        const auto origin = static_cast<int32_t>(arg2);
        // Origin 0 counts from the start and 1 from the current position; other values count from
        // the end, so -3 on ten bytes gives 7. The result is not range checked.
        const int32_t base = origin == 0   ? 0
                             : origin == 1 ? host->pos
                                           : static_cast<int32_t>(host->data.size());
        result = host->pos = base + call.offset;
        break;
    }
    case ZEL_HOSTIO_CLOSE: result = host->closeAnswer; break;
    default: result = -99; break;
    }
    host->calls.push_back(call);
    return result;
}

class HostStream : public testing::Test {
protected:
    void SetUp() override { host = &host_; }
    void TearDown() override { host = nullptr; }

    ZelIOSource source(ZelWord lpData = 1234) {
        ZelIOSource s{};
        s.lpData = lpData;
        s.lpfnCallback = hostProc;
        return s;
    }

    Host host_;
};

// The context changes between the two calls: the open gets lpData (1234), and the close gets the
// host's answer to it (77). The close answer of -1 is there so that zelClose returning 0 proves it
// is dropped.
TEST_F(HostStream, OpenHandsOverDataPathAndModeAndKeepsTheContext) {
    ZelIOSource s = source();
    const ZelHandle h = zelOpen("in.duv", &s, ZEL_OPEN_READ);
    ASSERT_NE(h, 0u);
    ASSERT_EQ(host_.calls.size(), 1u);
    EXPECT_EQ(host_.calls[0].operation, ZEL_HOSTIO_OPEN);
    EXPECT_EQ(host_.calls[0].context, 1234u);
    EXPECT_EQ(host_.calls[0].text, "in.duv");
    EXPECT_EQ(host_.calls[0].arg2, 0u);
    const ZelIO* io = ziotest::controlBlock(h);
    EXPECT_EQ(io->lpContext, 77u);
    EXPECT_EQ(io->wLineFormat, 0) << "host streams keep CR LF";
    EXPECT_EQ(io->bByName, 0);
    EXPECT_EQ(io->lpFile, nullptr);
    EXPECT_EQ(zelClose(h), 0) << "the host's close answer is not reported";
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_CLOSE);
    EXPECT_EQ(host_.calls.back().context, 77u);
    EXPECT_EQ(host_.calls.back().arg1, 0u);
    EXPECT_EQ(host_.calls.back().arg2, 0u);
}

// Starting at 0, the read moves to 4, the write of "ab" to 6, and -3 from the end of ten bytes
// lands on 7. Checking the last recorded call after each step would expose any read-ahead or
// delayed write.
TEST_F(HostStream, ReadWriteAndSeekAreSingleHostCalls) {
    host_.data = "0123456789";
    ZelIOSource s = source();
    const ZelHandle h = zelOpen(nullptr, &s, ZEL_OPEN_CREATE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(host_.calls[0].arg2, static_cast<ZelWord>(ZEL_OPEN_CREATE));
    char four[4];
    EXPECT_EQ(zelRead(h, four, 4), 4);
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_READ);
    EXPECT_EQ(host_.calls.back().context, 77u);
    EXPECT_EQ(host_.calls.back().arg1, reinterpret_cast<ZelWord>(four));
    EXPECT_EQ(host_.calls.back().arg2, 4u);
    EXPECT_EQ(zelWrite(h, "ab", 2), 2);
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_WRITE);
    EXPECT_EQ(host_.calls.back().text, "ab");
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), 6) << "even the position query asks the host";
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_SEEK);
    EXPECT_EQ(zelSeek(h, -3, ZEL_SEEK_END), 7);
    EXPECT_EQ(host_.calls.back().offset, -3);
    EXPECT_EQ(host_.calls.back().arg2, 2u);
    const size_t before = host_.calls.size();
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(host_.calls.size(), before + 1);
    EXPECT_EQ(host_.data, "0123ab6789");
}

// With these modes zelOpen returns the host's answer, not a handle, so nothing is closed and the
// value is cast to signed to compare with -1.
TEST_F(HostStream, TestAndDeleteReturnTheHostsAnswer) {
    ZelIOSource s = source();
    EXPECT_EQ(static_cast<int32_t>(zelOpen("f", &s, ZEL_OPEN_TEST)), 5);
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_TEST);
    EXPECT_EQ(host_.calls.back().context, 0u);
    EXPECT_EQ(host_.calls.back().text, "f");
    host_.testAnswer = -1;
    EXPECT_EQ(static_cast<int32_t>(zelOpen("f", &s, ZEL_OPEN_TEST)), -1);
    EXPECT_EQ(zelOpen("g", &s, ZEL_OPEN_DELETE), 9u);
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_DELETE);
    EXPECT_EQ(host_.calls.back().text, "g");
    EXPECT_EQ(host_.calls.size(), 3u);
}

// An open answer of 0 declines, and the stream then works on the file itself. The callback in its
// control block is null, so the read and the close add no host calls.
TEST_F(HostStream, DeclinedOpenFallsBackToThePath) {
    host_.openAnswer = 0;
    ziotest::ScratchDir dir;
    const std::string p = dir.path("file");
    ziotest::writeFile(p, "from the file");
    ZelIOSource s = source();
    const ZelHandle h = zelOpen(p.c_str(), &s, ZEL_OPEN_READ);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(ziotest::controlBlock(h)->lpfnCallback, nullptr);
    EXPECT_EQ(ziotest::readAll(h, 100), "from the file");
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(host_.calls.size(), 1u) << "only the declined open";
    EXPECT_EQ(zelOpen(nullptr, &s, ZEL_OPEN_READ), 0u) << "no path to fall back to";
}

TEST_F(HostStream, AttachUsesAnOpenContextWithoutAnOpenCall) {
    host_.data = "xyz";
    ZelIOSource s = source();
    // Attach takes the context from the descriptor, where a normal open takes it from the host's
    // answer.
    s.lpContext = 4242;
    const ZelHandle h = zelOpen(nullptr, &s, ZEL_OPEN_ATTACH);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_EQ(ziotest::controlBlock(h)->bKeepOpen, 1);
    char c;
    EXPECT_EQ(zelRead(h, &c, 1), 1);
    EXPECT_EQ(host_.calls.back().context, 4242u);
    zelClose(h);
}

// After the CR the reader must fetch one more byte to look for an LF. It gets "c", so it steps
// back by one with a host seek; otherwise the next line would start at "d".
TEST_F(HostStream, LinesUseTheHostForPushBackAndCrLfEndings) {
    host_.data = "ab\rcd";
    ZelIOSource s = source();
    const ZelHandle h = zelOpen(nullptr, &s, ZEL_OPEN_UPDATE);
    char line[16];
    EXPECT_EQ(zelReadLine(h, line, sizeof line), 2);
    EXPECT_STREQ(line, "ab");
    EXPECT_EQ(host_.calls.back().operation, ZEL_HOSTIO_SEEK);
    EXPECT_EQ(host_.calls.back().offset, -1);
    EXPECT_EQ(host_.calls.back().arg2, 1u);
    // The last line has no ending, so the result is -1 although the buffer holds its text.
    EXPECT_EQ(zelReadLine(h, line, sizeof line), -1);
    EXPECT_STREQ(line, "cd");
    EXPECT_EQ(zelWriteLine(h, "ef", 2), 2);
    EXPECT_EQ(host_.data, "ab\rcdef\r\n");
    zelClose(h);
}

}  // namespace

// Streams over files: open modes, the 12288-byte buffer, seeks, pipes, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "alloc_control.h"
#include "io_control.h"
#include "stream_support.h"

namespace {

using ziotest::readFile;
using ziotest::writeFile;

// Request and file sizes below are built from this value so that they fall just before, on or just
// after the end of a buffer fill. It has to equal the stream's own buffer size, or the counts of
// library calls and the buffer positions checked below no longer hold.
constexpr int32_t kBuf = 12288;

class FileStream : public testing::Test {
protected:
    // Google Test calls this even when an ASSERT has left the test early, so an injected failure
    // cannot reach the next test.
    void TearDown() override { duvtest::stopFailingIo(); }
    std::string path(const std::string& name) const { return dir_.path(name); }

    // Google Test builds a new fixture object for each test and each parameter row, so a directory
    // object is not shared between them. Rows such as readMissing depend on "f" not being there
    // yet.
    ziotest::ScratchDir dir_;
};

// One row of the open mode table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
struct ModeCase {
    const char* name;
    int32_t mode;
    bool exists;  // the file is there before the open
    // Whether zelOpen gives a nonzero handle. When this is false the test stops after the open and
    // does not look at the expected contents.
    bool opens;
    std::string after;  // the file's contents after writing "xy" at the start and closing
};

class FileModes : public FileStream, public testing::WithParamInterface<ModeCase> {};

TEST_P(FileModes, ChooseTheLibraryMode) {
    const ModeCase& c = GetParam();
    const std::string p = path("f");
    if (c.exists) writeFile(p, "hello");
    const ZelHandle h = zelOpen(p.c_str(), nullptr, c.mode);
    ASSERT_EQ(h != 0, c.opens);
    if (!c.opens) return;
    EXPECT_EQ(ziotest::controlBlock(h)->bByName, 1);
    // The control block keeps the caller's mode bits unchanged, also for combinations such as
    // 0x0003 where one bit overrides another.
    EXPECT_EQ(ziotest::controlBlock(h)->dwMode, c.mode);
    // The result is left unchecked because the readExisting row comes through here too: its handle
    // is open for reading, and its expected contents show that the write must leave "hello" alone.
    zelWrite(h, "xy", 2);
    zelClose(h);
    EXPECT_EQ(readFile(p), c.after);
}

// Writing "xy" over "hello" tells the modes apart: a file emptied by the open ends as "xy", a file
// that was kept ends as "xyllo". The combined modes 0x0003 and 0x1002 show by the same sign which
// bit wins.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileModes,
    testing::Values(ModeCase{"readExisting", ZEL_OPEN_READ, true, true, "hello"},
                    ModeCase{"readMissing", ZEL_OPEN_READ, false, false, ""},
                    ModeCase{"writeEmpties", ZEL_OPEN_WRITE, true, true, "xy"},
                    ModeCase{"writeCreates", ZEL_OPEN_WRITE, false, true, "xy"},
                    ModeCase{"updateKeeps", ZEL_OPEN_UPDATE, true, true, "xyllo"},
                    ModeCase{"updateMissing", ZEL_OPEN_UPDATE, false, false, ""},
                    ModeCase{"updateWinsOverWrite", 0x0003, true, true, "xyllo"},
                    ModeCase{"emptyAlone", ZEL_OPEN_EMPTY, true, true, "xy"},
                    ModeCase{"emptyWinsOverUpdate", 0x1002, true, true, "xy"},
                    ModeCase{"create", ZEL_OPEN_CREATE, true, true, "xy"},
                    ModeCase{"noLibraryMode", 0x0004, true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// In this mode the result of zelOpen is an answer and not a handle, so it is compared as a signed
// number and never passed to zelClose.
TEST_F(FileStream, TestModeTellsWhetherTheFileCanBeReadAndMakesNoHandle) {
    const std::string p = path("t");
    EXPECT_EQ(static_cast<int32_t>(zelOpen(p.c_str(), nullptr, ZEL_OPEN_TEST)), -1);
    writeFile(p, "x");
    // Reset after the file is written, so that the count covers the zelOpen call alone. A count of
    // zero shows that no control block or buffer was allocated.
    duvtest::resetAllocationCount();
    const auto found = static_cast<int32_t>(zelOpen(p.c_str(), nullptr, ZEL_OPEN_TEST));
    EXPECT_NE(found, 0);
    EXPECT_NE(found, -1);
    EXPECT_EQ(duvtest::allocationCount(), 0);
    EXPECT_EQ(static_cast<int32_t>(zelOpen(nullptr, nullptr, ZEL_OPEN_TEST)), -1);
    // The file still exists here, so the -1 that follows can come only from the failed open:
    // existence alone is not enough for a positive answer.
    duvtest::IoFailure failure(0, 1, duvtest::kIoOpen);
    EXPECT_EQ(static_cast<int32_t>(zelOpen(p.c_str(), nullptr, ZEL_OPEN_TEST)), -1);
}

// Delete mode answers 1 for a removed file and 0 for a failure. Neither value is a handle to be
// closed.
TEST_F(FileStream, DeleteModeRemovesTheFile) {
    const std::string p = path("d");
    writeFile(p, "x");
    {
        // The failure lasts for this block only and leaves the file in place, which the successful
        // delete after it needs.
        duvtest::IoFailure failure(0, 1, duvtest::kIoRemove);
        EXPECT_EQ(zelOpen(p.c_str(), nullptr, ZEL_OPEN_DELETE), 0u);
    }
    EXPECT_EQ(zelOpen(p.c_str(), nullptr, ZEL_OPEN_DELETE), 1u);
    EXPECT_FALSE(std::filesystem::exists(p));
    // The file is already gone, so a second delete counts as a failure.
    EXPECT_EQ(zelOpen(p.c_str(), nullptr, ZEL_OPEN_DELETE), 0u);
    EXPECT_EQ(zelOpen(nullptr, nullptr, ZEL_OPEN_DELETE), 0u);
}

TEST_F(FileStream, ReadsInEveryRequestSizeAcrossBufferBoundaries) {
    const std::string p = path("r");
    // This makes 36964 bytes: three full buffers and a last fill of 100 bytes, so the end of the
    // file lies inside a buffer.
    const std::string content = ziotest::pattern(3 * kBuf + 100);
    writeFile(p, content);
    // With kBuf - 1 the request boundaries drift by one byte against the fills, so requests
    // straddle them. Sizes above kBuf exceed what one fill can hold, and 65536 is more than the
    // whole file, so its first read must come back short.
    for (int32_t chunk : {1, 7, 4096, kBuf - 1, kBuf, kBuf + 1, 2 * kBuf, 3 * kBuf + 1, 65536}) {
        SCOPED_TRACE(chunk);
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(ziotest::readAll(h, chunk), content);
        EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), static_cast<int32_t>(content.size()));
        char byte;
        // Reading at the end gives 0 and not -1, since the end of the file is no error.
        EXPECT_EQ(zelRead(h, &byte, 1), 0);
        EXPECT_EQ(zelClose(h), 0);
    }
}

// A read larger than the buffer goes to the destination in one library
// read; the buffer keeps the last bytes, so seeks back into them need no I/O.
TEST_F(FileStream, LargeReadKeepsItsTailBuffered) {
    const std::string p = path("r");
    const std::string content = ziotest::pattern(5 * kBuf);
    writeFile(p, content);
    // With 0 the large read meets an unused stream; with 1 or 100 it must first hand out the rest
    // of a filled buffer. For 100 then 2 * kBuf, 12188 bytes come from the buffer and the
    // remaining 12388 from the file.
    for (int32_t first : {0, 1, 100}) {
        for (int32_t size : {3 * kBuf + 50, 2 * kBuf, kBuf + 1}) {
            SCOPED_TRACE(testing::Message() << first << " then " << size);
            const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
            std::string got(static_cast<size_t>(first + size), '\0');
            if (first > 0) {
                ASSERT_EQ(zelRead(h, got.data(), first), first);
            }
            // The small read above has already filled the buffer, and that library read must not
            // count against the single one allowed below.
            duvtest::resetIoCount();
            ASSERT_EQ(zelRead(h, got.data() + first, size), size);
            EXPECT_EQ(got, content.substr(0, got.size()));
            EXPECT_EQ(duvtest::ioCount(duvtest::kIoRead), 1);
            const int32_t end = first + size;
            const ZelIO* io = ziotest::controlBlock(h);
            // The stream's position is the file offset of the buffer's first byte plus the index
            // within the buffer. This sum must hold even though most of the bytes may have
            // bypassed the buffer.
            EXPECT_EQ(io->lBufStart + io->nPos, end);
            EXPECT_GE(io->lBufStart + io->nLast, end - 1);
            duvtest::resetIoCount();
            // Goes to the first buffered byte and then back to the last byte read. Both lie within
            // the buffer, so neither seek nor the one-byte read after them may touch the file.
            EXPECT_EQ(zelSeek(h, io->lBufStart, ZEL_SEEK_SET), io->lBufStart);
            EXPECT_EQ(zelSeek(h, end - 1, ZEL_SEEK_SET), end - 1);
            char byte;
            EXPECT_EQ(zelRead(h, &byte, 1), 1);
            EXPECT_EQ(byte, content[static_cast<size_t>(end) - 1]);
            EXPECT_EQ(duvtest::ioCount(), 0);
            // This byte lies past what was read before, so it shows that the library's file
            // position still matches the buffer. If they disagreed, bytes would be skipped or
            // repeated here.
            EXPECT_EQ(zelRead(h, &byte, 1), 1) << "and reads on from there";
            EXPECT_EQ(byte, content[static_cast<size_t>(end)]);
            zelClose(h);
        }
    }
}

TEST_F(FileStream, SequentialReadMakesOneLibraryReadPerBufferAndNoSeeks) {
    const std::string p = path("r");
    writeFile(p, ziotest::pattern(4 * kBuf + 10));
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
    // Reset after the open, so that file calls made while opening are not counted.
    duvtest::resetIoCount();
    char byte;
    int32_t total = 0;
    while (zelRead(h, &byte, 1) == 1) ++total;
    EXPECT_EQ(total, 4 * kBuf + 10);
    // The file has 49162 bytes: four fills of 12288, one of 10, and a last read that finds the
    // end.
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoRead), 6) << "five buffers and the end";
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoSeek), 0);
    zelClose(h);
}

// A reader skipping forward into the next buffer's bytes reads on in order;
// one going further seeks the file.
TEST_F(FileStream, SkipIntoTheNextBufferReadsOnWithoutSeeking) {
    const std::string p = path("k");
    const std::string content = ziotest::pattern(3 * kBuf);
    writeFile(p, content);
    // A byte is read at from, then the stream skips to to; seeks is the number of library seeks
    // this may cost.
    struct Case {
        int32_t from, to;
        int seeks;
    };
    // After the first read the buffer holds bytes 0 to 12287, and the next fill would bring 12288
    // to 24575. A target of 2 * kBuf - 1 is the last byte of that fill and needs no seek; 2 * kBuf
    // is one byte beyond it and needs one.
    for (const Case c : {Case{100, kBuf, 0}, Case{kBuf - 1, kBuf + 1, 0},
                         Case{100, 2 * kBuf - 1, 0}, Case{100, 2 * kBuf, 1}}) {
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
        ASSERT_EQ(zelSeek(h, c.from, ZEL_SEEK_SET), c.from);
        char byte;
        ASSERT_EQ(zelRead(h, &byte, 1), 1);
        duvtest::resetIoCount();
        // The extra 1 accounts for the byte just read. From 100 the position is now 101, and
        // adding 12288 - 100 - 1 = 12187 gives 12288.
        EXPECT_EQ(zelSeek(h, c.to - c.from - 1, ZEL_SEEK_CUR), c.to);
        EXPECT_EQ(zelRead(h, &byte, 1), 1);
        EXPECT_EQ(byte, content[static_cast<size_t>(c.to)]) << c.from << " to " << c.to;
        EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), c.to + 1);
        // Counted after the read and the position query, so a library seek put off until the bytes
        // are needed is included.
        EXPECT_EQ(duvtest::ioCount(duvtest::kIoSeek), c.seeks) << c.from << " to " << c.to;
        zelClose(h);
    }
}

TEST_F(FileStream, PositionQueryNeitherFlushesNorMoves) {
    const std::string p = path("w");
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
    ASSERT_EQ(zelWrite(h, "abcde", 5), 5);
    duvtest::resetIoCount();
    // The answer 5 has to come from the stream's own fields, because the file is still empty and
    // no file call is allowed.
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), 5);
    EXPECT_EQ(duvtest::ioCount(), 0);
    EXPECT_EQ(std::filesystem::file_size(p), 0u) << "the bytes are still in the buffer";
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(readFile(p), "abcde");
}

TEST_F(FileStream, SeekBeyondTheEndOnlyWhenOpenForWriting) {
    const std::string p = path("s");
    writeFile(p, "0123456789");
    const ZelHandle r = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
    EXPECT_EQ(zelSeek(r, 10, ZEL_SEEK_SET), 10) << "exactly the end";
    EXPECT_EQ(ziotest::controlBlock(r)->nError, 0);
    EXPECT_EQ(zelSeek(r, 11, ZEL_SEEK_SET), -1);
    EXPECT_EQ(ziotest::controlBlock(r)->nError, -1);
    // A relative seek is checked against the same limit as an absolute one: the refused seek to 11
    // left the stream at 10, and 10 + 2 is past the end.
    EXPECT_EQ(zelSeek(r, 2, ZEL_SEEK_CUR), -1);
    EXPECT_EQ(zelSeek(r, -1, ZEL_SEEK_SET), -1);
    EXPECT_EQ(zelSeek(r, 0, 7), -1) << "no such origin";
    // An earlier refusal does not block later seeks: 10 - 3 gives 7, and the next read delivers
    // that byte. The close then still returns 0.
    EXPECT_EQ(zelSeek(r, -3, ZEL_SEEK_END), 7);
    char byte;
    EXPECT_EQ(zelRead(r, &byte, 1), 1);
    EXPECT_EQ(byte, '7');
    EXPECT_EQ(zelClose(r), 0);

    const ZelHandle w = zelOpen(p.c_str(), nullptr, ZEL_OPEN_UPDATE);
    // Offset 10 is skipped and never written. The write at 11 makes the file 12 bytes long, and
    // the gap reads back as a zero byte.
    EXPECT_EQ(zelSeek(w, 11, ZEL_SEEK_SET), 11);
    EXPECT_EQ(zelWrite(w, "!", 1), 1);
    EXPECT_EQ(zelSeek(w, 0, ZEL_SEEK_END), 12);
    EXPECT_EQ(zelClose(w), 0);
    // The length 12 is passed explicitly because the expected contents hold a zero byte, at which
    // a plain C string would end.
    EXPECT_EQ(readFile(p), std::string("0123456789\0!", 12));
}

// Read up to the end of a full buffer, nothing unwritten: the write must
// still go on, at the position reached.
TEST_F(FileStream, WriteAfterReadingAFullBufferMakesProgress) {
    // With kBuf the write appends at the very end of the file. With kBuf + 500 it lands in a
    // partly filled second buffer, and with 2 * kBuf in a full one.
    for (size_t size : {size_t{kBuf}, size_t{kBuf + 500}, size_t{2 * kBuf}}) {
        SCOPED_TRACE(size);
        const std::string p = path("u");
        const std::string content = ziotest::pattern(size);
        writeFile(p, content);
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_UPDATE);
        std::string head(kBuf, '\0');
        ASSERT_EQ(zelRead(h, head.data(), kBuf), kBuf);
        EXPECT_EQ(zelWrite(h, "WXYZ", 4), 4);
        EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), kBuf + 4);
        char next = 0;
        // For the smallest size the write ends the file, so there is no following byte to read.
        if (size > size_t{kBuf} + 4) {
            EXPECT_EQ(zelRead(h, &next, 1), 1);
            // Reading straight after writing, with no seek but a position query between, must
            // continue behind the new bytes at offset kBuf + 4.
            EXPECT_EQ(next, content[kBuf + 4]);
        }
        EXPECT_EQ(zelClose(h), 0);
        std::string expected = content;
        // When the content is exactly kBuf long, the start equals the string's length.
        // std::string::replace allows that and appends, just as the stream does.
        expected.replace(kBuf, 4, "WXYZ");
        EXPECT_EQ(readFile(p), expected);
    }
}

TEST_F(FileStream, WritesLargerThanTheBufferReachTheFile) {
    const std::string p = path("big");
    const std::string content = ziotest::pattern(5 * kBuf + 17);
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
    EXPECT_EQ(zelWrite(h, content.data(), static_cast<int32_t>(content.size())),
              static_cast<int32_t>(content.size()));
    // 61457 bytes were written, but the recorded length is 61440: the last 17 bytes are still in
    // the buffer.
    EXPECT_EQ(ziotest::controlBlock(h)->lLength, 5 * kBuf) << "measured at the last flush";
    // The seek leaves the region that holds those 17 unwritten bytes, so they have to be flushed
    // before the buffer is filled from offset 100. The final comparison with the whole content
    // would show their loss.
    EXPECT_EQ(zelSeek(h, 100, ZEL_SEEK_SET), 100);
    std::string back(300, '\0');
    EXPECT_EQ(zelRead(h, back.data(), 300), 300);
    EXPECT_EQ(back, content.substr(100, 300));
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(readFile(p), content);
}

// Every answer of a file stream against a plain model of the file.
TEST_F(FileStream, RandomOperationsAgreeWithAModelOfTheFile) {
    for (int32_t mode : {ZEL_OPEN_UPDATE, ZEL_OPEN_READ}) {
        SCOPED_TRACE(mode);
        const std::string p = path("m");
        std::string model = ziotest::pattern(30000, 7);
        writeFile(p, model);
        const bool writable = mode != ZEL_OPEN_READ;
        const ZelHandle h = zelOpen(p.c_str(), nullptr, mode);
        ASSERT_NE(h, 0u);
        // The fixed seed makes the sequence the same on every run, so the step number in a failure
        // message leads back to the same operation.
        std::mt19937 random(42);
        const int32_t sizes[] = {1, 2, 7, 100, 4095, kBuf - 1, kBuf, kBuf + 1, 30000};
        int64_t pos = 0;
        for (int step = 0; step < 2500; ++step) {
            SCOPED_TRACE(step);
            const int32_t n = sizes[random() % std::size(sizes)];
            const auto length = static_cast<int64_t>(model.size());
            // A read-only stream draws from three cases, so the default case, which writes, is
            // reached in update mode only.
            switch (random() % (writable ? 4 : 3)) {
            case 0: {
                std::string got(static_cast<size_t>(n), '\0');
                const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(n, length - pos));
                ASSERT_EQ(zelRead(h, got.data(), n), expected);
                ASSERT_EQ(got.substr(0, expected), model.substr(pos, expected));
                pos += expected;
                break;
            }
            case 1: {
                const int32_t origin = static_cast<int32_t>(random() % 3);
                const int64_t base = origin == 0 ? 0 : origin == 1 ? pos : length;
                // The target ranges from -100 to length + 99, so refused positions before the
                // start and positions past the end turn up among the ordinary ones. The offset is
                // then derived from it for whichever origin was drawn.
                int64_t target = static_cast<int64_t>(random() % (length + 200)) - 100;
                if (origin == 2 && target < 0) target = 0;  // before the start: see the table test
                const auto offset = static_cast<int32_t>(target - base);
                // Targets past the end are accepted when the stream is writable, and also on a
                // read-only one if counted from the end. With 30000 bytes, an offset of 50 from
                // the end gives 30050, while asking for 30050 from the start gives -1.
                const bool allowed = target >= 0 && (writable || origin == 2 || target <= length);
                ASSERT_EQ(zelSeek(h, offset, origin), allowed ? target : -1)
                    << "origin " << origin << " offset " << offset;
                // A refused seek leaves the model's position alone, so the following operations
                // check that the stream did not move either.
                if (allowed) pos = target;
                break;
            }
            case 2: ASSERT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), pos); break;
            default: {
                // The step seeds the pattern, so that successive writes differ and stale bytes in
                // the buffer or the file can be noticed.
                const std::string data = ziotest::pattern(static_cast<size_t>(n), step);
                ASSERT_EQ(zelWrite(h, data.data(), n), n);
                // A write past the end first fills the gap with zero bytes, as the file does.
                if (pos > length) model.resize(static_cast<size_t>(pos), '\0');
                // Limits the replaced part to what exists, and the rest of the data extends the
                // string. At position 29999 of 30000, writing 7 bytes replaces one and leaves a
                // length of 30006.
                model.replace(static_cast<size_t>(pos),
                              std::min<size_t>(data.size(), model.size() - pos), data);
                pos += n;
                break;
            }
            }
        }
        EXPECT_EQ(zelClose(h), 0);
        EXPECT_EQ(readFile(p), model);
    }
}

TEST_F(FileStream, AttachedFileIsReadFromItsStartAndNotClosed) {
    const std::string p = path("a");
    writeFile(p, "0123456789");
    std::FILE* file = std::fopen(p.c_str(), "r+");
    ASSERT_NE(file, nullptr);
    // Moves the library's position away from the start, so that reading "01" below proves that
    // attaching goes back to offset 0.
    std::fseek(file, 5, SEEK_SET);
    ZelIOSource source{};
    source.lpFile = file;
    const ZelHandle h = zelOpen(nullptr, &source, ZEL_OPEN_ATTACH);
    ASSERT_NE(h, 0u);
    // This flag goes with zelClose leaving the FILE open. The caller still owns it and closes it
    // at the end of the test.
    EXPECT_EQ(ziotest::controlBlock(h)->bKeepOpen, 1);
    EXPECT_EQ(ziotest::controlBlock(h)->bByName, 0);
    EXPECT_EQ(ziotest::controlBlock(h)->lLength, 10);
    char two[2];
    EXPECT_EQ(zelRead(h, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "01");
    EXPECT_EQ(zelSeek(h, 20, ZEL_SEEK_SET), 20) << "mode -1 counts as open for writing";
    EXPECT_EQ(zelClose(h), 0);
    EXPECT_EQ(std::fseek(file, 0, SEEK_END), 0) << "still open";
    EXPECT_EQ(std::fclose(file), 0);

    // A source without a FILE and no source at all are both refused with handle 0.
    ZelIOSource none{};
    EXPECT_EQ(zelOpen(nullptr, &none, ZEL_OPEN_ATTACH), 0u);
    EXPECT_EQ(zelOpen(nullptr, nullptr, ZEL_OPEN_ATTACH), 0u);
}

// Standard input from a pipe: read in order, with the one-byte push-backs
// of line reading, and no seek that a pipe would refuse.
TEST_F(FileStream, StdinFromAPipeServesASequentialReader) {
    // EXPECT_EXIT runs the block in a child process, so replacing descriptor 0 does not disturb
    // the test program, and the distinct exit codes tell which step failed. The text is about 20
    // KB: more than one buffer, so a refill is crossed, yet little enough for a default Linux pipe
    // to take before anyone reads.
    EXPECT_EXIT(
        {
            std::string text;
            for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
            int fds[2];
            if (pipe(fds) != 0) std::exit(2);
            if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                std::exit(3);
            close(fds[1]);
            dup2(fds[0], 0);
            close(fds[0]);
            std::clearerr(stdin);
            const ZelHandle h = zelOpen("stdin", nullptr, ZEL_OPEN_READ);
            if (h == 0 || ziotest::controlBlock(h)->bByName != 1) std::exit(4);
            char line[64];
            for (int i = 0; i < 2000; ++i) {
                const std::string expected = "line " + std::to_string(i);
                // The result is the line's length without its ending, and CR LF must be taken as
                // one ending; otherwise an empty line would follow each real one.
                if (zelReadLine(h, line, sizeof line) != static_cast<int32_t>(expected.size()) ||
                    expected != line)
                    std::exit(5);
            }
            if (zelReadLine(h, line, sizeof line) != -1) std::exit(6);
            if (ziotest::controlBlock(h)->nError != 0) std::exit(7);
            zelClose(h);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Line reads of a file take what lies in the buffer at once: endings, CR LF
// pairs and cut lines that straddle the end of a buffer fill read as one byte
// at a time would (the lines of the model below).
TEST_F(FileStream, LinesAcrossBufferFillsReadAsByteByByte) {
    std::mt19937 random(20);
    std::string text;
    while (text.size() < 3 * kBuf) {
        const char* endings[] = {"\n", "\r", "\r\n", "\n\r"};
        // Between 0 and 39 letters, so empty lines occur as well.
        text.append(random() % 40, 'a' + static_cast<char>(random() % 26));
        // Of the two-byte endings only "\r\n" counts as one; "\n\r" is two endings with an empty
        // line between them.
        text += endings[random() % 4];
    }
    // Every ending at the buffer's last byte, and a CR LF split by it.
    text.replace(kBuf - 1, 2, "\r\n");
    // Both replacements keep the text's length, so this one still hits the last byte of the second
    // fill.
    text.replace(2 * kBuf - 1, 1, "\n");
    const std::string p = path("lines");
    writeFile(p, text);
    // A size of 2 leaves room for one character and the terminator, so longer lines come back in
    // pieces. 64 and 5000 hold every line whole, since none has more than 39 letters.
    for (const int32_t size : {2, 7, 64, 5000}) {
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
        ASSERT_NE(h, 0u);
        std::vector<char> line(static_cast<size_t>(size));
        size_t at = 0;
        for (int calls = 0;; ++calls) {
            ASSERT_LT(calls, 1 << 20);
            // The model: bytes up to an ending or a full buffer; CR LF is one
            // ending; the end of the text gives -1 with what was stored.
            std::string expected;
            int32_t result = -1;
            while (at < text.size()) {
                const char c = text[at];
                if (c == '\n' || c == '\r') {
                    ++at;
                    // A CR as the very last byte keeps the result at -1: for a remaining "ab\r"
                    // the call stores "ab" and reports the end.
                    if (c == '\r' && at == text.size()) break;
                    if (c == '\r' && text[at] == '\n') ++at;
                    result = static_cast<int32_t>(expected.size());
                    break;
                }
                // Tested after the check for an ending, so a line that fits exactly has its ending
                // consumed with it. With size 7, "abcdef\n" gives 6 and no empty line follows.
                if (expected.size() == static_cast<size_t>(size - 1)) {
                    result = static_cast<int32_t>(expected.size());
                    break;
                }
                expected += c;
                ++at;
            }
            ASSERT_EQ(zelReadLine(h, line.data(), size), result) << "size " << size << " at " << at;
            // Compared for the final -1 as well, so the buffer must be terminated and hold the
            // last bytes even then.
            ASSERT_EQ(expected, line.data()) << "size " << size << " at " << at;
            if (result < 0) break;
        }
        zelClose(h);
    }
}

TEST_F(FileStream, StdoutIntoAPipeWritesInOrder) {
    // Runs in a child process because descriptor 1 is replaced. The 36869 bytes fit into a default
    // Linux pipe, so the writes can finish before the same process begins to read them back.
    EXPECT_EXIT(
        {
            const std::string text = ziotest::pattern(3 * kBuf + 5);
            int fds[2];
            if (pipe(fds) != 0) std::exit(2);
            std::fflush(stdout);
            dup2(fds[1], 1);
            close(fds[1]);
            const ZelHandle h = zelOpen("stdout", nullptr, ZEL_OPEN_WRITE);
            if (h == 0) std::exit(3);
            if (zelWrite(h, text.data(), static_cast<int32_t>(text.size())) !=
                static_cast<int32_t>(text.size()))
                std::exit(4);
            if (zelClose(h) != 0) std::exit(5);
            std::string got(text.size(), '\0');
            size_t done = 0;
            while (done < got.size()) {
                // A read from a pipe may return fewer bytes than asked for, so the loop goes on
                // until the expected amount has arrived.
                const ssize_t n = read(fds[0], got.data() + done, got.size() - done);
                if (n <= 0) std::exit(6);
                done += static_cast<size_t>(n);
            }
            std::exit(got == text ? 0 : 7);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FileStream, CopyTransfersEverythingAndReportsWhatWasLost) {
    const std::string from = path("from");
    const std::string to = path("to");
    // An empty source must still create the destination, although no byte is ever written to it.
    writeFile(from, "");
    EXPECT_EQ(zelCopy(from.c_str(), to.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(to));
    EXPECT_EQ(std::filesystem::file_size(to), 0u);

    // 24577 bytes: two full stream buffers and one byte more, so a lost last partial flush would
    // show.
    const std::string content = ziotest::pattern(3 * 4096 + kBuf + 1);
    writeFile(from, content);
    EXPECT_EQ(zelCopy(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(readFile(to), content);

    // The destination still holds the previous copy. A missing source counts as success, and yet
    // the destination is emptied.
    EXPECT_EQ(zelCopy(path("missing").c_str(), to.c_str()), 0) << "nothing to copy";
    EXPECT_EQ(std::filesystem::file_size(to), 0u);
    EXPECT_LT(zelCopy(from.c_str(), path("no/such/dir").c_str()), 0);
}

// Handle 0 is answered and not followed: reads and writes transfer 0 bytes, while seek and close
// give -1.
TEST_F(FileStream, NullHandleAnswers) {
    char byte = 0;
    EXPECT_EQ(zelRead(0, &byte, 1), 0);
    EXPECT_EQ(zelWrite(0, &byte, 1), 0);
    EXPECT_EQ(zelSeek(0, 0, ZEL_SEEK_CUR), -1);
    EXPECT_EQ(zelClose(0), -1);
    EXPECT_EQ(FillZelIOBuf(0), 0);
    EXPECT_EQ(FlushZelIO(0), 0);
    EXPECT_EQ(unxSeek(nullptr, 0, SEEK_SET), -1);
}

// Unlike fseek, which returns 0 on success, unxSeek returns the resulting offset: 4, then 4 + 2 =
// 6, then 10 - 1 = 9. A position before the start or an unknown origin gives -1.
TEST_F(FileStream, UnxSeekTellsTheNewPosition) {
    const std::string p = path("x");
    writeFile(p, "0123456789");
    std::FILE* file = std::fopen(p.c_str(), "r");
    EXPECT_EQ(unxSeek(file, 4, SEEK_SET), 4);
    EXPECT_EQ(unxSeek(file, 2, SEEK_CUR), 6);
    EXPECT_EQ(unxSeek(file, -1, SEEK_END), 9);
    EXPECT_EQ(unxSeek(file, -20, SEEK_SET), -1);
    EXPECT_EQ(unxSeek(file, 0, 9), -1);
    std::fclose(file);
}

TEST_F(FileStream, ReadErrorIsReportedEvenAfterBytesWereCopied) {
    const std::string p = path("e");
    const std::string content = ziotest::pattern(2 * kBuf);
    writeFile(p, content);
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ);
    char first[10];
    // Fills the whole buffer although only ten bytes are taken, leaving 12278 for the next
    // request.
    ASSERT_EQ(zelRead(h, first, 10), 10);
    std::string rest(kBuf, '\0');
    {
        duvtest::IoFailure failure(0, 1, duvtest::kIoRead);
        // The 12278 buffered bytes are copied first, then the refill for the last ten fails. The
        // result is -1 and not the partial count, so the caller learns the amount only from the
        // position: 10 + 12278 = kBuf.
        EXPECT_EQ(zelRead(h, rest.data(), kBuf), -1);
    }
    EXPECT_EQ(ziotest::controlBlock(h)->nError, -1);
    EXPECT_EQ(zelSeek(h, 0, ZEL_SEEK_CUR), kBuf) << "the copied bytes count";
    EXPECT_EQ(zelRead(h, rest.data(), 5), 5) << "the stream reads on";
    EXPECT_EQ(rest.substr(0, 5), content.substr(kBuf, 5));
    zelClose(h);
}

TEST_F(FileStream, FailedFlushKeepsTheBytesForTheNextOne) {
    const std::string p = path("e");
    const std::string content = ziotest::pattern(kBuf + 10);
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
    {
        duvtest::IoFailure failure(0, 1, duvtest::kIoWrite);
        // The first 12288 bytes fill the buffer and its flush fails, so the last ten are never
        // taken in.
        EXPECT_EQ(zelWrite(h, content.data(), kBuf + 10), -1);
        EXPECT_EQ(zelWrite(h, "x", 1), 0) << "in error, with a full buffer";
    }
    EXPECT_EQ(ziotest::controlBlock(h)->nError, -1);
    // The failure has ended with its block, so this flush succeeds. The close returns 0 although
    // nError was set earlier: it reports whether the buffered bytes got out, not whether a write
    // was cut short before.
    EXPECT_EQ(zelClose(h), 0) << "the close writes them out";
    EXPECT_EQ(readFile(p), content.substr(0, kBuf));

    const ZelHandle again = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
    ASSERT_EQ(zelWrite(again, "abc", 3), 3);
    // Covers many write calls, so that a repeated attempt during the close would fail as well.
    duvtest::IoFailure failure(0, 100, duvtest::kIoWrite);
    EXPECT_EQ(zelClose(again), -1) << "unwritten bytes are reported lost";
}

TEST_F(FileStream, FailedCloseIsReported) {
    const std::string p = path("c");
    const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
    // Nothing was written to this stream, so the -1 can come only from closing the file itself.
    duvtest::IoFailure failure(0, 1, duvtest::kIoClose);
    EXPECT_EQ(zelClose(h), -1);
}

TEST_F(FileStream, OpenFailuresLeaveNothingBehind) {
    const std::string p = path("o");
    writeFile(p, "abc");
    {
        duvtest::IoFailure failure(0, 1, duvtest::kIoOpen);
        EXPECT_EQ(zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ), 0u);
    }
    // The number also serves as the expected count of opens and closes. With 0 the first
    // allocation fails before any file is opened; with 1 the second fails when the file is already
    // open.
    for (int skip : {0, 1}) {
        duvtest::AllocationFailure failure(skip);
        duvtest::resetIoCount();
        EXPECT_EQ(zelOpen(p.c_str(), nullptr, ZEL_OPEN_READ), 0u);
        // The buffer's failure closes the file that was opened for it.
        EXPECT_EQ(duvtest::ioCount(duvtest::kIoOpen), skip);
        EXPECT_EQ(duvtest::ioCount(duvtest::kIoClose), skip);
    }
}

// Each file call of a write-seek-read session fails in turn: the session
// either reports a failure somewhere or leaves the file exactly right.
TEST_F(FileStream, EveryFileCallFailingInTurnIsReportedOrHarmless) {
    const std::string content = ziotest::pattern(2 * kBuf + 300, 3);
    const std::string p = path("s");
    int calls = 0;
    {
        duvtest::resetIoCount();
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
        zelWrite(h, content.data(), static_cast<int32_t>(content.size()));
        zelSeek(h, 10, ZEL_SEEK_SET);
        std::string back(kBuf + 20, '\0');
        zelRead(h, back.data(), kBuf + 20);
        zelClose(h);
        // A first session without failures counts the file calls, which gives the range of failure
        // points for the loop below.
        calls = duvtest::ioCount();
    }
    // Guards against a session with so few file calls that the loop would prove little.
    ASSERT_GT(calls, 10);
    for (int k = 0; k < calls; ++k) {
        SCOPED_TRACE(k);
        // Each round starts without the file, so contents left by the round before cannot pass for
        // a correct result.
        std::filesystem::remove(p);
        duvtest::IoFailure failure(k);
        bool reported = false;
        const ZelHandle h = zelOpen(p.c_str(), nullptr, ZEL_OPEN_CREATE);
        // A failed open is itself a report, and there is no session to go on with.
        if (h == 0) continue;
        // Because |= does not short-circuit, the later steps still run after a reported failure,
        // and the stream is exercised in its error state too.
        reported |= zelWrite(h, content.data(), static_cast<int32_t>(content.size())) !=
                    static_cast<int32_t>(content.size());
        reported |= zelSeek(h, 10, ZEL_SEEK_SET) != 10;
        std::string back(kBuf + 20, '\0');
        const int32_t n = zelRead(h, back.data(), kBuf + 20);
        reported |= n != kBuf + 20;
        // Has to be read before zelClose, which ends the life of the handle.
        reported |= ziotest::controlBlock(h)->nError != 0;
        reported |= zelClose(h) != 0;
        if (!reported) {
            // The range from 10 to kBuf + 29 crosses the end of the first buffer, so the bytes
            // read back come from more than one fill.
            EXPECT_EQ(back, content.substr(10, kBuf + 20));
            EXPECT_EQ(readFile(p), content);
        }
    }
}

TEST(StreamName, LastComponentWithoutExtension) {
    // In the first row the cut comes after the backslash although a slash follows it, so the
    // result keeps "b/". Only the last extension is dropped, and a name that starts with its only
    // dot becomes empty.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"a\\b/c.txt", "b/c"}, {"dir/sub/file.duv", "file"}, {"a:b", "b"}, {"plain", "plain"},
        {"x.tar.gz", "x.tar"}, {"c:\\dir\\n.ext", "n"},      {"dir/", ""}, {"", ""},
        {".hidden", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the rows expecting an empty name fail if nothing is written.
        char out[64] = "garbage";
        EXPECT_EQ(s_getname(out, c.path), out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    char out[8] = "x";
    // A null path gives an empty name and overwrites the old "x".
    EXPECT_STREQ(s_getname(out, nullptr), "");
}

}  // namespace

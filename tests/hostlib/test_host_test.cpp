// The scripted host: its memory handles, records and status callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duv/winmem.h"
#include "hostlib/call_log.h"
#include "hostlib/host_import.h"
#include "hostlib/host_memory.h"

namespace {

using Lines = std::vector<std::string>;

TEST(HostMemory, BlocksAreMemoryHandlesTheModuleCanUse) {
    // Size 0 must still yield a usable handle; for it the byte loop below has nothing to check.
    // The larger sizes show that the whole block starts out zeroed.
    for (uint32_t size : {0u, 1u, 10776u}) {
        SCOPED_TRACE(size);
        duvhost::HostMemory block(size);
        ASSERT_NE(block.handle(), 0u);
        EXPECT_EQ(GlobalSize(block.handle()), size);
        void* data = GlobalLock(block.handle());
        EXPECT_EQ(data, block.data());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
        // A module that kept only the locked pointer can get back to its handle this way.
        EXPECT_EQ(GlobalHandle(data), block.handle());
        const auto* bytes = static_cast<const uint8_t*>(data);
        // ASSERT ends the test at the first nonzero byte, where EXPECT could print thousands of
        // failures for the largest block.
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
        GlobalUnlock(block.handle());
    }
}

TEST(HostImport, RecordsAreLinkedAsTheFilterExpectsThem) {
    duvhost::HostImport host;
    ASSERT_TRUE(host.ok());
    // Locking the handle gives the very address the host uses, so both sides read and write one
    // structure.
    EXPECT_EQ(GlobalLock(host.record().hInterpret), host.structure());
    EXPECT_EQ(host.record().lpStatus, &host.statusBlock());
    EXPECT_NE(host.statusBlock().lpfnStatus, nullptr);
    EXPECT_EQ(host.record().lpszString1, nullptr);
    // A null argument must stay a null pointer in the record and not turn into an empty string.
    host.setHostStrings("a", nullptr, "c");
    EXPECT_STREQ(host.record().lpszString1, "a");
    EXPECT_EQ(host.record().lpszString2, nullptr);
    EXPECT_STREQ(host.record().lpszString3, "c");
    host.removeCallback();
    EXPECT_EQ(host.statusBlock().lpfnStatus, nullptr);
}

TEST(HostImport, MemoryCopyIsAHandleInWordSix) {
    duvhost::HostImport host;
    const char input[] = "DIREVAZODUD";
    // sizeof counts the terminator, so 11 characters make a 12-byte block, and the memcmp below
    // covers that last zero too.
    host.setMemoryCopy(input, sizeof input);
    const ZelHandle copy = host.statusBlock().hMemoryCopy;
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(GlobalSize(copy), sizeof input);
    EXPECT_EQ(std::memcmp(GlobalLock(copy), input, sizeof input), 0);
}

class Script : public ::testing::Test {
protected:
    // The callback is static, so it finds its script through the first argument, which carries the
    // object's address as a word. The two arguments after a are fixed at 0 here.
    int32_t call(int32_t kind, int32_t code, int32_t a = 0, int32_t* block = nullptr) {
        return duvhost::StatusScript::callback(reinterpret_cast<ZelWord>(&script), kind, code, a, 0,
                                               0, block);
    }
    duvhost::StatusScript script;
};

TEST_F(Script, AnswersPerKindAndCodeAndZeroOtherwise) {
    script.answer(3, 14, 5);
    script.answer(0, -1, 2);
    EXPECT_EQ(call(3, 14), 5);
    // This call and the one with kind 1 each share just one number with a stored answer, so both
    // kind and code must match.
    EXPECT_EQ(call(3, 15), 0);
    EXPECT_EQ(call(0, -1), 2);
    EXPECT_EQ(call(1, 14), 0);
}

TEST_F(Script, StopsAtTheNthProgressReportWithTheChosenConfirmation) {
    // Only kind 0 with code 0 counts as progress. The values 10, 20 and 30 are reports one to
    // three, so the third returns 1 and arms the confirmation that (2, 61) then collects. Report
    // four returns 0 again: the stop is asked for once, not from the third report onwards.
    script.stopAt(3, 1);
    EXPECT_EQ(call(0, 0, 10), 0);
    EXPECT_EQ(call(0, -3), 0);  // a phase is not a progress report
    EXPECT_EQ(call(0, 0, 20), 0);
    EXPECT_EQ(call(0, 0, 30), 1);
    EXPECT_EQ(call(2, 61), 1);
    EXPECT_EQ(call(0, 0, 40), 0);
    EXPECT_EQ(call(2, 61), 0);  // a confirmation that follows no stop request
    EXPECT_EQ(script.progressReports(), 4);
}

TEST_F(Script, ConfirmationIsOnlyDueRightAfterTheStopRequest) {
    script.stopAt(1, 1);
    EXPECT_EQ(call(0, 0), 1);
    // This unrelated call uses up the pending confirmation, so the (2, 61) after it gets 0.
    EXPECT_EQ(call(3, 27), 0);
    EXPECT_EQ(call(2, 61), 0);
}

TEST_F(Script, RecordsEveryCallAndAppendsItToTheLog) {
    duvhost::CallLog log;
    script.logTo(&log);
    // Only the last element is negative, so finding -10 at index 9 shows that all ten were taken
    // over.
    int32_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10};
    call(0, -1, 25);
    call(3, 27, 0, block);
    ASSERT_EQ(script.calls().size(), 2u);
    EXPECT_EQ(script.calls()[1].block[9], -10);
    EXPECT_EQ(log.lines(), (Lines{"status 0 -1 25 0 0 null -> 0",
                                  "status 3 27 0 0 0 [1 2 3 4 5 6 7 8 9 -10] -> 0"}));
}

TEST(CallLog, StartsEmptyAppendsAndClears) {
    duvhost::CallLog log;
    ASSERT_FALSE(log.path().empty());
    EXPECT_TRUE(log.lines().empty());
    log.append("one");
    log.append("two");
    EXPECT_EQ(log.lines(), (Lines{"one", "two"}));
    log.clear();
    EXPECT_TRUE(log.lines().empty());
}

TEST(ScopedEnv, RestoresTheOldValueOrItsAbsence) {
    // The variable must be absent first, or the outer scope would save an inherited value and the
    // final null check would fail.
    unsetenv("DUV_TEST_VARIABLE");
    {
        duvhost::ScopedEnv outer("DUV_TEST_VARIABLE", "a");
        {
            duvhost::ScopedEnv inner("DUV_TEST_VARIABLE", "b");
            EXPECT_STREQ(getenv("DUV_TEST_VARIABLE"), "b");
        }
        EXPECT_STREQ(getenv("DUV_TEST_VARIABLE"), "a");
    }
    EXPECT_EQ(getenv("DUV_TEST_VARIABLE"), nullptr);
}

}  // namespace

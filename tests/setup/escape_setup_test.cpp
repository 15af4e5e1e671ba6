#include <gtest/gtest.h>

#include <cstring>

#include "duv/winmem.h"
#include "setup.h"

namespace {

int32_t hostStream(ZelWord, int32_t, ZelWord, ZelWord) { return 0; }

class SetupRecord : public ::testing::Test {
protected:
    void SetUp() override {
        handle = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(InterpretStructure));
        ASSERT_NE(handle, 0u);
        record = static_cast<InterpretStructure*>(GlobalLock(handle));
        record->dwSetupMagic = ZEL_SETUP_MAGIC;
    }
    void TearDown() override { GlobalFree(handle); }

    ZelHandle handle = 0;
    InterpretStructure* record = nullptr;
};

TEST_F(SetupRecord, StreamCallbackIsStoredAsThePointerItself) {
    EXPECT_EQ(xEscapeSetup(handle, 81, 4, reinterpret_cast<void*>(&hostStream), 0, 0), 0);
    EXPECT_EQ(record->Options.lpfnHostStream, &hostStream);
}

TEST_F(SetupRecord, HostOptionIsStoredAsThePointedValue) {
    uint32_t value = 0xCAFE1234;
    EXPECT_EQ(xEscapeSetup(handle, 82, 4, &value, 0, 0), 0);
    EXPECT_EQ(record->Options.dwHostOption, 0xCAFE1234u);
}

TEST_F(SetupRecord, OtherSizesAndCodesChangeNothing) {
    uint32_t value = 7;
    const InterpretStructure before = *record;
    EXPECT_EQ(xEscapeSetup(handle, 81, 8, reinterpret_cast<void*>(&hostStream), 0, 0), 0);
    EXPECT_EQ(xEscapeSetup(handle, 82, 8, &value, 0, 0), 0);
    EXPECT_EQ(xEscapeSetup(handle, 82, 4, nullptr, 0, 0), 0);
    EXPECT_EQ(xEscapeSetup(handle, 99, 4, &value, 1, 2), 0);  // the filter's hook: 0
    EXPECT_EQ(std::memcmp(&before, record, sizeof before), 0);
}

TEST_F(SetupRecord, RecordWithoutTheMagicKeepsItsOptionsWithTheHook) {
    record->dwSetupMagic = 0;
    EXPECT_EQ(xEscapeSetup(handle, 81, 4, reinterpret_cast<void*>(&hostStream), 0, 0), 0);
    EXPECT_EQ(record->Options.lpfnHostStream, nullptr);
}

TEST(EscapeSetup, NullHandleDoesNothing) {
    uint32_t value = 1;
    EXPECT_EQ(xEscapeSetup(0, 82, 4, &value, 0, 0), 0);
}

TEST(DestroySetup, FreesTheRecordOrAnswersMinusSeven) {
    EXPECT_EQ(xDestroySetup(0), -7);
    const ZelHandle h = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof(InterpretStructure));
    EXPECT_EQ(xDestroySetup(h), 0);  // the sanitizer build reports a leak otherwise
}

TEST(SetupHooks, AreEmpty) {
    EXPECT_EQ(xEditSetup(1, 2, 3), 0);
    EXPECT_EQ(GetOptionsSize(), ZEL_WORD32 ? 24 : 48);
    EXPECT_EQ(SetOptions(nullptr), 1);
}

}  // namespace

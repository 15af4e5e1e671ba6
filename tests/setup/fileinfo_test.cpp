// The file information query: the three input forms, clearing the host's
// record, and InfoPut's checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../hostsvc/scratch.h"
#include "alloc_control.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "io_control.h"
#include "setup.h"

namespace {

constexpr int32_t kFull = 60;

// A record of `size` bytes (size word first) filled with 0xAB behind the size
// word, inside a larger buffer whose bytes past the record must stay as they are.
class InfoBuffer {
public:
    explicit InfoBuffer(int32_t size) : bytes_(128, 0xAB) {
        std::memcpy(bytes_.data(), &size, sizeof size);
    }
    ZelFileInfo* record() { return reinterpret_cast<ZelFileInfo*>(bytes_.data()); }
    const uint8_t* bytes() const { return bytes_.data(); }
    bool zeroFrom4To(size_t end) const {
        for (size_t i = 4; i < end; ++i)
            if (bytes_[i] != 0) return false;
        return true;
    }
    bool untouchedFrom(size_t begin) const {
        for (size_t i = begin; i < bytes_.size(); ++i)
            if (bytes_[i] != 0xAB) return false;
        return true;
    }

private:
    alignas(8) std::vector<uint8_t> bytes_;
};

// A host stream that records what it was asked.
struct HostCalls {
    std::vector<int32_t> operations;
    ZelWord openContext = 0;
    std::string openPath;
    int32_t openMode = -2;
    int32_t answer = 5;  // the stream context it hands out, 0 declines
};
HostCalls* hostCalls = nullptr;

int32_t hostStream(ZelWord context, int32_t operation, ZelWord arg1, ZelWord arg2) {
    hostCalls->operations.push_back(operation);
    if (operation == ZEL_HOSTIO_OPEN) {
        hostCalls->openContext = context;
        hostCalls->openPath = arg1 != 0 ? reinterpret_cast<const char*>(arg1) : "(null)";
        hostCalls->openMode = static_cast<int32_t>(arg2);
        return hostCalls->answer;
    }
    return 0;
}

class FileInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        hostCalls = &calls;
    }
    void TearDown() override { hostCalls = nullptr; }

    std::string file(const std::string& content) {
        duvtest::writeFile(dir / "in.duv", content);
        return dir / "in.duv";
    }

    duvtest::ScratchDir dir;
    HostCalls calls;
};

TEST_F(FileInfo, FullRecordComesBackClearedBehindItsSize) {
    InfoBuffer info(kFull);
    EXPECT_EQ(GetFileInfo(file("<DIREVAZODUD>").c_str(), info.record(), 0, nullptr), 0);
    EXPECT_EQ(info.record()->nSize, kFull);
    EXPECT_TRUE(info.zeroFrom4To(kFull));
    EXPECT_TRUE(info.untouchedFrom(kFull));
}

TEST_F(FileInfo, PathIsOpenedReadOnlyAndClosed) {
    duvtest::resetIoCount();
    InfoBuffer info(kFull);
    const std::string path = file("data");
    EXPECT_EQ(GetFileInfo(path.c_str(), info.record(), 0, nullptr), 0);
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoOpen), 1);
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoClose), 1);
    EXPECT_EQ(duvtest::readFile(path), "data");
}

TEST_F(FileInfo, HostFunctionReceivesTheContextAndThePath) {
    InfoBuffer info(kFull);
    EXPECT_EQ(GetFileInfo("host.duv", info.record(), 0x1234, &hostStream), 0);
    EXPECT_EQ(calls.openContext, 0x1234u);
    EXPECT_EQ(calls.openPath, "host.duv");
    EXPECT_EQ(calls.openMode, ZEL_OPEN_READ);
    EXPECT_EQ(calls.operations, (std::vector<int32_t>{ZEL_HOSTIO_OPEN, ZEL_HOSTIO_CLOSE}));
    EXPECT_TRUE(info.zeroFrom4To(kFull));
}

TEST_F(FileInfo, HostFunctionThatDeclinesFallsBackToThePath) {
    calls.answer = 0;
    duvtest::resetIoCount();
    InfoBuffer info(kFull);
    EXPECT_EQ(GetFileInfo(file("x").c_str(), info.record(), 7, &hostStream), 0);
    EXPECT_EQ(calls.operations, (std::vector<int32_t>{ZEL_HOSTIO_OPEN}));
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoOpen), 1);
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoClose), 1);
}

TEST_F(FileInfo, MemoryHandleIsReadWhenNoPathIsGiven) {
    const char bytes[] = "<DIREVAZODUD>\xFF";
    const ZelHandle memory = GlobalAlloc(ZEL_GMEM_FLAGS, sizeof bytes + 8);
    ASSERT_NE(memory, 0u);
    std::memcpy(GlobalLock(memory), bytes, sizeof bytes);
    duvtest::resetIoCount();
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        InfoBuffer info(kFull);
        EXPECT_EQ(GetFileInfo(path, info.record(), memory, nullptr), 0);
        EXPECT_TRUE(info.zeroFrom4To(kFull));
    }
    EXPECT_EQ(duvtest::ioCount(), 0);  // no file was touched
    // the block is the host's and stays as it was
    EXPECT_EQ(std::memcmp(GlobalLock(memory), bytes, sizeof bytes), 0);
    GlobalFree(memory);
}

TEST_F(FileInfo, WithAPathTheMemoryHandleIsNotUsed) {
    const ZelHandle memory = GlobalAlloc(ZEL_GMEM_FLAGS, 16);
    ASSERT_NE(memory, 0u);
    const std::string path = file("x");
    duvtest::resetIoCount();
    InfoBuffer info(kFull);
    EXPECT_EQ(GetFileInfo(path.c_str(), info.record(), memory, nullptr), 0);
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoOpen), 1);
    EXPECT_EQ(duvtest::ioCount(duvtest::kIoClose), 1);
    GlobalFree(memory);
}

TEST_F(FileInfo, InputThatDoesNotOpenStillClearsTheRecord) {
    for (const char* path : {static_cast<const char*>(nullptr), "", "/nonexistent/x.duv"}) {
        InfoBuffer info(kFull);
        EXPECT_EQ(GetFileInfo(path, info.record(), 0, nullptr), 0);
        EXPECT_TRUE(info.zeroFrom4To(kFull));
    }
}

TEST_F(FileInfo, ShortOfMemoryTheRecordIsClearedAndNothingLeaks) {
    const std::string path = file("x");
    for (int skip = 0; skip < 2; ++skip) {
        InfoBuffer info(kFull);
        duvtest::AllocationFailure failure(skip);
        EXPECT_EQ(GetFileInfo(path.c_str(), info.record(), 0, nullptr), 0);
        EXPECT_TRUE(info.zeroFrom4To(kFull));
    }
}

TEST_F(FileInfo, ShorterRecordsAreClearedOnlyUpToTheirSize) {
    for (int32_t size : {0, 3, 4, 5, 12, 52, 56, 57}) {
        InfoBuffer info(size);
        EXPECT_EQ(GetFileInfo(nullptr, info.record(), 0, nullptr), 0);
        EXPECT_EQ(info.record()->nSize, size);
        const size_t end = size < 4 ? 4 : static_cast<size_t>(size);
        EXPECT_TRUE(info.zeroFrom4To(end)) << size;
        EXPECT_TRUE(info.untouchedFrom(end)) << size;
    }
    // a negative size clears nothing at all
    InfoBuffer info(-8);
    EXPECT_EQ(GetFileInfo(nullptr, info.record(), 0, nullptr), 0);
    EXPECT_TRUE(info.untouchedFrom(4));
}

TEST_F(FileInfo, NullRecordIsPassedToTheHookUntouched) {
    EXPECT_EQ(GetFileInfo(file("x").c_str(), nullptr, 0, nullptr), 0);
}

// InfoPut: value check first, then the size, then the store and its flag.
struct PutCase {
    const char* name;
    int32_t size;
    int32_t item;
    double real;     // for items 1 and 2
    int32_t number;  // for the others
    int32_t result;
    size_t offset;  // where the value lands when stored
    bool flagged;
};

class InfoPutTable : public ::testing::TestWithParam<PutCase> {};

TEST_P(InfoPutTable, ChecksAndStores) {
    const PutCase& c = GetParam();
    InfoBuffer info(c.size);
    std::memset(info.record(), 0, 64);
    info.record()->nSize = c.size;
    const bool real = c.item == 1 || c.item == 2;
    const void* value = real ? static_cast<const void*>(&c.real) : &c.number;
    EXPECT_EQ(InfoPut(info.record(), c.item, value), c.result);
    std::vector<uint8_t> expected(64, 0);
    std::memcpy(expected.data(), &c.size, sizeof c.size);
    if (c.result == 0) {
        std::memcpy(expected.data() + c.offset, value, real ? sizeof(double) : sizeof(int32_t));
        if (c.flagged) {
            const uint32_t flag = 1u << (c.item - 1);
            std::memcpy(expected.data() + 56, &flag, sizeof flag);
        }
    }
    EXPECT_EQ(std::memcmp(info.bytes(), expected.data(), 64), 0);
    EXPECT_TRUE(info.untouchedFrom(64));
}

INSTANTIATE_TEST_SUITE_P(
    Items, InfoPutTable,
    ::testing::Values(
        PutCase{"item1Zero", 60, 1, 0.0, 0, 17922, 0, false},
        PutCase{"item1Negative", 60, 1, -1.0, 0, 17922, 0, false},
        PutCase{"item1", 60, 1, 72.0, 0, 0, 8, true}, PutCase{"item2", 60, 2, 0.5, 0, 0, 24, true},
        PutCase{"item3Zero", 60, 3, 0, 0, 17922, 0, false},
        PutCase{"item3", 60, 3, 0, 1, 0, 16, true}, PutCase{"item4", 60, 4, 0, 2, 0, 32, true},
        PutCase{"item5", 60, 5, 0, 3, 0, 36, true}, PutCase{"item6", 60, 6, 0, 4, 0, 40, true},
        PutCase{"item7", 60, 7, 0, 5, 0, 44, true},
        PutCase{"item7Negative", 60, 7, 0, -5, 17922, 0, false},
        PutCase{"item8Two", 60, 8, 0, 2, 17922, 0, false},
        PutCase{"item8One", 60, 8, 0, 1, 0, 48, true},
        PutCase{"item8Zero", 60, 8, 0, 0, 0, 48, true}, PutCase{"item9", 60, 9, 0, 9, 0, 52, true},
        PutCase{"item0", 60, 0, 0, 1, 17921, 0, false},
        PutCase{"item10", 60, 10, 0, 1, 17921, 0, false},
        PutCase{"item9Size52", 52, 9, 0, 9, 17921, 0, false},
        PutCase{"item9Size56NoFlags", 56, 9, 0, 9, 0, 52, false},
        PutCase{"item9Size55EndsInside", 55, 9, 0, 9, 17921, 0, false},
        PutCase{"item1Size12EndsInside", 12, 1, 1.0, 0, 17921, 0, false},
        PutCase{"item1Size16", 16, 1, 1.0, 0, 0, 8, false},
        PutCase{"valueBeforeSize", 12, 3, 0, 0, 17922, 0, false},
        PutCase{"item9Size58FlagsCut", 58, 9, 0, 9, 0, 52, false},
        PutCase{"negativeSize", -1, 3, 0, 1, 17921, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfoPut, FlagsAccumulate) {
    ZelFileInfo info{};
    info.nSize = kFull;
    const int32_t one = 1, two = 2;
    const double real = 3.0;
    EXPECT_EQ(InfoPut(&info, 2, &real), 0);
    EXPECT_EQ(InfoPut(&info, 4, &two), 0);
    EXPECT_EQ(InfoPut(&info, 8, &one), 0);
    EXPECT_EQ(info.dwPresent, 0x8Au);
    EXPECT_EQ(InfoPut(nullptr, 3, &one), 17921);
    EXPECT_EQ(InfoPut(&info, 3, nullptr), 17922);
}

TEST(InfoHook, ReportsNothing) {
    InfoBuffer info(kFull);
    int32_t work = 0;
    EXPECT_EQ(iGetFileInfo(0, info.record(), &work), 0);
    EXPECT_TRUE(info.untouchedFrom(4));
    EXPECT_EQ(work, 0);
}

}  // namespace

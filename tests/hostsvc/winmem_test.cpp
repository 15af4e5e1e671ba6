/*
 * Checks the handle-based block allocator, the pointer-based helpers built around the same blocks,
 * and a plain zeroing allocator. A handle is the numeric address of a ZelBlockHeader, so the tests
 * cast it back and compare the header's fields with what GlobalLock, GlobalSize and GlobalHandle
 * answer. A scoped duvtest::AllocationFailure drives the out-of-memory paths, and captured stdout
 * separates the calls that report exhaustion from those that stay silent. Ownership matters
 * throughout: each test frees what it still owns, and a resize decides whether that is the old
 * block or the new one.
 */
#include "duv/winmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_control.h"

namespace {

// Size 0 gives true without reading anything, which the zero-length blocks below rely on.
bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The pattern starts 1, 8, 15 and first reaches 0 at index 73 (73 * 7 + 1 = 512). The tests fill
// at most 64 bytes, so a filled byte can't be mistaken for a zeroed one.
void fill(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
}

TEST(GlobalAlloc, HeaderDescribesAnAlignedZeroedDataArea) {
    // The data must come back zeroed for each of these flag values, 0 included, so callers needn't
    // pick a flag to get clean memory.
    for (uint32_t flags : {66u, 2u, 0u}) {
        for (uint32_t size : {0u, 1u, 7u, 8u, 100u, 4097u}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " size " << size);
            // A size of 0 still yields a real handle with a lockable data area, unlike
            // zelPtrGlobalAlloc(0), which gives null.
            const ZelHandle h = GlobalAlloc(flags, size);
            ASSERT_NE(h, 0u);
            const auto* header = reinterpret_cast<const ZelBlockHeader*>(h);
            EXPECT_EQ(header->dwSize, size);
            EXPECT_EQ(header->dwFlags, flags);
            EXPECT_EQ(header->dwReserved, 0u);
            void* data = GlobalLock(h);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 8, 0u);
            EXPECT_EQ(data, header->lpData);
            // data starts at the first multiple of 8 at or after the header's end
            const uintptr_t distance = reinterpret_cast<uintptr_t>(data) - h;
            EXPECT_EQ(distance, header->bDataOffset);
            EXPECT_GE(distance, sizeof(ZelBlockHeader));
            EXPECT_LT(distance, sizeof(ZelBlockHeader) + 8);
            EXPECT_TRUE(allZero(data, size));
            EXPECT_EQ(GlobalSize(h), size);
            EXPECT_EQ(GlobalFree(h), 0u);
        }
    }
}

// Locking isn't exclusive and doesn't move the block: a second lock, or one after two unlocks,
// returns the same address. That stability lets GlobalHandle map a data address back to its
// handle.
TEST(GlobalAlloc, LockIsStableAndHandleFindsItsBlock) {
    const ZelHandle h = GlobalAlloc(66, 40);
    void* first = GlobalLock(h);
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalUnlock(h), 0);
    EXPECT_EQ(GlobalLock(h), first);
    EXPECT_EQ(GlobalHandle(first), h);
    EXPECT_EQ(zelPtrGlobalHandle(first), h);
    GlobalFree(h);
}

TEST(GlobalAlloc, NullHandlesAndAddresses) {
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalHandle(nullptr), 0u);
    EXPECT_EQ(GlobalFree(0), 0u);
    EXPECT_EQ(zelPtrGlobalFree(nullptr), nullptr);
}

TEST(GlobalAlloc, ExhaustedMemoryPrintsTheTotalAndFails) {
    testing::internal::CaptureStdout();
    {
        // The failure is confined to this block, so the expected message further down is put
        // together after it has ended.
        duvtest::AllocationFailure fail;
        EXPECT_EQ(GlobalAlloc(66, 100), 0u);
    }
    // Clearing the low three bits makes the printed total a multiple of 8. With a 24-byte header,
    // for example, 100 + 24 + 14 = 138 becomes 136.
    const size_t total = (100 + sizeof(ZelBlockHeader) + 14) & ~size_t{7};
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GlobalAlloc function failed due to insufficient memory: needs " +
                  std::to_string(total) + " bytes memory!!\n");
}

TEST(GlobalAlloc, SizeWhoseOverheadOverflowsFails) {
    // With a wider size_t the sum doesn't wrap, and the calls below would become real requests for
    // about 4 GB.
    if (!ZEL_WORD32) GTEST_SKIP() << "only a 32-bit size_t can overflow with the header added";
    testing::internal::CaptureStdout();
    EXPECT_EQ(GlobalAlloc(66, 0xFFFFFFFFu), 0u);
    // This size leaves only 15 before the 32-bit limit, so adding the header and the padding wraps
    // to a small number. Without a check, the caller would get a tiny block for a huge request.
    EXPECT_EQ(GlobalAlloc(66, 0xFFFFFFF0u), 0u);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GlobalAlloc function failed due to insufficient memory: needs "),
              std::string::npos);
}

TEST(GlobalCompact, AnswersTheRequestOr64K) {
    EXPECT_EQ(GlobalCompact(0), 65536u);
    EXPECT_EQ(GlobalCompact(100), 100u);
}

TEST(GlobalReAlloc, GrowKeepsContentsAndZeroFillsTheRest) {
    const ZelHandle h = GlobalAlloc(66, 16);
    void* old = GlobalLock(h);
    fill(old, 16);
    std::vector<uint8_t> expected(static_cast<uint8_t*>(old), static_cast<uint8_t*>(old) + 16);

    // Keep the old block alive elsewhere so the new one cannot reuse its address.
    const ZelHandle blocker = GlobalAlloc(66, 16);
    // On success the old handle is given up: from here on only grown and blocker are freed, never
    // h.
    const ZelHandle grown = GlobalReAlloc(h, 64, 66);
    ASSERT_NE(grown, 0u);
    auto* data = static_cast<uint8_t*>(GlobalLock(grown));
    EXPECT_NE(static_cast<void*>(data), old);
    EXPECT_EQ(GlobalSize(grown), 64u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 16), expected);
    // 48 is the new size 64 less the 16 bytes carried over.
    EXPECT_TRUE(allZero(data + 16, 48));
    GlobalFree(grown);
    GlobalFree(blocker);
}

TEST(GlobalReAlloc, ShrinkKeepsTheFirstBytes) {
    const ZelHandle h = GlobalAlloc(66, 64);
    auto* old = static_cast<uint8_t*>(GlobalLock(h));
    fill(old, 64);
    std::vector<uint8_t> expected(old, old + 10);
    const ZelHandle small = GlobalReAlloc(h, 10, 2);
    ASSERT_NE(small, 0u);
    auto* data = static_cast<uint8_t*>(GlobalLock(small));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 10), expected);
    // The new header records the flags of the resize call, not the 66 that the block was first
    // allocated with.
    EXPECT_EQ(reinterpret_cast<const ZelBlockHeader*>(small)->dwFlags, 2u);
    GlobalFree(small);
}

// After a failed GlobalReAlloc the caller still owns the old block, at the same address and with
// the same contents, and has to free it. zelPtrGlobalReAlloc behaves the other way round.
TEST(GlobalReAlloc, FailureLeavesTheOldBlockUsable) {
    const ZelHandle h = GlobalAlloc(66, 32);
    auto* data = static_cast<uint8_t*>(GlobalLock(h));
    fill(data, 32);
    std::vector<uint8_t> expected(data, data + 32);
    testing::internal::CaptureStdout();
    {
        duvtest::AllocationFailure fail;
        EXPECT_EQ(GlobalReAlloc(h, 1000, 66), 0u);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(GlobalLock(h), data);
    EXPECT_EQ(GlobalSize(h), 32u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 32), expected);
    EXPECT_EQ(GlobalFree(h), 0u);
}

TEST(GlobalPointerToHandle, WrapsCallerMemoryWithoutWritingIt) {
    std::vector<uint8_t> owned(48, 0xAB);
    const ZelHandle h = GlobalPointerToHandle(owned.data(), 48);
    ASSERT_NE(h, 0u);
    const auto* header = reinterpret_cast<const ZelBlockHeader*>(h);
    // For wrapped memory this offset doesn't lead to the data, which lies in the caller's buffer;
    // lpData and GlobalLock are what give the address.
    EXPECT_EQ(header->bDataOffset, sizeof(ZelBlockHeader));
    EXPECT_EQ(GlobalSize(h), 48u);
    EXPECT_EQ(GlobalLock(h), owned.data());
    EXPECT_EQ(std::vector<uint8_t>(48, 0xAB), owned);
    // Freeing the handle releases the header alone. The vector keeps ownership of its bytes and
    // frees them itself.
    EXPECT_EQ(GlobalFree(h), 0u);
    EXPECT_EQ(std::vector<uint8_t>(48, 0xAB), owned);  // still ours, still intact

    // One byte before the wrapped memory is also left alone.
    std::vector<uint8_t> bigger(16, 0xCD);
    // The handle covers bytes 8 to 15 of the vector. A header placed directly in front of the data
    // would overwrite some of bytes 0 to 7.
    const ZelHandle inner = GlobalPointerToHandle(bigger.data() + 8, 8);
    GlobalLock(inner);
    EXPECT_EQ(std::vector<uint8_t>(16, 0xCD), bigger);
    GlobalFree(inner);
}

TEST(GlobalPointerToHandle, ExhaustedMemoryGivesZeroSilently) {
    uint8_t owned[4];
    testing::internal::CaptureStdout();
    {
        duvtest::AllocationFailure fail;
        EXPECT_EQ(GlobalPointerToHandle(owned, 4), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ZelPtrGlobal, AllocFreeAndResize) {
    EXPECT_EQ(zelPtrGlobalAlloc(0), nullptr);
    auto* p = static_cast<uint8_t*>(zelPtrGlobalAlloc(24));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 24));
    // zelPtrGlobalAlloc takes no flags, and its blocks carry 66.
    EXPECT_EQ(reinterpret_cast<const ZelBlockHeader*>(GlobalHandle(p))->dwFlags, 66u);
    fill(p, 24);
    std::vector<uint8_t> expected(p, p + 24);

    auto* q = static_cast<uint8_t*>(zelPtrGlobalReAlloc(p, 100, 66));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(q, q + 24), expected);
    EXPECT_TRUE(allZero(q + 24, 76));
    EXPECT_EQ(GlobalSize(GlobalHandle(q)), 100u);

    // q is gone after this call and mustn't be used or freed again; the null result here means
    // released, not failed.
    EXPECT_EQ(zelPtrGlobalReAlloc(q, 0, 66), nullptr);  // frees

    // A null pointer turns the resize into a fresh allocation.
    auto* fresh = static_cast<uint8_t*>(zelPtrGlobalReAlloc(nullptr, 12, 0));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GlobalSize(GlobalHandle(fresh)), 12u);
    EXPECT_EQ(zelPtrGlobalFree(fresh), nullptr);
}

// On failure the caller gets null and p is already released, so freeing p afterwards would be a
// double free.
TEST(ZelPtrGlobal, FailedResizeReleasesTheOldBlock) {
    void* p = zelPtrGlobalAlloc(16);
    ASSERT_NE(p, nullptr);
    testing::internal::CaptureStdout();
    {
        duvtest::AllocationFailure fail;
        EXPECT_EQ(zelPtrGlobalReAlloc(p, 4096, 66), nullptr);
    }
    testing::internal::GetCapturedStdout();
    // The sanitizer build reports a leak here if the old block was kept.
}

TEST(Memalloc, ZeroSizeGivesOneZeroedByte) {
    auto* p = static_cast<uint8_t*>(memalloc(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    // if_free takes the address of the pointer so that it can reset it to null, which makes a
    // repeated call harmless.
    EXPECT_EQ(if_free(&p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(if_free(&p), 0);  // null stays null
    EXPECT_EQ(if_free(nullptr), 0);

    auto* big = static_cast<uint8_t*>(memalloc(1000));
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(allZero(big, 1000));
    if_free(&big);
}

TEST(Memalloc, ExhaustedMemoryGivesNullSilently) {
    testing::internal::CaptureStdout();
    {
        duvtest::AllocationFailure fail;
        EXPECT_EQ(memalloc(10), nullptr);
    }
    void* next = memalloc(0);  // the failure was for one allocation only
    EXPECT_NE(next, nullptr);
    if_free(&next);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(AllocationFailure, SkipsTheGivenNumberFirst) {
    // Two allocations pass, one fails and the rest pass again, so only c is null and needs no
    // if_free.
    duvtest::AllocationFailure fail(2, 1);
    void* a = memalloc(1);
    void* b = memalloc(1);
    void* c = memalloc(1);
    void* d = memalloc(1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    if_free(&a);
    if_free(&b);
    if_free(&d);
}

}  // namespace

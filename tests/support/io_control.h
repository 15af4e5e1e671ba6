// Makes the stream library's C library file calls fail on demand (tests
// linked with duv_objs only).
#pragma once

namespace duvtest {

// Kinds of file call, to fail only some of them.
enum IoCall : unsigned {
    kIoOpen = 1u << 0,
    kIoClose = 1u << 1,
    kIoRead = 1u << 2,
    kIoWrite = 1u << 3,
    kIoSeek = 1u << 4,
    kIoTell = 1u << 5,
    kIoRemove = 1u << 6,
    kIoAny = 0x7Fu,
};

// Among the calls of the kinds in `kinds`, the one after `skip` further
// calls fails, and so do the `count` - 1 after it; then calls succeed again.
// A failed read or write transfers nothing; a failed close still releases
// the file.
void failIo(int skip = 0, int count = 1, unsigned kinds = kIoAny);
void stopFailingIo();
// File calls of the kinds in `kinds` made since the last resetIoCount.
int ioCount(unsigned kinds = kIoAny);
void resetIoCount();

// Fails file calls for the lifetime of the object.
class IoFailure {
public:
    explicit IoFailure(int skip = 0, int count = 1, unsigned kinds = kIoAny) {
        failIo(skip, count, kinds);
    }
    ~IoFailure() { stopFailingIo(); }
    IoFailure(const IoFailure&) = delete;
    IoFailure& operator=(const IoFailure&) = delete;
};

}  // namespace duvtest

// Temporary files, in the directory that the utility library's options name.
#include "gettemp.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "cblock.h"
#include "duv/sharelib.h"

namespace {

constexpr char kDefaultDirectory[] = "/tmp";
constexpr size_t kDirectoryMax = ZEL_UT_OPTION_BUFFER - ZEL_UT_OPTION_VALUE_OFFSET;

struct LibraryClose {
    void operator()(void* handle) const { dlclose(handle); }
};

// Copies the temporary directory that the utility library is configured with
// into directory; false when it is not there, has no such option, or gives
// a value that is empty or not terminated inside its buffer.
bool configuredDirectory(char (&directory)[kDirectoryMax]) {
    std::unique_ptr<void, LibraryClose> utility(dlopen(ZEL_UT_LIBRARY, RTLD_LAZY | RTLD_LOCAL));
    if (utility == nullptr) {
        dlerror();  // leaves no stale reason for the next caller of the loader
        return false;
    }
    auto getSet =
        reinterpret_cast<ZelUTGetGlobalOptionSetProc>(dlsym(utility.get(), "UTGetGlobalOptionSet"));
    auto allocate = reinterpret_cast<ZelUTGlobalAllocFunctionProc>(
        dlsym(utility.get(), "UTGlobalAllocFunction"));
    auto getOption = reinterpret_cast<ZelUTGetOptionProc>(dlsym(utility.get(), "UTGetOption"));
    dlerror();
    if (getSet == nullptr || allocate == nullptr || getOption == nullptr) return false;

    const ZelWord set = getSet(ZEL_UT_GLOBAL_OPTION_SET);
    if (set == 0) return false;
    zel::CBlock<char> buffer(static_cast<char*>(allocate(ZEL_UT_OPTION_BUFFER)));
    if (buffer == nullptr) return false;
    uint32_t size = ZEL_UT_OPTION_BUFFER;
    if (getOption(set, ZEL_UT_OPTION_TEMPDIR, buffer.get(), &size) != 1) return false;
    const char* value = buffer.get() + ZEL_UT_OPTION_VALUE_OFFSET;
    const size_t length = strnlen(value, kDirectoryMax);
    if (length == 0 || length == kDirectoryMax) return false;
    std::memcpy(directory, value, length + 1);
    return true;
}

}  // namespace

namespace zel {

bool createTempFile(const char* stem, char* out, std::size_t size) {
    constexpr char kUnique[] = "XXXXXX";
    const size_t stemLength = std::strlen(stem);
    if (stemLength >= size || size - stemLength < sizeof kUnique) return false;
    char name[PATH_MAX + 16];
    if (stemLength + sizeof kUnique > sizeof name) return false;
    std::memcpy(name, stem, stemLength);
    std::memcpy(name + stemLength, kUnique, sizeof kUnique);
    // Made and opened in one step, so no one can take the name in between.
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    std::memcpy(out, name, stemLength + sizeof kUnique);
    return true;
}

}  // namespace zel

extern "C" int32_t ZELGetTempFileName(char /*drive*/, const char* /*prefix*/, uint32_t /*unique*/,
                                      char* name) {
    if (name == nullptr) return 0;
    char directory[kDirectoryMax];
    if (!configuredDirectory(directory))
        std::memcpy(directory, kDefaultDirectory, sizeof kDefaultDirectory);
    // directory, a separator and "zel" stay well inside the stem buffer.
    char stem[kDirectoryMax + 8];
    const size_t length = std::strlen(directory);
    std::memcpy(stem, directory, length);
    size_t at = length;
    if (directory[length - 1] != '/') stem[at++] = '/';
    std::memcpy(stem + at, "zel", 4);
    return zel::createTempFile(stem, name, ZEL_TEMPNAME_LEN) ? 1 : 0;
}

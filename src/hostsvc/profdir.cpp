// Locating profile files: by name, then in the INIDIR directory.
#include <cstdlib>
#include <cstring>

#include "duv/host.h"
#include "duv/winprof.h"
#include "duv/zelio.h"
#include "profio.h"

namespace {

// A name the stream library would take for a standard stream.
const char* asFilePath(const char* path, char (&local)[16]) {
    if (std::strcmp(path, "stdin") != 0 && std::strcmp(path, "stdout") != 0) return path;
    std::memcpy(local, "./", 2);
    std::memcpy(local + 2, path, std::strlen(path) + 1);
    return local;
}

// The candidate in the INIDIR directory is built in a buffer of this size.
constexpr std::size_t kDirectoryCandidate = 160;
constexpr std::size_t kInidirMax = ZEL_NAME_LEN - 1;

}  // namespace

namespace zel::profile {

ZelHandle openPath(const char* path, int32_t mode) {
    if (path == nullptr || path[0] == '\0') return 0;
    char local[16];
    return zelOpen(asFilePath(path, local), nullptr, mode);
}

bool readable(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    char local[16];
    return zelOpen(asFilePath(path, local), nullptr, ZEL_OPEN_TEST) == 1;
}

bool inInidir(const char* name, char* out, std::size_t size) {
    const char* directory = std::getenv("INIDIR");
    if (directory == nullptr || directory[0] == '\0') return false;
    const std::size_t length = std::strlen(directory);
    const bool separator = directory[length - 1] != '/';
    const std::size_t nameLength = std::strlen(name);
    if (length + separator + nameLength >= size) return false;
    std::memcpy(out, directory, length);
    if (separator) out[length] = '/';
    std::memcpy(out + length + separator, name, nameLength + 1);
    return true;
}

}  // namespace zel::profile

extern "C" ZelHandle INIopen(char* name, int16_t size, int32_t mode) {
    if (name == nullptr || name[0] == '\0') return 0;
    if (const ZelHandle stream = zel::profile::openPath(name, mode)) return stream;
    char path[ZEL_PROFILE_LINE_LEN];
    if (!zel::profile::inInidir(name, path, sizeof path)) return 0;
    const ZelHandle stream = zel::profile::openPath(path, mode);
    if (stream == 0 || size <= 0) return stream;
    // The caller learns where the file is; a path it cannot hold whole is not
    // handed out cut, and so counts as not found.
    const std::size_t length = std::strlen(path);
    if (length >= static_cast<std::size_t>(size)) {
        zelClose(stream);
        return 0;
    }
    std::memcpy(name, path, length + 1);
    return stream;
}

extern "C" void INIclose(ZelHandle stream) {
    if (stream != 0) zelClose(stream);
}

extern "C" int32_t GetProfileDirectory(char* name, const char* source) {
    if (name == nullptr) return 1;
    const std::size_t length = strnlen(name, ZEL_NAME_LEN);
    if (length == ZEL_NAME_LEN) return 1;  // not terminated inside its buffer

    if (length == 0) {
        if (source == nullptr) return 1;
        // The base name is never longer than the source path.
        char base[ZEL_PROFILE_PATH_LEN * 4];
        if (std::strlen(source) >= sizeof base) return 1;
        s_getname(base, source);
        const std::size_t baseLength = std::strlen(base);
        if (baseLength + 4 >= ZEL_NAME_LEN) return 1;
        std::memcpy(name, base, baseLength);
        std::memcpy(name + baseLength, ".ini", 5);
    }

    // The INIDIR directory first, then the name as it stands.
    char candidate[kDirectoryCandidate];
    const char* directory = std::getenv("INIDIR");
    if (directory != nullptr && std::strlen(directory) <= kInidirMax &&
        zel::profile::inInidir(name, candidate, sizeof candidate) &&
        std::strlen(candidate) < ZEL_NAME_LEN && zel::profile::readable(candidate)) {
        std::memcpy(name, candidate, std::strlen(candidate) + 1);
        return 0;
    }
    return zel::profile::readable(name) ? 0 : 1;
}

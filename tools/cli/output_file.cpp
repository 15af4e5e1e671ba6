#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/command_line.h"

namespace duvtools {

namespace {

// The temporary files alive now, for the signal handler to remove.
constexpr int kSlots = 64;
std::atomic<char*> liveTemporaries[kSlots];

void removeTemporaries(int signal) {
    for (std::atomic<char*>& slot : liveTemporaries)
        if (char* path = slot.load()) ::unlink(path);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the caller ignores (nohup) stays ignored.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = removeTemporaries;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int remember(const std::string& path) {
    char* copy = strdup(path.c_str());
    if (copy == nullptr) return -1;
    for (int i = 0; i < kSlots; ++i) {
        char* expected = nullptr;
        if (liveTemporaries[i].compare_exchange_strong(expected, copy)) return i;
    }
    std::free(copy);
    return -1;
}

void forget(int slot) {
    if (slot >= 0) std::free(liveTemporaries[slot].exchange(nullptr));
}

mode_t newFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void killNow(int) { ::raise(SIGKILL); }

// The test kill point: the kernel stops any write of a file past N bytes
// with SIGXFSZ, whoever writes (this code or a library given fdPath()).
void armKillPoint() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    const auto bytes = wholeNumber(std::getenv("DUVTOOLS_KILL_AFTER_BYTES"), 0, LONG_MAX);
    if (!bytes) return;
    struct sigaction action {};
    action.sa_handler = killNow;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
    const rlimit limit{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
    setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

bool sameFile(const struct stat& input, const std::string& output) {
    struct stat target {};
    return output != "-" && S_ISREG(input.st_mode) && ::stat(output.c_str(), &target) == 0 &&
           target.st_dev == input.st_dev && target.st_ino == input.st_ino;
}

bool OutputFile::open(const std::string& destination) {
    abandon();
    destination_ = destination;
    error_.clear();
    if (destination == "-") {
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        return true;
    }
    struct stat target {};
    const bool exists = ::stat(destination.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) {
        error_ = "cannot create " + destination + ": " + std::strerror(EISDIR);
        return false;
    }
    if (exists && !S_ISREG(target.st_mode)) {
        // A device or a FIFO is written as it is.
        fd_ = ::open(destination.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = withReason("cannot open " + destination, errno);
            return false;
        }
        ownsFd_ = true;
        return true;
    }
    struct stat link {};
    const bool isLink = ::lstat(destination.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    mode_ = exists && !isLink ? (target.st_mode & 07777) : newFileMode();

    const size_t slash = destination.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : destination.substr(0, slash + 1);
    // The temporary file's name is short: a name too long would only fail at the rename.
    if (destination.size() - (slash == std::string::npos ? 0 : slash + 1) > NAME_MAX) {
        error_ = withReason("cannot create " + destination, ENAMETOOLONG);
        return false;
    }
    std::string name = folder + (folder.back() == '/' ? "" : "/") + ".duvtmp-XXXXXX";
    installHandlers();
    armKillPoint();
    // Blocked while the name is made and remembered, so that a signal
    // cannot leave the new file behind.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    const int openError = errno;
    if (fd_ >= 0) slot_ = remember(name);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        error_ = withReason("cannot create " + destination, openError);
        return false;
    }
    temporary_ = name;
    ownsFd_ = true;
    return true;
}

void OutputFile::fail(int error) {
    if (error_.empty())
        error_ = withReason("writing " + (destination_ == "-" ? "standard output" : destination_),
                            error);
}

bool OutputFile::write(const void* data, size_t size) {
    if (failed() || fd_ < 0) return false;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd_, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            fail(errno);
            return false;
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0 && !failed()) fail(EBADF);
    if (!failed() && !temporary_.empty()) {
        // A library handed fdPath() may have written the file whole and renamed
        // its new version over the temporary name, as the resource writer does:
        // the mode and the sync go to what the name holds now.
        int current = fd_;
        struct stat byName {
        }, byFd{};
        if (::lstat(temporary_.c_str(), &byName) == 0 && ::fstat(fd_, &byFd) == 0 &&
            (byName.st_ino != byFd.st_ino || byName.st_dev != byFd.st_dev))
            current = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (current < 0 || ::fchmod(current, mode_) != 0 || ::fsync(current) != 0) fail(errno);
        if (current >= 0 && current != fd_) ::close(current);
    }
    if (ownsFd_) {
        if (::close(fd_) != 0) fail(errno);
        ownsFd_ = false;
    }
    fd_ = -1;
    if (!temporary_.empty()) {
        if (!failed() && ::rename(temporary_.c_str(), destination_.c_str()) != 0) fail(errno);
        if (failed()) ::unlink(temporary_.c_str());
        forget(slot_);
        slot_ = -1;
        temporary_.clear();
    }
    return !failed();
}

void OutputFile::abandon() {
    if (ownsFd_) ::close(fd_);
    ownsFd_ = false;
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        forget(slot_);
        slot_ = -1;
        temporary_.clear();
    }
}

}  // namespace duvtools

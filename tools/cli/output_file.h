// One output of a tool, committed whole or not at all. A regular file (or
// a new one, or a symbolic link, which is replaced and its target left
// alone) is written to a new temporary file in its folder and renamed over it
// only by commit(), with the old file's mode (a new one gets 0666 less the
// umask); until then, and after any failure or a SIGINT, SIGTERM or SIGHUP,
// the destination keeps its bytes and the temporary file goes. "-" is
// standard output; an existing destination that is not a regular file (a
// device, a FIFO) is written directly, and never renamed over or removed.
//
// For tests, DUVTOOLS_KILL_AFTER_BYTES=N makes the process kill itself with
// SIGKILL when it would write a file past N bytes (its file size limit).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace duvtools {

// Whether `output` (not "-") is the regular file that `input` describes, so
// that writing it would replace the input.
bool sameFile(const struct stat& input, const std::string& output);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with error() set: "cannot create DEST: reason".
    bool open(const std::string& destination);
    // An open descriptor of what is written, and a short name for it that
    // reopens the same file ("/dev/fd/N") for code that wants a path.
    int fd() const { return fd_; }
    std::string fdPath() const { return "/dev/fd/" + std::to_string(fd_); }

    // False once a write failed; error() then says "writing DEST: reason".
    bool write(const void* data, size_t size);
    // Makes the output the destination's. False with error() set.
    bool commit();
    // Drops the temporary file; the destination is left as it was.
    void abandon();

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& destination() const { return destination_; }
    // Fails the output with the system's reason `error`, unless it already failed.
    void fail(int error);

private:
    std::string destination_;
    std::string temporary_;  // empty: written directly
    int fd_ = -1;
    bool ownsFd_ = false;
    mode_t mode_ = 0;
    int slot_ = -1;
    std::string error_;
};

}  // namespace duvtools

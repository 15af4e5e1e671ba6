// One ordered log of driver calls and status calls: a file that the driver's
// call log (ZLUNX2_TRACE) and the host's status script both append to, one
// flushed line at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvhost {

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class CallLog {
public:
    // A new empty file in the temporary directory; removed by the destructor.
    CallLog();
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;

    const std::string& path() const { return path_; }
    void append(std::string_view line) const;
    // Every line so far, without line ends.
    std::vector<std::string> lines() const;
    // Empties the file.
    void clear() const;

private:
    std::string path_;
};

// Names `log` as the driver's call log (ZLUNX2_TRACE) while it lives: every
// driver context opened meanwhile writes its calls there.
class DriverCallLog {
public:
    explicit DriverCallLog(const CallLog& log);

private:
    ScopedEnv env_;
};

}  // namespace duvhost

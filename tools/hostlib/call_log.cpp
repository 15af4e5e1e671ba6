/*
 * Keeps a log in a temporary file that separate writers share through its path, and points the
 * driver at it through an environment variable. The file is reopened for each operation, so no
 * handle or position is held between calls.
 */
#include "hostlib/call_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zlunx2/zlunx2.h"

namespace duvhost {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    // An empty optional means the variable was unset, which differs from set but empty.
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

CallLog::CallLog() {
    std::string name = (std::filesystem::temp_directory_path() / "duvlog-XXXXXX").string();
    // mkstemp creates the file and writes the chosen name over the XXXXXX in place.
    const int fd = mkstemp(name.data());
    if (fd >= 0) {
        close(fd);
        path_ = name;
    }
}

CallLog::~CallLog() {
    if (!path_.empty()) std::remove(path_.c_str());
}

void CallLog::append(std::string_view line) const {
    // Append mode puts each line after whatever another writer has added since.
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

std::vector<std::string> CallLog::lines() const {
    std::vector<std::string> result;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

void CallLog::clear() const {
    if (std::FILE* file = std::fopen(path_.c_str(), "w")) std::fclose(file);
}

DriverCallLog::DriverCallLog(const CallLog& log) : env_(ZLUNX2_TRACE_ENV, log.path()) {}

}  // namespace duvhost

// Scratch directories, environment variables and the working directory, each
// put back as it was when the test ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace duvtest {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "duvtest.XXXXXX").string();
        // mkdtemp fills in the X characters inside pattern itself. On failure path_ stays empty,
        // which is what ok() reports and the destructor tests.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        // A test may have taken away its own rights to the directory; without them remove_all
        // could not empty it. The error_code overloads keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the directory while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

class EnvVar {
public:
    explicit EnvVar(std::string name) : name_(std::move(name)) {
        // The value is copied because a later setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
    }
    EnvVar(std::string name, const std::string& value) : EnvVar(std::move(name)) { set(value); }
    ~EnvVar() {
        // An empty old value is put back as empty; only a variable that was absent is removed.
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

    void set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
    void unset() { unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Declare it after the ScratchDir it enters, so that the old directory is current again before the
// scratch one is removed.
class WorkingDir {
public:
    explicit WorkingDir(const std::string& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingDir() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path old_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    // The stream closes on return, so the content is in the file before the caller goes on.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// A file that cannot be opened reads as an empty string.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace duvtest

// The command line of every tool, read with getopt_long: --opt=value and
// --opt value, short options, -- ends the options, --help and --version
// anywhere. A bad command line is one line naming the problem and a hint,
// exit status 2.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace duvtools {

// Exit statuses shared by every tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct OptionInfo {
    const char* name;  // the long name, without "--"
    char letter;       // the short option, or 0
    bool takesValue;
};

class CommandLine {
public:
    CommandLine(const char* tool, void (*usage)(std::FILE*)) : tool_(tool), usage_(usage) {}

    // Reads argv. `handle` gets each option as it comes (its long name and
    // its value, or null) and returns an empty string to accept it, else the
    // problem. Operands are kept in order. An empty optional: carry on; else
    // the exit status (0 after --help or --version).
    std::optional<int> parse(
        int argc, char** argv, const std::vector<OptionInfo>& options,
        const std::function<std::string(const std::string& name, const char* value)>& handle);

    const std::vector<std::string>& operands() const { return operands_; }
    // Arguments such as "-4" are operands (negative numbers), not options.
    void takeNegativeNumbers() { negativeNumbers_ = true; }

    // Prints "TOOL: MESSAGE" and the hint on standard error; gives 2.
    int usageError(const std::string& message) const;
    // Prints "TOOL: MESSAGE" on standard error; gives 1.
    int failure(const std::string& message) const;
    const char* tool() const { return tool_; }

private:
    const char* tool_;
    void (*usage_)(std::FILE*);
    std::vector<std::string> operands_;
    bool negativeNumbers_ = false;
};

// A value that is wholly a decimal number from low to high, or nothing.
std::optional<long> wholeNumber(const char* text, long low, long high);
// "--NAME wants a whole number from LOW to HIGH, not 'TEXT'".
std::string wantsNumber(const std::string& name, long low, long high, const char* text);

// Runs a tool's main body; an exception that reaches it (memory exhausted,
// say) is one line and exit status 1, never an abort.
int guarded(const char* tool, int (*body)(int, char**), int argc, char** argv);

// Finishes standard output: false (and a message) when it could not be written.
bool finishStandardOutput(const char* tool);

// A path as the libraries must be given it: a bare name such as "stdin" gets
// "./" in front, so that nothing takes it for a standard stream or looks for
// it along a search path.
std::string asPath(const std::string& name);

// "TEXT" with the system's reason: "cannot open x: No such file or directory".
std::string withReason(const std::string& text, int error);

}  // namespace duvtools

/*
 * Turns a tool's command line into callbacks and a list of operands, and gives all messages one
 * "tool: message" form. The parser hands each accepted option to the caller's handler, stops at
 * the first problem, and stores operands only once every option has passed. Number helpers check a
 * value and word its refusal, which a handler can return as its problem text. The remaining
 * helpers turn exceptions and failed output into a message and a failing result.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "duv/version.h"

namespace duvtools {

std::optional<int> CommandLine::parse(
    int argc, char** argv, const std::vector<OptionInfo>& options,
    const std::function<std::string(const std::string& name, const char* value)>& handle) {
    std::vector<OptionInfo> all = options;
    // These go last, so a caller's options keep their indexes. With three caller options, help is
    // told by 259 and version by 260.
    all.push_back({"help", 'h', false});
    all.push_back({"version", 0, false});
    // Short options are told by their letter, long ones by 256 + their index.
    std::string letters = ":";
    std::vector<option> table;
    for (size_t i = 0; i < all.size(); ++i) {
        table.push_back({all[i].name, all[i].takesValue ? required_argument : no_argument, nullptr,
                         static_cast<int>(256 + i)});
        if (all[i].letter != 0) {
            letters += all[i].letter;
            if (all[i].takesValue) letters += ':';
        }
    }
    table.push_back({nullptr, 0, nullptr, 0});

    // Negative numbers are hidden from getopt behind a mark and given back as operands.
    std::vector<std::string> hidden;
    // getopt_long may reorder its array to move operands to the end, so it works on this copy and
    // the caller's array keeps its order.
    std::vector<char*> arguments(argv, argv + argc);
    if (negativeNumbers_) {
        // Reserved up front because a growing vector would move its strings and leave dangling the
        // pointers already put in the argument array.
        hidden.reserve(static_cast<size_t>(argc));
        for (int i = 1; i < argc; ++i) {
            if (argv[i][0] == '-' && argv[i][1] >= '0' && argv[i][1] <= '9') {
                // "-4" becomes the mark followed by "-4", which no longer starts with a dash, so
                // getopt passes it over as an operand.
                hidden.push_back(std::string("\x01") + argv[i]);
                arguments[static_cast<size_t>(i)] = hidden.back().data();
            }
        }
    }
    arguments.push_back(nullptr);
    argv = arguments.data();

    opterr = 0;
    optind = 0;  // also resets getopt's state for a second parse
    for (;;) {
        const int previous = optind;
        const int got = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
        if (got == -1) break;
        // What the user typed for this option, for the messages.
        std::string typed = previous < argc && previous > 0 ? argv[previous] : "";
        if (const size_t equals = typed.find('=');
            typed.rfind("--", 0) == 0 && equals != std::string::npos)
            typed.resize(equals);
        if (got == '?') {
            // A short option leaves its letter in optopt. Long options leave 0 or a value from 256
            // up, so they are named from the argument itself.
            if (optopt != 0 && optopt < 256)
                return usageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                  "'");
            return usageError("unknown option '" + std::string(argv[optind - 1]) + "'");
        }
        if (got == ':') {
            if (optopt != 0 && optopt < 256)
                return usageError(std::string("option '-") + static_cast<char>(optopt) +
                                  "' wants a value");
            return usageError("option '" + std::string(argv[optind - 1]) + "' wants a value");
        }
        const OptionInfo* chosen = nullptr;
        if (got >= 256) {
            chosen = &all[static_cast<size_t>(got - 256)];
        } else {
            for (const OptionInfo& s : all)
                if (s.letter == got) chosen = &s;
        }
        if (chosen == nullptr) return usageError("unknown chosen '" + typed + "'");
        // Returns at once: later arguments are not examined, though earlier options have already
        // reached the handler.
        if (std::strcmp(chosen->name, "help") == 0) {
            usage_(stdout);
            return finishStandardOutput(tool_) ? kExitOk : kExitFailed;
        }
        if (std::strcmp(chosen->name, "version") == 0) {
            std::printf("%s %s\n", tool_, DUV_VERSION_STRING);
            return finishStandardOutput(tool_) ? kExitOk : kExitFailed;
        }
        const std::string problem = handle(chosen->name, chosen->takesValue ? optarg : nullptr);
        if (!problem.empty()) return usageError(problem);
    }
    for (int i = optind; i < argc; ++i)
        operands_.push_back(argv[i][0] == '\x01' ? argv[i] + 1 : argv[i]);
    return std::nullopt;
}

int CommandLine::usageError(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool_, message.c_str(), tool_);
    return kExitUsage;
}

int CommandLine::failure(const std::string& message) const {
    std::fprintf(stderr, "%s: %s\n", tool_, message.c_str());
    return kExitFailed;
}

std::optional<long> wholeNumber(const char* text, long low, long high) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    // strtol would take leading blanks and a plus sign: only digits count here.
    const char* digits = *text == '-' ? text + 1 : text;
    if (*digits < '0' || *digits > '9') return std::nullopt;
    char* end = nullptr;
    // strtol sets errno only on failure, so an old value must be cleared. Without this check, an
    // overflowing number would come back as LONG_MAX and pass when high is LONG_MAX.
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) return std::nullopt;
    return number;
}

// The text must not be null here, although wholeNumber accepts null.
std::string wantsNumber(const std::string& name, long low, long high, const char* text) {
    return "--" + name + " wants a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not '" + text + "'";
}

int guarded(const char* tool, int (*body)(int, char**), int argc, char** argv) {
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", tool, error.what());
    }
    return kExitFailed;
}

bool finishStandardOutput(const char* tool) {
    // The flush reports errors in data still buffered; ferror also catches a write that failed
    // earlier.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: %s\n", tool, withReason("writing standard output", errno).c_str());
    return false;
}

std::string asPath(const std::string& name) {
    // A lone "-" becomes "./-", so a caller that gives it a special meaning must test for it
    // first.
    if (name.empty() || name.find('/') != std::string::npos) return name;
    return "./" + name;
}

std::string withReason(const std::string& text, int error) {
    return text + ": " + std::strerror(error);
}

}  // namespace duvtools

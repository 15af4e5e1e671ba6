// Trace lines compared with a tolerance in their numbers: turned figures
// differ in the last digits between builds (the 32-bit build's floating
// point keeps more precision in between).
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace importtest {

struct LineShape {
    std::string text;  // the line with every number replaced by '#'
    // In the order of their '#' marks in the text.
    std::vector<double> numbers;
};

// CgiText (20,40) 0 "s" gives the text CgiText (#,#) # "s" and the numbers 20, 40 and 0.
inline LineShape shapeOf(const std::string& line) {
    LineShape shape;
    const char* s = line.c_str();
    for (size_t i = 0; i < line.size();) {
        // A digit behind a letter, an underscore or an opening quote belongs to a name or a string
        // and stays in the text, where it must match exactly.
        const bool afterWord = i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) ||
                                         s[i - 1] == '_' || s[i - 1] == '"');
        const char c = s[i];
        // Looking one character ahead is in bounds at the last one too, as it meets the
        // terminating null.
        const bool starts = std::isdigit(static_cast<unsigned char>(c)) ||
                            (c == '-' && (std::isdigit(static_cast<unsigned char>(s[i + 1])) ||
                                          std::strncmp(s + i + 1, "inf", 3) == 0)) ||
                            std::strncmp(s + i, "inf", 3) == 0;
        if (!afterWord && starts) {
            char* end = nullptr;
            const double value = std::strtod(s + i, &end);
            if (end != s + i) {
                shape.numbers.push_back(value);
                shape.text += '#';
                i = static_cast<size_t>(end - s);
                continue;
            }
        }
        shape.text += c;
        ++i;
    }
    return shape;
}

inline bool sameNumber(double a, double b) {
    // The difference of two equal infinities is NaN, which would fail the test below.
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // Absolute up to magnitude 1 and relative to the wanted value above it: 200 allows a
    // difference of 0.0002.
    return std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fabs(b));
}

inline bool sameLine(const std::string& got, const std::string& want) {
    const LineShape g = shapeOf(got);
    const LineShape w = shapeOf(want);
    // A literal '#' in a line looks like a replaced number, so equal texts can still have
    // different counts; the loop relies on equal ones.
    if (g.text != w.text || g.numbers.size() != w.numbers.size()) return false;
    for (size_t i = 0; i < g.numbers.size(); ++i)
        if (!sameNumber(g.numbers[i], w.numbers[i])) return false;
    return true;
}

inline bool sameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    if (got.size() != want.size()) return false;
    for (size_t i = 0; i < got.size(); ++i)
        if (!sameLine(got[i], want[i])) return false;
    return true;
}

}  // namespace importtest

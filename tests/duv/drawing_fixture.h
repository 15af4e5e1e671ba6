// Drawing records through whole imports: the driver calls of the picture
// body, compared line by line with a tolerance in the numbers.
#pragma once

#include <string>
#include <vector>

#include "import_fixture.h"
#include "trace_match.h"

namespace importtest {

// A picture of 100 by 100 points: extent (0, 200, 200, 0) at 144 units per inch.
inline const std::string kDrawingHead =
    "header \"<DIREVAZODUD>\"\nVersion 0\nPictureSize 0 0 100 100\n";

class DrawingFixture : public ImportFixture {
protected:
    // The driver calls between the opening settings of the body and the end
    // of the picture, without progress reports and error inquiries.
    std::vector<std::string> bodyCalls() const {
        std::vector<std::string> sent;
        bool body = false;
        for (const std::string& line : calls()) {
            if (!body) {
                body = line == "CgiAuxiliaryColour rgb(255,255,255)";
                continue;
            }
            if (line == "CgiEndPicture") break;
            if (line.rfind("status", 0) != 0 && line.rfind("CgiInquireError", 0) != 0)
                sent.push_back(line);
        }
        return sent;
    }

    // Imports the records, between the head and End.
    int32_t draw(const std::string& records) {
        return importText(kDrawingHead + records + "End\n");
    }
    // A record whose body (hex) is the last thing in the file: its handler
    // meets the end of the input, while the prescan, which passes over it by
    // its length, finds the End record hidden behind it.
    int32_t drawShort(const std::string& record, const std::string& hex) {
        return importText(kDrawingHead + record + " raw <" + hex +
                          "ff00000000> length=" + std::to_string(hex.size() / 2) + "\n");
    }
};

inline std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

// Driver calls that should match, with a readable message when they do not.
#define EXPECT_CALLS(got, want) \
    EXPECT_TRUE(::importtest::sameLines(got, want)) << "got:\n" \
                                                    << ::importtest::joinLines(got) << "want:\n" \
                                                    << ::importtest::joinLines(want)

}  // namespace importtest

// The driver's test controls and the option strings that set them.
#pragma once

#include <cstdint>
#include <string_view>

#include "zlunx2/zlunx2.h"

namespace zlunx2 {

// After the nth call of `slot`, leave (code, detail) pending.
struct ErrorRule {
    int slot;
    uint32_t nth;
    int16_t code;
    int16_t detail;
};

struct Controls {
    int16_t openStatus = 0;
    int16_t closeStatus = 0;
    int16_t closeDriverStatus = 0;
    int16_t unloadAnswer = 0;
    bool append = false;
    int dpi = 96;               // pixels per inch of the png device
    bool textAsPaths = false;   // the svg device's text as glyph outlines
    int width = 0, height = 0;  // the png device's box to fit in; 0: none
    ErrorRule rules[ZLUNX2_MAX_RULES] = {};
    int ruleCount = 0;
};

// Applies comma-separated options to `controls`; false at the first option
// that is unknown or malformed (the ones before it stay applied).
bool applyOptions(std::string_view text, Controls& controls);

// The slot number of a name such as "CgiPolyline"; -1 when there is none.
int slotByName(std::string_view name);

}  // namespace zlunx2

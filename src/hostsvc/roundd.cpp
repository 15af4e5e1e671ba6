// Absolute value and half-away-from-zero rounding of doubles.
#include <cmath>
#include <cstdint>

#include "duv/winstrs.h"

extern "C" double dabs(double x) { return x > 0.0 ? x : -x; }

extern "C" int32_t roundd(double x) {
    const double shifted = x > 0.0 ? x + 0.5 : x - 0.5;
    // Values beyond the 32-bit range saturate and NaN gives 0, rather than
    // an undefined conversion.
    if (std::isnan(shifted)) return 0;
    if (shifted >= 2147483648.0) return INT32_MAX;
    if (shifted <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(shifted);
}

extern "C" int32_t lroundd(double x) { return roundd(x); }

// Small pieces of page geometry that the picture devices' writers share.
#pragma once

#include <cairo.h>

#include <charconv>
#include <cmath>

namespace zlunx2 {

// Rotations and uniform scales, mirrored or not: a pen of one width stays
// one. scale is how much the matrix scales.
inline bool keepsCircles(const cairo_matrix_t& m, double* scale) {
    const double det = m.xx * m.yy - m.xy * m.yx;
    *scale = std::sqrt(std::fabs(det));
    if (!(*scale > 0) || !std::isfinite(*scale)) return false;
    const double slack = 1e-9 * *scale;
    const bool turn = std::fabs(m.xx - m.yy) <= slack && std::fabs(m.xy + m.yx) <= slack;
    const bool mirror = std::fabs(m.xx + m.yy) <= slack && std::fabs(m.xy - m.yx) <= slack;
    return turn || mirror;
}

// The matrix from a source's image space to the page, or false when it has no inverse.
inline bool imageToPage(cairo_pattern_t* source, const cairo_matrix_t& ctm, cairo_matrix_t* out) {
    cairo_matrix_t m;
    cairo_pattern_get_matrix(source, &m);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
    cairo_matrix_multiply(out, &m, &ctm);
    return true;
}

// value to a thousandth, without trailing zeros, held within +-limit, at p
// (room for 32 characters); returns the end.
inline char* thousandths(char* p, double value, double limit) {
    if (!(value > -limit)) value = std::isnan(value) ? 0 : -limit;
    if (value > limit) value = limit;
    const double scaled = value * 1000;
    long long n = static_cast<long long>(scaled + (scaled < 0 ? -0.5 : 0.5));
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    p = std::to_chars(p, p + 20, n / 1000).ptr;
    int fraction = static_cast<int>(n % 1000);
    if (fraction != 0) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + fraction / 100);
        fraction %= 100;
        if (fraction != 0) {
            *p++ = static_cast<char>('0' + fraction / 10);
            if (fraction % 10 != 0) *p++ = static_cast<char>('0' + fraction % 10);
        }
    }
    return p;
}

}  // namespace zlunx2

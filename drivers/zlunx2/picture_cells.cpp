// Cell arrays of the picture devices: each band of rows becomes an image
// mapped onto its parallelogram P, Q, R, cell for cell, without smoothing.
#include <cmath>

#include "picture.h"

namespace zlunx2 {

namespace {

// Packs the colour as 0x00RRGGBB, the layout of an RGB24 image word. Rounding, not truncating,
// gives back the byte that rgbOf divided by 255.
uint32_t pixelOf(const Rgb& c) {
    return static_cast<uint32_t>(std::lround(c.r * 255)) << 16 |
           static_cast<uint32_t>(std::lround(c.g * 255)) << 8 |
           static_cast<uint32_t>(std::lround(c.b * 255));
}

// Bits per cell of a precision; 0 when there is no such form.
int bitsOf(int16_t precision) {
    switch (precision) {
    case -1:
    case -2:
    case -4:
    case -8:
    case -24:
    case -32: return -precision;
    case -32768: return 1;  // one bit a cell: fill colour and auxiliary colour
    default: return 0;
    }
}

}  // namespace

void PictureDevice::BeginCellArray(const DriverPoint*, const DriverIndexCell*,
                                   const DriverIndexCell* precision, int16_t, int16_t,
                                   const DriverIndexCell*, int16_t) {
    // Kept for CellArray calls that bring no precision of their own.
    cellPrecision_ = precision != nullptr ? precision->nValue : 0;
}

void PictureDevice::CellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                              const DriverIndexCell* precision, int16_t, const uint8_t* rows) {
    if (!drawing() || collecting() || corners == nullptr || dimensions == nullptr ||
        rows == nullptr)
        return;
    const int16_t form = precision != nullptr ? precision->nValue : cellPrecision_;
    const int bits = bitsOf(form);
    const int nx = dimensions[0].nValue, ny = dimensions[1].nValue;
    // An unknown precision, including 0 when none was ever given, draws nothing. The product is
    // taken in double so that large dimensions cannot overflow before the limit is checked.
    if (bits == 0 || nx <= 0 || ny <= 0 || static_cast<double>(nx) * ny > kMaxCells) return;
    const Vec p = point(corners[0]), q = point(corners[1]), r = point(corners[2]);
    // Cell (i, j) starts at P + i (R - P) / nx + j (Q - R) / ny.
    const Vec u{(r.x - p.x) / nx, (r.y - p.y) / nx}, v{(q.x - r.x) / ny, (q.y - r.y) / ny};
    // The signed area of one cell: corners on one line make it zero, and a mapping without area
    // could not be inverted below.
    const double det = u.x * v.y - u.y * v.x;
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return;

    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, nx, ny);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const size_t rowBytes = (static_cast<size_t>(nx) * bits + 7) / 8;
    // Rows in memory are padded to four bytes: 10 cells of 4 bits take 5 bytes, so the next row
    // starts at byte 8. The caller must supply ny such rows.
    const size_t memoryRow = (rowBytes + 3) & ~size_t{3};
    uint32_t lookup[256];
    if (bits <= 8) {
        const int entries = 1 << bits;
        for (int i = 0; i < entries; ++i) lookup[i] = pixelOf(table_[i]);
        if (form == -32768) {
            lookup[0] = pixelOf(fillColour_);
            lookup[1] = pixelOf(auxiliary_);
        }
    }
    for (int j = 0; j < ny; ++j) {
        const uint8_t* in = rows + memoryRow * static_cast<size_t>(j);
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * j);
        if (bits == 24) {
            for (int i = 0; i < nx; ++i, in += 3) out[i] = in[2] << 16 | in[1] << 8 | in[0];
        } else if (bits == 32) {  // a pad byte, then blue, green and red
            for (int i = 0; i < nx; ++i, in += 4) out[i] = in[3] << 16 | in[2] << 8 | in[1];
        } else {
            const int perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int i = 0; i < nx; ++i) {
                // The first cell of a byte sits in its highest bits: with 4 bits a cell, cell 3 is
                // in byte 1 at shift 0, the low half.
                const int shift = 8 - bits * (i % perByte + 1);
                out[i] = lookup[(in[i / perByte] >> shift) & mask];
            }
        }
    }
    cairo_surface_mark_dirty(image);

    applyClip();
    cairo_new_path(cr_);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    cairo_matrix_t cells;
    cairo_matrix_init(&cells, u.x, u.y, v.x, v.y, p.x, p.y);
    // A pattern matrix leads from user space to image space, so the cell-to-VDC matrix has to be
    // inverted.
    if (cairo_matrix_invert(&cells) == CAIRO_STATUS_SUCCESS) {
        cairo_pattern_set_matrix(pattern, &cells);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        // Samples that fall just past the image's border take the nearest edge cell instead of
        // turning transparent.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr_, pattern);
        // Bands meet without seams when their edges are not smoothed.
        const cairo_antialias_t antialias = cairo_get_antialias(cr_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        cairo_move_to(cr_, p.x, p.y);
        cairo_line_to(cr_, r.x, r.y);
        cairo_line_to(cr_, q.x, q.y);
        // The fourth corner, P + Q - R: with P (0,0), R (10,0) and Q (10,5) it is (0,5).
        cairo_line_to(cr_, p.x + (q.x - r.x), p.y + (q.y - r.y));
        cairo_close_path(cr_);
        fill(false);
        cairo_set_antialias(cr_, antialias);
    }
    // These drop only this function's references; the context holds its own on the pattern while
    // it is the source, and the pattern one on the image.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
}

}  // namespace zlunx2

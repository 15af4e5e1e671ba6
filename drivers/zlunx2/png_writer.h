// The png device's file: a cairo image written with zlib directly. Every row
// is filtered with Up (the row above subtracted), which measured best for
// drawings: flat areas and repeated rows become zeros. Rows equal to the one
// above are deflated run-length, the rest at level 5; that is several times
// faster than cairo's own writer (every filter tried on every row, level 6)
// and the files stay within a few percent of its size. Strips of rows are
// deflated on their own, on several threads, and joined in order.
#pragma once

#include <cairo.h>

#include <cstdio>

namespace zlunx2 {

// Writes an RGB24 or ARGB32 image (as RGB, on its colours) to file; false when
// it could not be written or memory is short.
bool writePng(cairo_surface_t* image, std::FILE* file);

}  // namespace zlunx2

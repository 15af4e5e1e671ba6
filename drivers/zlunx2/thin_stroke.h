// Thin lines on the png page drawn without cairo's stroker and rasterizer.
// A stroke of a few pixels' width is the union of one quadrilateral a segment
// and a wedge a join (mitred or bevelled as cairo would), all turned the same
// way; their exact areas are accumulated cell by cell and the sum, at most
// one, is the coverage. cairo spends most of a thin polyline's time building
// and sweeping its stroke polygon over the whole bounding box; this costs a
// pass over the edges and one over the box.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace zlunx2 {

// The processors this thread may run on: the png device's threads (the
// painter's and the writer's) are at most as many.
int processors();

// Strokes the current path of cr onto image (the surface cr draws on) as
// cairo_stroke_preserve would, and returns true; false, having drawn nothing,
// when the stroke is not one it handles: a source other than an opaque
// colour, dashes, round caps or joins, a pen the matrix does not keep round,
// a width over a few pixels, curves, a clip other than one whole-pixel
// rectangle, or a stroke that reaches beyond the clip or is too large.
class ThinStroker {
public:
    ThinStroker();
    ~ThinStroker();
    ThinStroker(const ThinStroker&) = delete;
    ThinStroker& operator=(const ThinStroker&) = delete;
    // Strokes are queued and painted together, by helper threads while more
    // are queued: flush before anything else draws on the image, reads it or
    // frees it.
    bool stroke(cairo_t* cr, cairo_surface_t* image);
    // The same for a fill of the current path with an opaque colour.
    bool fill(cairo_t* cr, cairo_surface_t* image);
    void flush(cairo_surface_t* image);

private:
    bool enqueueBoxes(const double outer[4], const double inner[4], const cairo_rectangle_t& clip,
                      uint32_t colour, cairo_surface_t* image);
    void submit(cairo_surface_t* image, bool wait);
    void finishPainting(cairo_surface_t* image);
    bool enqueue(size_t first, const cairo_rectangle_t& clip, uint32_t colour, bool evenOdd,
                 cairo_surface_t* image);
    struct Scratch;  // buffers kept from stroke to stroke
    Scratch* scratch_;
};

}  // namespace zlunx2

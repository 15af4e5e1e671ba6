// The svg device's output: each fill, stroke and clip of a cairo context
// written as svg elements as it happens. cairo still builds every path and
// glyph outline and encodes the images; this writes the document itself, in
// page points, without recording the page first.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zlunx2 {

class SvgWriter {
public:
    // Writes the document's head for a page of width x height points.
    SvgWriter(std::FILE* file, double width, double height);
    ~SvgWriter();
    SvgWriter(const SvgWriter&) = delete;
    SvgWriter& operator=(const SvgWriter&) = delete;

    // The current path of cr painted with its source and attributes, as
    // cairo_fill_preserve and cairo_stroke_preserve would. The path stays.
    void fill(cairo_t* cr);
    void stroke(cairo_t* cr);
    // stroke() of the path that the last fill() painted, unchanged since.
    void strokeFilledPath(cairo_t* cr);
    // utf8 as a <text> element at the current point in the font of cr, each
    // character placed where cairo lays its glyph (a <tspan> each), filled with the source or,
    // when outlined, stroked with it and the line width. False when the face
    // has no names (the caller draws the glyphs' outlines instead).
    bool text(cairo_t* cr, const char* utf8, bool outlined);
    // The whole page painted with the source (solid sources only).
    void paint(cairo_t* cr);
    // The current path becomes part of the clip; the caller clips cr too.
    void clip(cairo_t* cr);
    void resetClip();
    void save();
    void restore();

    // Ends the document and flushes it; false when anything was not written.
    bool finish();

    // A growing byte buffer that remembers a failed allocation.
    struct Bytes {
        char* data = nullptr;
        size_t size = 0, capacity = 0;
        bool failed = false;
        bool reserve(size_t more);
        void add(const char* text, size_t length);
        void add(const char* text);
        void add(char c) { add(&c, 1); }
        void clear() { size = 0; }
    };

    static constexpr int kMaxClips = 16;
    static constexpr int kTiles = 8;
    static constexpr int kMaxSaves = 8;

private:
    struct ClipList {
        int ids[kMaxClips];
        int count = 0;
    };

    void number(Bytes& out, double value);
    void matrixValues(const double values[6]);
    void colour(Bytes& out, double r, double g, double b);
    // The path of cr as svg path data, on the page or in user space.
    bool pathData(Bytes& out, cairo_t* cr, bool onPage);
    void openElement();  // brings the open clip groups in line with the clip
    void flushPendingFill();
    // <path> with paint attributes, more attributes for a stroke, a matrix.
    void writePath(const Bytes& paint, const Bytes* stroke, const cairo_matrix_t* transform,
                   const Bytes& path);
    void writePendingFill(const Bytes* stroke);
    void fillWithImage(cairo_pattern_t* source, const cairo_matrix_t& ctm, bool windingRule,
                       bool crisp);
    bool imageUrl(cairo_surface_t* image);  // out_ gets the image as a png data: URL
    int tilePattern(cairo_surface_t* image, const cairo_matrix_t& toPage, bool nearest);
    // NAME="#rrggbb" and its opacity below 1, for a solid source.
    void paintAttributes(Bytes& out, const char* name, cairo_pattern_t* source);
    void strokeAttributes(Bytes& out, cairo_t* cr, double scale);
    void flushOut();
    void escaped(const char* utf8, size_t length);

    std::FILE* file_;
    Bytes out_;       // the document, written out in pieces
    Bytes path_;      // scratch: path data
    Bytes fillPath_;  // the path data of a fill held back for the stroke of its edge
    Bytes fillAttributes_;
    Bytes strokeScratch_;
    Bytes png_;
    bool pending_ = false;
    bool ioFailed_ = false;
    int nextId_ = 0;

    ClipList clips_;  // what clips the drawing now, outermost first
    ClipList open_;   // the clip groups open in the document
    ClipList saved_[kMaxSaves];
    int saves_ = 0;
    int lostSaves_ = 0;  // saves past the limit, matched by restores
    bool clipOverflow_ = false;

    // Small repeating tiles already written as patterns, found again by their
    // pixels and their place on the page.
    struct Tile {
        int id = -1;
        int width = 0, height = 0;
        bool nearest = false;
        double matrix[6] = {};
        uint32_t pixels[16 * 16] = {};
    };
    Tile tiles_[kTiles];
    int nextTile_ = 0;
};

}  // namespace zlunx2

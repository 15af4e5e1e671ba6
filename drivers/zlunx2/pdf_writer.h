// The pdf device's output: each fill, stroke, clip and text of a cairo
// context written into the page's content stream as it happens, compressed
// as it goes. cairo still builds every path and glyph outline and holds the
// images; this writes the document, so that memory does not grow with the
// drawing. Text is shown with fonts of our own (one glyph procedure a glyph,
// a ToUnicode map), so it stays selectable and searchable.
#pragma once

#include <cairo.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "svg_writer.h"

namespace zlunx2 {

class PdfWriter {
public:
    explicit PdfWriter(std::FILE* file);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // A page of width x height points; what is painted until endPage goes on it.
    void beginPage(double width, double height);
    void endPage();

    // As SvgWriter's: the current path of cr painted with its source and
    // attributes; the path stays.
    void fill(cairo_t* cr);
    void stroke(cairo_t* cr);
    void strokeFilledPath(cairo_t* cr);
    void paint(cairo_t* cr);
    void clip(cairo_t* cr);
    void resetClip();
    void save();
    void restore();
    // utf8 in cr's font at its current point, filled with its source.
    void showText(cairo_t* cr, const char* utf8);

    // Writes the fonts, the page tree and the cross references; false when
    // anything was not written.
    bool finish();

    static constexpr int kMaxClips = SvgWriter::kMaxClips;
    static constexpr int kMaxSaves = SvgWriter::kMaxSaves;
    static constexpr int kTiles = SvgWriter::kTiles;

private:
    using Bytes = SvgWriter::Bytes;

    struct Clip {
        Bytes path;       // page operators, ending in W n or W* n
        int serial = -1;  // -1: free
    };
    struct ClipList {
        int slots[kMaxClips];
        int serials[kMaxClips];
        int count = 0;
    };
    // One of our fonts: up to 256 glyphs of a face.
    struct Font {
        cairo_font_face_t* face = nullptr;    // a reference of its own
        cairo_scaled_font_t* unit = nullptr;  // 1000 units to the em, unhinted
        int object = 0;
        int glyphs = 0;
        unsigned long index[256];
        int procedure[256];
        double width[256];
        uint32_t unicode[256][2];  // up to two characters a glyph
        double box[4] = {0, 0, 0, 0};
    };
    struct Tile {
        int object = -1;
        int width = 0, height = 0;
        double matrix[6] = {};
        uint32_t pixels[16 * 16] = {};
    };

    // Objects.
    int newObject();
    void beginObject(int object);
    void write(const char* data, size_t size);
    void write(const Bytes& b) { write(b.data, b.size); }
    void write(const char* text);
    // A stream object whose bytes are given whole, compressed when asked.
    void streamObject(int object, const char* dictionary, const unsigned char* data, size_t size,
                      bool compress);

    // The content stream.
    void content(const Bytes& b) { content(b.data, b.size); }
    void content(const char* data, size_t size);
    void content(const char* text);
    void flushContent(bool last);
    void number(Bytes& out, double value);
    void fine(Bytes& out, double value);  // more digits, for matrices
    void matrix(Bytes& out, const cairo_matrix_t& m);
    bool pathOps(Bytes& out, cairo_t* cr, bool onPage);
    void fillColour(cairo_pattern_t* source);
    void strokeState(cairo_t* cr, double scale);
    void forgetState();
    void openClips();  // brings the open clip groups in line with the clip
    void flushPendingFill();

    // Images.
    int imageObject(cairo_surface_t* image, bool smooth);
    int tilePattern(cairo_surface_t* image, const cairo_matrix_t& toPage);
    void fillWithImage(cairo_pattern_t* source, const cairo_matrix_t& ctm, bool windingRule);

    // Fonts.
    Font* fontFor(cairo_font_face_t* face);
    bool glyph(cairo_font_face_t* face, unsigned long index, const char* text, int bytes, int* font,
               int* code);
    void writeFont(Font& font);

    std::FILE* file_;
    bool ioFailed_ = false;
    bool failed_ = false;  // memory, or the document could not be made
    uint64_t offset_ = 0;
    std::vector<uint64_t> offsets_;  // by object number, 0 unused
    std::vector<int> pages_, images_, patterns_;
    Bytes scratch_, path_, fillPath_, out_;
    uint8_t* deflated_ = nullptr;

    // The page being drawn.
    bool inPage_ = false;
    int contents_ = 0, length_ = 0;
    uint64_t streamStart_ = 0;
    double pageW_ = 0, pageH_ = 0;
    z_stream zip_{};
    bool zipOpen_ = false;

    // What the content stream has set, so that it is set once.
    double fill_[3] = {}, stroke_[3] = {}, width_ = 0, miter_ = 0;
    int cap_ = -1, join_ = -1;
    Bytes dash_;

    bool pending_ = false;  // a fill held back for the stroke of its edge
    bool pendingWinding_ = false;

    Clip clipPool_[kMaxClips * (kMaxSaves + 1)];
    int nextSerial_ = 0;
    ClipList clips_, open_;
    ClipList saved_[kMaxSaves];
    int saves_ = 0, lostSaves_ = 0;
    bool clipOverflow_ = false;

    Tile tiles_[kTiles];
    int nextTile_ = 0;

    std::vector<Font*> fonts_;
    std::vector<cairo_font_face_t*> faces_;     // held by fonts_
    std::unordered_map<uint64_t, int> glyphs_;  // font << 8 | code, by face and index
    cairo_t* scratchCr_ = nullptr;              // builds glyph outlines
    cairo_surface_t* scratchSurface_ = nullptr;
};

}  // namespace zlunx2

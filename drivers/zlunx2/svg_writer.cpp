/*
 * Turns cairo drawing calls into an SVG document, built as text in memory and written to the file
 * in large pieces. Paths, paint and pen are read from the cairo context at each call, taken to
 * page points and put out as elements. A plain fill is held back for one step, so that a stroke of
 * the same path can share its element; whatever else draws or changes the clip sends it out first.
 * Clips are kept as a stack of ids, and the nested groups in the document are matched to it just
 * before an element is written. Errors are only noted along the way, so the caller learns of them
 * from finish(), which has to come last.
 */
#include "svg_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fonts.h"
#include "page_geometry.h"

namespace zlunx2 {

namespace {

// Compared after an element is complete, so the buffer may run past this by the length of one
// element, such as a large embedded image.
constexpr size_t kFlushAt = 64 * 1024;
constexpr double kLargest = 1e9;  // points; beyond any page the device opens

}  // namespace

// ---------------------------------------------------------------- buffers

bool SvgWriter::Bytes::reserve(size_t more) {
    // A failure sticks: later additions do nothing, so callers may add piece after piece without
    // looking, and finish() reads the flag once.
    if (failed) return false;
    if (size + more <= capacity) return true;
    // Doubling keeps the number of reallocations small. With 4000 bytes held of 4096 and 5000 more
    // to come, 8192 is still short of 9000, so the room becomes 16384.
    size_t grown = capacity < 4096 ? 4096 : capacity * 2;
    while (grown < size + more) grown *= 2;
    // Kept apart from data until it is known to be good: when realloc fails the old block is still
    // valid and still has to be freed by the destructor.
    char* bigger = static_cast<char*>(std::realloc(data, grown));
    if (bigger == nullptr) {
        failed = true;
        return false;
    }
    data = bigger;
    capacity = grown;
    return true;
}

// Adds the whole piece or nothing. No terminating zero is stored, so the contents are only
// meaningful together with size.
void SvgWriter::Bytes::add(const char* text, size_t length) {
    if (!reserve(length)) return;
    std::memcpy(data + size, text, length);
    size += length;
}

void SvgWriter::Bytes::add(const char* text) { add(text, std::strlen(text)); }

namespace {

// Called by cairo for each piece of a PNG it encodes. An error returned here makes cairo give up
// and hand a failure back to imageUrl().
cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    auto* buffer = static_cast<SvgWriter::Bytes*>(closure);
    buffer->add(reinterpret_cast<const char*>(data), length);
    return buffer->failed ? CAIRO_STATUS_NO_MEMORY : CAIRO_STATUS_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------- the document

SvgWriter::SvgWriter(std::FILE* file, double width, double height) : file_(file) {
    out_.add(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"");
    number(out_, width);
    out_.add("pt\" height=\"");
    number(out_, height);
    out_.add("pt\" viewBox=\"0 0 ");
    number(out_, width);
    out_.add(' ');
    number(out_, height);
    // What most elements share is said once: areas are even-odd, strokes
    // mitre up to ten widths, and nothing is filled unless it says so.
    out_.add(
        "\" version=\"1.1\" fill=\"none\" fill-rule=\"evenodd\" clip-rule=\"evenodd\" "
        "stroke-miterlimit=\"10\">\n");
}

// Frees the buffers only: the document is not completed here and the file stays open. The buffers
// are released by hand because fill() trades them by copying the structs.
SvgWriter::~SvgWriter() {
    std::free(out_.data);
    std::free(path_.data);
    std::free(fillPath_.data);
    std::free(fillAttributes_.data);
    std::free(strokeScratch_.data);
    std::free(png_.data);
}

bool SvgWriter::finish() {
    // Comes before the groups are closed, since the held fill may still open or close some of
    // them.
    flushPendingFill();
    while (open_.count > 0) {
        out_.add("</g>");
        --open_.count;
    }
    out_.add("</svg>\n");
    flushOut();
    // One buffer that ran short means text is missing somewhere, and a clip that did not fit on
    // the stack means something was drawn uncut, so either makes the whole document count as
    // failed.
    return !out_.failed && !path_.failed && !fillPath_.failed && !fillAttributes_.failed &&
           !strokeScratch_.failed && !png_.failed && !ioFailed_ && !clipOverflow_;
}

void SvgWriter::flushOut() {
    // After a failed write the text is thrown away rather than kept, so the buffer does not go on
    // growing for a file that is already lost.
    if (out_.size == 0 || ioFailed_) {
        out_.clear();
        return;
    }
    if (std::fwrite(out_.data, 1, out_.size, file_) != out_.size) ioFailed_ = true;
    out_.clear();
}

// Page points to a thousandth, without trailing zeros.
void SvgWriter::number(Bytes& out, double value) {
    // The room is made first because the digits are written straight into the buffer; the returned
    // end pointer then gives the new size.
    if (!out.reserve(32)) return;
    out.size = static_cast<size_t>(thousandths(out.data + out.size, value, kLargest) - out.data);
}

// Matrix entries to twelve digits: a cell may be far smaller than a
// thousandth of a point.
void SvgWriter::matrixValues(const double values[6]) {
    // A space and at most 32 characters go in for each entry, within the 40 reserved. An entry
    // that is infinite or not a number becomes 0, as svg has no way to write it. A third comes out
    // as 0.333333333333.
    for (int i = 0; i < 6; ++i) {
        if (!out_.reserve(40)) return;
        if (i > 0) out_.data[out_.size++] = ' ';
        const double v = std::isfinite(values[i]) ? values[i] : 0;
        out_.size =
            static_cast<size_t>(std::to_chars(out_.data + out_.size, out_.data + out_.size + 32, v,
                                              std::chars_format::general, 12)
                                    .ptr -
                                out_.data);
    }
}

void SvgWriter::colour(Bytes& out, double r, double g, double b) {
    static const char kHex[] = "0123456789abcdef";
    auto byte = [](double v) {
        // Rounded to the nearest step and held to 0..255: 0.5 gives 127.5, which rounds to 128 and
        // is written as 80.
        const long c = std::lround((std::isfinite(v) ? v : 0) * 255);
        return static_cast<int>(c < 0 ? 0 : c > 255 ? 255 : c);
    };
    const int c[3] = {byte(r), byte(g), byte(b)};
    char text[7] = {'#'};
    for (int i = 0; i < 3; ++i) {
        text[1 + 2 * i] = kHex[c[i] >> 4];
        text[2 + 2 * i] = kHex[c[i] & 15];
    }
    out.add(text, 7);
}

// Appends the current path to out as svg path data, in page points when onPage is set and in user
// space otherwise. When there is nothing to draw it returns false, and callers then write no
// element.
bool SvgWriter::pathData(Bytes& out, cairo_t* cr, bool onPage) {
    // cairo holds paths on the page; it hands them over unconverted when the
    // matrix is the identity.
    cairo_matrix_t m;
    if (onPage) {
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
    }
    cairo_path_t* path = cairo_copy_path(cr);
    // Put back before the first return, so the caller's matrix survives a failed copy too.
    if (onPage) cairo_set_matrix(cr, &m);
    if (path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) {
        cairo_path_destroy(path);
        return false;
    }
    const size_t before = out.size;
    double startX = 0, startY = 0;
    bool closed = false, drawn = false;
    size_t lastMove = out.size;  // where the last piece's move begins
    bool movedLast = false;
    auto point = [](const cairo_path_data_t& d, double* x, double* y) {
        *x = d.point.x;
        *y = d.point.y;
    };
    auto pair = [&](double x, double y) {
        number(out, x);
        out.add(' ');
        number(out, y);
    };
    // Each entry is a header followed by its points, and header.length counts both, so the points
    // of entry i start at i + 1.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        double x, y;
        switch (head.header.type) {
        case CAIRO_PATH_MOVE_TO:
            point(path->data[i + 1], &x, &y);
            // cairo starts a new piece where a closed one began: svg does that itself.
            if (closed && x == startX && y == startY) break;
            // Remembered so that a move which turns out to be the last entry can be cut off again
            // after the loop.
            lastMove = out.size;
            movedLast = true;
            out.add('M');
            pair(x, y);
            // The start of the piece is where Z returns to, and is what the move after a close is
            // compared with.
            startX = x;
            startY = y;
            break;
        case CAIRO_PATH_LINE_TO:
            point(path->data[i + 1], &x, &y);
            out.add('L');
            pair(x, y);
            drawn = true;
            break;
        case CAIRO_PATH_CURVE_TO:
            out.add('C');
            for (int k = 1; k <= 3; ++k) {
                point(path->data[i + k], &x, &y);
                if (k > 1) out.add(' ');
                pair(x, y);
            }
            drawn = true;
            break;
        case CAIRO_PATH_CLOSE_PATH: out.add('Z'); break;
        }
        // True only for the entry directly after a close, so a later move to the same point is
        // still written.
        closed = head.header.type == CAIRO_PATH_CLOSE_PATH;
        if (head.header.type != CAIRO_PATH_MOVE_TO) movedLast = false;
    }
    cairo_path_destroy(path);
    // A move at the end leads nowhere (cairo leaves one behind glyphs).
    if (movedLast && lastMove > before) out.size = lastMove;
    if (!drawn && !closed) {  // a lone point draws nothing
        out.size = before;
        return false;
    }
    return !out.failed;
}

// Brings the open groups in line with the clip stack: the ids both share from the bottom stay
// open, the rest are closed and the missing ones opened. With groups 1 2 3 open and clips 1 4, two
// groups are closed and one for 4 is opened. Nested groups cut by all their clips at once, as
// successive clips do in cairo. Clips that are set and dropped with nothing drawn between cost no
// groups.
void SvgWriter::openElement() {
    int common = 0;
    while (common < open_.count && common < clips_.count && open_.ids[common] == clips_.ids[common])
        ++common;
    for (; open_.count > common; --open_.count) out_.add("</g>");
    char text[48];
    while (open_.count < clips_.count) {
        const int id = clips_.ids[open_.count];
        const int n = std::snprintf(text, sizeof text, "<g clip-path=\"url(#c%d)\">", id);
        out_.add(text, static_cast<size_t>(n));
        open_.ids[open_.count++] = id;
    }
}

// ---------------------------------------------------------------- painting

void SvgWriter::fill(cairo_t* cr) {
    // The earlier fill lies beneath this one, and its path and attributes are about to be
    // replaced.
    flushPendingFill();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    path_.clear();
    if (!pathData(path_, cr, true)) return;
    const bool windingRule = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_WINDING;
    const bool crisp = cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE;
    cairo_pattern_t* source = cairo_get_source(cr);
    // An image fill takes an element of its own and is written at once from path_; it never
    // becomes pending, so a following strokeFilledPath() falls back to stroke().
    if (cairo_pattern_get_type(source) == CAIRO_PATTERN_TYPE_SURFACE) {
        fillWithImage(source, m, windingRule, crisp);
        return;
    }
    fillAttributes_.clear();
    paintAttributes(fillAttributes_, "fill", source);
    if (windingRule) fillAttributes_.add(" fill-rule=\"nonzero\"");
    if (crisp) fillAttributes_.add(" shape-rendering=\"crispEdges\"");
    // Held back: the stroke of its edge may join it in one element.
    Bytes swap = fillPath_;
    // Only the structs change places, not the path text. path_ takes over the other buffer, whose
    // room is used again for the next path.
    fillPath_ = path_;
    path_ = swap;
    pending_ = true;
}

void SvgWriter::writePath(const Bytes& paint, const Bytes* stroke, const cairo_matrix_t* transform,
                          const Bytes& path) {
    // Has to come before the element's first character, as it may write group tags.
    openElement();
    out_.add("<path ");
    out_.add(paint.data, paint.size);
    if (stroke != nullptr) {
        out_.add(' ');
        out_.add(stroke->data, stroke->size);
    }
    if (transform != nullptr) {
        out_.add(" transform=\"matrix(");
        const cairo_matrix_t& m = *transform;
        // The order svg reads: the x column, the y column, then the shift.
        const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
        matrixValues(values);
        out_.add(")\"");
    }
    out_.add(" d=\"");
    out_.add(path.data, path.size);
    out_.add("\"/>\n");
    if (out_.size >= kFlushAt) flushOut();
}

// The fill is written under the clips as they stand now, which is why clip(), resetClip() and
// restore() flush it before they touch the stack. Without a stroke the element is the fill alone.
void SvgWriter::writePendingFill(const Bytes* stroke) {
    pending_ = false;
    writePath(fillAttributes_, stroke, nullptr, fillPath_);
}

void SvgWriter::flushPendingFill() {
    if (pending_) writePendingFill(nullptr);
}

void SvgWriter::paintAttributes(Bytes& out, const char* name, cairo_pattern_t* source) {
    // These values stay when the source is not a plain colour, since cairo then reports an error
    // and sets nothing. The name is used for both attributes: a half transparent red fill gives
    // fill="#ff0000" fill-opacity="0.5".
    double r = 0, g = 0, b = 0, a = 1;
    cairo_pattern_get_rgba(source, &r, &g, &b, &a);  // black for other sources
    out.add(name);
    out.add("=\"");
    colour(out, r, g, b);
    out.add('"');
    if (a < 1) {
        out.add(' ');
        out.add(name);
        out.add("-opacity=\"");
        number(out, a);
        out.add('"');
    }
}

// scale takes user lengths to the units the path is written in: the page's scale for a path in
// page points, 1 when the element carries the matrix itself. Dashes and their offset need it as
// much as the width does.
void SvgWriter::strokeAttributes(Bytes& out, cairo_t* cr, double scale) {
    paintAttributes(out, "stroke", cairo_get_source(cr));
    out.add(" stroke-width=\"");
    number(out, cairo_get_line_width(cr) * scale);
    out.add('"');
    switch (cairo_get_line_cap(cr)) {
    case CAIRO_LINE_CAP_ROUND: out.add(" stroke-linecap=\"round\""); break;
    case CAIRO_LINE_CAP_SQUARE: out.add(" stroke-linecap=\"square\""); break;
    default: break;
    }
    switch (cairo_get_line_join(cr)) {
    case CAIRO_LINE_JOIN_ROUND: out.add(" stroke-linejoin=\"round\""); break;
    case CAIRO_LINE_JOIN_BEVEL: out.add(" stroke-linejoin=\"bevel\""); break;
    default:
        // The root element already says 10, which is also cairo's default, so only another limit
        // is spelled out.
        if (cairo_get_miter_limit(cr) != 10) {
            out.add(" stroke-miterlimit=\"");
            number(out, cairo_get_miter_limit(cr));
            out.add('"');
        }
        break;
    }
    const int dashes = cairo_get_dash_count(cr);
    // The array holds 64 lengths; a longer list is left out and the line is drawn solid.
    if (dashes > 0 && dashes <= 64) {
        double lengths[64], offset = 0;
        cairo_get_dash(cr, lengths, &offset);
        out.add(" stroke-dasharray=\"");
        for (int i = 0; i < dashes; ++i) {
            if (i > 0) out.add(' ');
            number(out, lengths[i] * scale);
        }
        out.add('"');
        if (offset != 0) {
            out.add(" stroke-dashoffset=\"");
            number(out, offset * scale);
            out.add('"');
        }
    }
    if (cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) out.add(" shape-rendering=\"crispEdges\"");
}

void SvgWriter::stroke(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = 1;
    const bool round = keepsCircles(m, &scale);
    // Written as a negation so that a scale that is not a number is caught as well. The held fill
    // goes out even when the stroke draws nothing.
    if (!(scale > 0) || !std::isfinite(scale)) return flushPendingFill();
    path_.clear();
    // A pen that the page stretches unevenly is drawn in user space with the
    // page's matrix on the element, so svg stretches it the same way.
    if (!pathData(path_, cr, round)) return flushPendingFill();
    strokeScratch_.clear();
    strokeAttributes(strokeScratch_, cr, round ? scale : 1);
    // The fill goes out before the stroke's element so that it lies underneath. It has its own
    // path and attribute buffers, so those just filled for the stroke are not disturbed.
    flushPendingFill();
    writePath(strokeScratch_, nullptr, round ? nullptr : &m, path_);
}

// The caller must still have the path it last filled, because the text held from fill() is used
// and the current path is not read again. svg paints an element's stroke over its fill, so one
// element looks like two. An uneven pen needs a matrix that the fill must not get, so it goes
// through stroke().
void SvgWriter::strokeFilledPath(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = 1;
    if (!pending_ || !keepsCircles(m, &scale)) return stroke(cr);
    strokeScratch_.clear();
    strokeAttributes(strokeScratch_, cr, scale);
    writePendingFill(&strokeScratch_);
}

void SvgWriter::paint(cairo_t* cr) {
    flushPendingFill();
    double r = 0, g = 0, b = 0, a = 1;
    // Only plain colours are painted over the page; another kind of source leaves it as it is.
    if (cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS)
        return;
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    openElement();
    out_.add("<rect x=\"");
    // A matrix that flips an axis swaps the corners, and svg allows no negative sizes: corners at
    // y 800 and 0 give y 0 and height 800.
    number(out_, std::fmin(x0, x1));
    out_.add("\" y=\"");
    number(out_, std::fmin(y0, y1));
    out_.add("\" width=\"");
    number(out_, std::fabs(x1 - x0));
    out_.add("\" height=\"");
    number(out_, std::fabs(y1 - y0));
    out_.add("\" fill=\"");
    colour(out_, r, g, b);
    out_.add("\"/>\n");
}

// ---------------------------------------------------------------- text

void SvgWriter::escaped(const char* utf8, size_t length) {
    // Quotes can stay, since this is element content and not an attribute. Going byte by byte is
    // fine for UTF-8, as the bytes of a longer character are never equal to these ASCII ones.
    for (const char* c = utf8; c < utf8 + length; ++c) {
        switch (*c) {
        case '&': out_.add("&amp;"); break;
        case '<': out_.add("&lt;"); break;
        case '>': out_.add("&gt;"); break;
        default: out_.add(*c); break;
        }
    }
}

bool SvgWriter::text(cairo_t* cr, const char* utf8, bool outlined) {
    const FaceNames* names = faceNames(cairo_get_font_face(cr));
    // False tells the caller that no text was written: the face has no known names, or there is no
    // position to start from.
    if (names == nullptr || !cairo_has_current_point(cr)) return false;
    flushPendingFill();
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    cairo_glyph_t* glyphs = nullptr;
    cairo_text_cluster_t* clusters = nullptr;
    int glyphCount = 0, clusterCount = 0;
    cairo_text_cluster_flags_t flags{};
    if (cairo_scaled_font_text_to_glyphs(font, x, y, utf8, -1, &glyphs, &glyphCount, &clusters,
                                         &clusterCount, &flags) != CAIRO_STATUS_SUCCESS)
        return false;
    // The text's user space, scaled to page units: a matrix without a stretch
    // of its own, which is left out when it only moves.
    cairo_matrix_t m, font_matrix;
    cairo_get_matrix(cr, &m);
    cairo_get_font_matrix(cr, &font_matrix);
    // The root of the determinant is the scale without the turn. A quarter turn at three times the
    // size has determinant 9, so the scale is 3 and the matrix left over is 0 1 -1 0.
    const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    bool written = false;
    if (scale > 0 && std::isfinite(scale)) {
        const double turn[6] = {m.xx / scale, m.yx / scale, m.xy / scale, m.yy / scale, m.x0, m.y0};
        const double slack = 1e-9;
        const bool moves = std::fabs(turn[0] - 1) <= slack && std::fabs(turn[3] - 1) <= slack &&
                           std::fabs(turn[1]) <= slack && std::fabs(turn[2]) <= slack;
        // The shift goes either into the coordinates or into the matrix, never both. At scale 2
        // with a shift of 10, a glyph at 5 is written at 20 and no matrix is needed; with a turn
        // the matrix carries the shift and these are 0.
        const double dx = moves ? m.x0 : 0, dy = moves ? m.y0 : 0;
        openElement();
        out_.add("<text xml:space=\"preserve\" font-family=\"");
        out_.add(names->family);
        out_.add("\" font-size=\"");
        // The length of the font matrix's first column is the size in user units, so 12 at scale 2
        // is written as 24.
        number(out_, std::hypot(font_matrix.xx, font_matrix.yx) * scale);
        out_.add('"');
        char text[48];
        if (names->weight != 400) {
            const int n = std::snprintf(text, sizeof text, " font-weight=\"%d\"", names->weight);
            out_.add(text, static_cast<size_t>(n));
        }
        if (std::strcmp(names->style, "normal") != 0) {
            out_.add(" font-style=\"");
            out_.add(names->style);
            out_.add('"');
        }
        out_.add(' ');
        // An outline names no fill and so takes the root's none, leaving only the pen visible.
        if (outlined) {
            strokeScratch_.clear();
            paintAttributes(strokeScratch_, "stroke", cairo_get_source(cr));
            out_.add(strokeScratch_.data, strokeScratch_.size);
            out_.add(" stroke-width=\"");
            number(out_, cairo_get_line_width(cr) * scale);
            out_.add('"');
        } else {
            paintAttributes(out_, "fill", cairo_get_source(cr));
        }
        if (!moves) {
            out_.add(" transform=\"matrix(");
            matrixValues(turn);
            out_.add(")\"");
        }
        out_.add(" y=\"");
        // One baseline serves the whole line, taken from its first glyph; only x is set again for
        // each cluster.
        number(out_, (glyphCount > 0 ? glyphs[0].y : y) * scale + dy);
        out_.add("\">");
        // Each cluster of characters where cairo put its glyphs, so that the
        // line keeps its length in whatever face a viewer has and whatever
        // kerning it applies: a tspan each, which every viewer places (not all
        // read a list of positions on the text).
        int glyph = 0;
        const char* bytes = utf8;
        for (int c = 0; c < clusterCount; ++c) {
            const cairo_text_cluster_t& cluster = clusters[c];
            // A cluster may have no glyphs of its own: it then takes the place of the next glyph,
            // or of the last one at the end. Without any glyphs the index is -1 and the starting
            // point is used.
            const int at = glyph < glyphCount ? glyph : glyphCount - 1;
            out_.add("<tspan x=\"");
            number(out_, (at >= 0 ? glyphs[at].x : x) * scale + dx);
            out_.add("\">");
            escaped(bytes, static_cast<size_t>(cluster.num_bytes));
            out_.add("</tspan>");
            bytes += cluster.num_bytes;
            glyph += cluster.num_glyphs;
        }
        out_.add("</text>\n");
        if (out_.size >= kFlushAt) flushOut();
        written = true;
    }
    // Reached as well when the scale was unusable and nothing was written, since cairo has
    // allocated both lists by then.
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
    return written;
}

// ---------------------------------------------------------------- images

bool SvgWriter::imageUrl(cairo_surface_t* image) {
    // The PNG is collected in memory first, because its length decides how much room the base64
    // text needs.
    png_.clear();
    if (cairo_surface_write_to_png_stream(image, collect, &png_) != CAIRO_STATUS_SUCCESS ||
        png_.failed)
        return false;
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t n = png_.size;
    // Four digits for each three bytes begun, so 4 bytes take 8, and 32 for the 22 characters of
    // the prefix. The digits are then written through a bare pointer, so the buffer must not move
    // after this.
    if (!out_.reserve(32 + (n + 2) / 3 * 4)) return false;
    out_.add("data:image/png;base64,");
    const auto* in = reinterpret_cast<const unsigned char*>(png_.data);
    char* o = out_.data + out_.size;
    size_t i = 0;
    for (; i + 2 < n; i += 3) {
        const uint32_t v = in[i] << 16 | in[i + 1] << 8 | in[i + 2];
        *o++ = kDigits[v >> 18];
        *o++ = kDigits[v >> 12 & 63];
        *o++ = kDigits[v >> 6 & 63];
        *o++ = kDigits[v & 63];
    }
    // One or two bytes are left over. A single byte 1 gives the digits A and Q and then two equals
    // signs; two bytes give three digits and one sign.
    if (i < n) {
        const uint32_t v = in[i] << 16 | (i + 1 < n ? in[i + 1] << 8 : 0);
        *o++ = kDigits[v >> 18];
        *o++ = kDigits[v >> 12 & 63];
        *o++ = i + 1 < n ? kDigits[v >> 6 & 63] : '=';
        *o++ = '=';
    }
    out_.size = static_cast<size_t>(o - out_.data);
    return true;
}

// Writes a pattern that repeats the image and returns its id, or -1 on failure. Small images are
// looked up among those written lately, so filling many areas with the same tile embeds it once.
int SvgWriter::tilePattern(cairo_surface_t* image, const cairo_matrix_t& toPage, bool nearest) {
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    const double matrix[6] = {toPage.xx, toPage.yx, toPage.xy, toPage.yy, toPage.x0, toPage.y0};
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const bool small = w > 0 && h > 0 && w <= 16 && h <= 16 &&
                       (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24);
    uint32_t pixels[16 * 16] = {};
    if (small) {
        // cairo may hold back drawing on the surface, and the bytes are read directly below.
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        const int bytes = w * 4;
        if (data == nullptr) return -1;
        // Rows are set 16 apart whatever the image's stride, and the unused part stays zero, so
        // whole arrays can be compared.
        for (int y = 0; y < h; ++y) std::memcpy(pixels + y * 16, data + y * stride, bytes);
        for (const Tile& tile : tiles_)
            if (tile.id >= 0 && tile.width == w && tile.height == h && tile.nearest == nearest &&
                std::memcmp(tile.matrix, matrix, sizeof matrix) == 0 &&
                std::memcmp(tile.pixels, pixels, sizeof pixels) == 0)
                return tile.id;
    }
    // Patterns and clip paths draw from the same counter, so a number is not used twice in the
    // document.
    const int id = nextId_++;
    char text[160];
    int n = std::snprintf(text, sizeof text,
                          "<defs><pattern id=\"p%d\" patternUnits=\"userSpaceOnUse\" width=\"%d\" "
                          "height=\"%d\" patternTransform=\"matrix(",
                          id, w, h);
    out_.add(text, static_cast<size_t>(n));
    matrixValues(matrix);
    n = std::snprintf(text, sizeof text, ")\"><image width=\"%d\" height=\"%d\"%s xlink:href=\"", w,
                      h, nearest ? " image-rendering=\"optimizeSpeed\"" : "");
    out_.add(text, static_cast<size_t>(n));
    if (!imageUrl(image)) {
        out_.failed = true;  // the document would be cut in the middle of an element
        return -1;
    }
    out_.add("\"/></pattern></defs>\n");
    // Remembered only once its definition is complete. The slots are used in a circle, so a new
    // tile replaces the oldest; the replaced pattern stays in the document and just cannot be
    // found again.
    if (small) {
        Tile& tile = tiles_[nextTile_];
        nextTile_ = (nextTile_ + 1) % kTiles;
        tile.id = id;
        tile.width = w;
        tile.height = h;
        tile.nearest = nearest;
        std::memcpy(tile.matrix, matrix, sizeof matrix);
        std::memcpy(tile.pixels, pixels, sizeof pixels);
    }
    return id;
}

// Fills the area that fill() has just left in path_, so it must not be called without it. A source
// that is not an image surface, or whose matrix cannot be taken to the page, draws nothing.
void SvgWriter::fillWithImage(cairo_pattern_t* source, const cairo_matrix_t& ctm, bool windingRule,
                              bool crisp) {
    // The source's matrix belongs to the user space it was set in, which is
    // the one the area is filled in: the device sets both together.
    cairo_surface_t* image = nullptr;
    cairo_matrix_t toPage;
    if (cairo_pattern_get_surface(source, &image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        !imageToPage(source, ctm, &toPage))
        return;
    const cairo_filter_t filter = cairo_pattern_get_filter(source);
    const bool nearest = filter == CAIRO_FILTER_NEAREST || filter == CAIRO_FILTER_FAST;
    openElement();
    const char* rule = windingRule ? " fill-rule=\"nonzero\"" : "";
    const char* edges = crisp ? " shape-rendering=\"crispEdges\"" : "";
    char text[160];
    if (cairo_pattern_get_extend(source) == CAIRO_EXTEND_REPEAT) {
        const int id = tilePattern(image, toPage, nearest);
        if (id < 0) return;
        const int n =
            std::snprintf(text, sizeof text, "<path fill=\"url(#p%d)\"%s%s d=\"", id, rule, edges);
        out_.add(text, static_cast<size_t>(n));
        out_.add(path_.data, path_.size);
        out_.add("\"/>\n");
    } else {
        // The image where the area is; beyond its edges nothing is drawn.
        const int id = nextId_++;
        int n = std::snprintf(text, sizeof text, "<clipPath id=\"c%d\"><path%s%s d=\"", id,
                              windingRule ? " clip-rule=\"nonzero\"" : "", edges);
        out_.add(text, static_cast<size_t>(n));
        out_.add(path_.data, path_.size);
        n = std::snprintf(text, sizeof text,
                          "\"/></clipPath>\n<g clip-path=\"url(#c%d)\"><image width=\"%d\" "
                          "height=\"%d\"%s transform=\"matrix(",
                          id, cairo_image_surface_get_width(image),
                          cairo_image_surface_get_height(image),
                          nearest ? " image-rendering=\"optimizeSpeed\"" : "");
        out_.add(text, static_cast<size_t>(n));
        const double values[6] = {toPage.xx, toPage.yx, toPage.xy, toPage.yy, toPage.x0, toPage.y0};
        matrixValues(values);
        out_.add(")\" xlink:href=\"");
        // The element is still closed, but the failure is kept so that finish() reports it.
        if (!imageUrl(image)) out_.failed = true;
        out_.add("\"/></g>\n");
    }
    if (out_.size >= kFlushAt) flushOut();
}

// ---------------------------------------------------------------- clipping

void SvgWriter::clip(cairo_t* cr) {
    // The held fill was made before this clip and must not be cut by it.
    flushPendingFill();
    path_.clear();
    const bool any = pathData(path_, cr, true);
    // Only the definition is written now; the group that uses it is opened by the next element
    // drawn. It holds this path alone, as the nesting of groups brings in the earlier clips.
    const int id = nextId_++;
    char text[48];
    const int n = std::snprintf(text, sizeof text, "<clipPath id=\"c%d\">", id);
    out_.add(text, static_cast<size_t>(n));
    // An empty clip path hides everything, as an empty path clips it in cairo.
    if (any) {
        out_.add("<path");
        if (cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_WINDING) out_.add(" clip-rule=\"nonzero\"");
        out_.add(" d=\"");
        out_.add(path_.data, path_.size);
        out_.add("\"/>");
    }
    out_.add("</clipPath>\n");
    if (clips_.count < kMaxClips)
        clips_.ids[clips_.count++] = id;
    else
        clipOverflow_ = true;
}

void SvgWriter::resetClip() {
    flushPendingFill();
    // The groups stay open in the document until the next element or finish() closes them. Stacks
    // put away by save() are not changed.
    clips_.count = 0;
}

void SvgWriter::save() {
    flushPendingFill();
    // The whole stack of ids is copied. Saves beyond the room are only counted, so that each still
    // pairs with its own restore: two too many, and the first two restores just count down before
    // a saved stack is taken back.
    if (saves_ < kMaxSaves)
        saved_[saves_++] = clips_;
    else
        ++lostSaves_;
}

void SvgWriter::restore() {
    flushPendingFill();
    // The innermost saves are the lost ones, so they are used up first. A restore without a save
    // leaves the clips alone.
    if (lostSaves_ > 0)
        --lostSaves_;
    else if (saves_ > 0)
        clips_ = saved_[--saves_];
}

}  // namespace zlunx2

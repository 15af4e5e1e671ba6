/*
 * Turns cairo paths, clips, images and text into a pdf written front to back, noting where objects
 * start for the table that finish() writes near the end. Painting calls append operators to out_,
 * which flushContent() deflates into the page's open stream; that stream is closed before another
 * object is written. Clips and graphics state are compared with what the pdf already has, so that
 * mostly changes go out. A plain fill is held back until the next call, so that strokeFilledPath()
 * can join it. Failures gather in flags that finish() reports.
 */
#include "pdf_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "fonts.h"
#include "page_geometry.h"

namespace zlunx2 {

namespace {

// content() deflates out_ once it holds this much, so a large drawing is not kept in memory whole.
constexpr size_t kFlushAt = 64 * 1024;
// The size of deflated_, the buffer through which deflate's output goes to the file piece by
// piece.
constexpr size_t kDeflated = 64 * 1024;
constexpr double kLargest = 1e9;  // points; beyond any page the device opens
// The constructor reserves these numbers first and in this order. endPage() and finish() also
// spell them out in their text as 1 0 R, 2 0 R and 3 0 R, so the two must change together.
constexpr int kCatalog = 1, kPages = 2, kResources = 3;
// Deflate's fastest level: the content of a large drawing compresses to about
// a fifth with it, and the higher levels cost several times the time.
constexpr int kLevel = 1;

// Appends formatted text of at most 95 characters; longer text is cut there, so long dictionaries
// are put together from several calls. Arguments that the format does not use are ignored.
void addf(SvgWriter::Bytes& out, const char* format, long a, long b = 0, long c = 0) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, format, a, b, c);
    if (n > 0) out.add(text, static_cast<size_t>(n < 96 ? n : 95));
}

// The characters of the first bytes of utf8, up to two.
void decode(const char* utf8, int bytes, uint32_t out[2]) {
    // Zero marks a place without a character, which writeFont() skips.
    out[0] = out[1] = 0;
    int got = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    for (int i = 0; i < bytes && got < 2;) {
        uint32_t c = s[i];
        int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 following bytes, and each of
        // those adds six. E2 82 AC starts as 2, becomes 82 hex and ends as 20AC hex, the euro
        // sign.
        if (more > 0) c &= 0x3F >> more;
        if (i + more >= bytes) break;  // cut short
        for (int k = 1; k <= more; ++k) c = c << 6 | (s[i + k] & 0x3F);
        i += more + 1;
        out[got++] = c;
    }
}

// Writes the low 16 bits of v as four hex digits, leading zeros included; the callers pass values
// that fit.
void hex4(SvgWriter::Bytes& out, uint32_t v) {
    static const char kHex[] = "0123456789ABCDEF";
    char text[4] = {kHex[v >> 12 & 15], kHex[v >> 8 & 15], kHex[v >> 4 & 15], kHex[v & 15]};
    out.add(text, 4);
}

// A character as UTF-16 in hex.
void utf16(SvgWriter::Bytes& out, uint32_t c) {
    if (c >= 0x10000 && c <= 0x10FFFF) {
        // Beyond the first 65536 characters a surrogate pair is needed: the upper ten bits of the
        // rest go into the first half, the lower ten into the second. 1F600 hex leaves F600, which
        // gives D83D and DE00.
        c -= 0x10000;
        hex4(out, 0xD800 | c >> 10);
        hex4(out, 0xDC00 | (c & 0x3FF));
    } else {
        // A value past the last Unicode character is written as the replacement character.
        hex4(out, c > 0xFFFF ? 0xFFFD : c);
    }
}

}  // namespace

// ---------------------------------------------------------------- objects

PdfWriter::PdfWriter(std::FILE* file) : file_(file) {
    deflated_ = static_cast<uint8_t*>(std::malloc(kDeflated));
    // With failed_ set, flushContent() drops the content before it would touch the missing buffer.
    if (deflated_ == nullptr) failed_ = true;
    // offsets_ is indexed by object number. Number 0 is the head of the free list in a pdf's
    // table, so real objects start at 1.
    offsets_.push_back(0);
    for (int i = 0; i < 3; ++i) newObject();  // the catalog, the page tree, the resources
    // The comment line of bytes above 127 tells tools that the file is binary. These first bytes
    // also mean that no object starts at offset 0, so finish() can take a 0 as "never written".
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // glyph() uses this context just to get glyph outlines as paths; nothing is painted on it.
    scratchSurface_ = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    scratchCr_ = cairo_create(scratchSurface_);
    if (cairo_status(scratchCr_) != CAIRO_STATUS_SUCCESS) failed_ = true;
}

PdfWriter::~PdfWriter() {
    // A deflate stream is still open here when the last page was never ended. The file itself is
    // not closed, here or in finish().
    if (zipOpen_) deflateEnd(&zip_);
    std::free(deflated_);
    for (Bytes* b : {&scratch_, &path_, &fillPath_, &out_, &dash_}) std::free(b->data);
    for (Clip& c : clipPool_) std::free(c.path.data);
    for (Font* font : fonts_) {
        cairo_scaled_font_destroy(font->unit);
        cairo_font_face_destroy(font->face);
        delete font;
    }
    cairo_destroy(scratchCr_);
    cairo_surface_destroy(scratchSurface_);
}

// Hands out the next object number without writing anything. The offset stays 0 until
// beginObject(), so an object can be referred to before it exists, as a stream's length and the
// resources are.
int PdfWriter::newObject() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size() - 1);
}

// Notes where the object starts and writes its opening line; the caller writes the body and
// endobj. The page's content stream must be closed first, or the object would land in the middle
// of it.
void PdfWriter::beginObject(int object) {
    offsets_[static_cast<size_t>(object)] = offset_;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d 0 obj\n", object);
    write(text, static_cast<size_t>(n));
}

void PdfWriter::write(const char* data, size_t size) {
    // The offset advances even after a failed write. The numbers are then of no use, but ioFailed_
    // makes finish() return false.
    offset_ += size;
    if (ioFailed_ || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) ioFailed_ = true;
}

void PdfWriter::write(const char* text) { write(text, std::strlen(text)); }

// Writes a whole stream object in one go, its length known beforehand. dictionary holds the
// entries before the filter and the length. Neither it nor data may lie in scratch_, which is
// cleared and reused here; tilePattern() and writeFont() move their text out of scratch_ for this
// reason.
void PdfWriter::streamObject(int object, const char* dictionary, const unsigned char* data,
                             size_t size, bool compress) {
    beginObject(object);
    scratch_.clear();
    uLongf packed = 0;
    unsigned char* buffer = nullptr;
    if (compress) {
        // compressBound gives the worst case, so compress2 has room enough; it then sets packed to
        // the real size.
        packed = compressBound(size);
        buffer = static_cast<unsigned char*>(std::malloc(packed));
        if (buffer == nullptr || compress2(buffer, &packed, data, size, kLevel) != Z_OK) {
            std::free(buffer);
            failed_ = true;
            return;
        }
        data = buffer;
        size = packed;
    }
    write("<<");
    write(dictionary);
    if (compress) write(" /Filter /FlateDecode");
    addf(scratch_, " /Length %ld >>\nstream\n", static_cast<long>(size));
    write(scratch_);
    write(reinterpret_cast<const char*>(data), size);
    write("\nendstream\nendobj\n");
    std::free(buffer);
}

// ---------------------------------------------------------------- content

void PdfWriter::content(const char* text) { content(text, std::strlen(text)); }

// All page operators pass through here. A flush at this point leaves the deflate stream open, so
// the operators simply go on in the same object.
void PdfWriter::content(const char* data, size_t size) {
    out_.add(data, size);
    if (out_.size >= kFlushAt) flushContent(false);
}

// Deflates what the content holds into the open stream, opening one when the
// page has none open; last closes it. A page's content is an array of such
// streams: another object (an image, a glyph) is written between two.
void PdfWriter::flushContent(bool last) {
    // Outside a page, or after a failure, there is no stream to write to, and the content is
    // dropped so that it cannot grow or leak into a later page.
    if (!inPage_ || failed_) {
        out_.clear();
        return;
    }
    if (!zipOpen_) {
        // Closing with nothing open and nothing waiting would make an empty object, for instance
        // between two images in a row.
        if (out_.size == 0 && last) return;
        contents_ = newObject();
        // The compressed length is unknown until the stream ends and the file is not rewound, so
        // the dictionary refers to a separate object that is written after the stream.
        length_ = newObject();
        pages_.push_back(-contents_);  // the page's streams, negative, before the page
        beginObject(contents_);
        scratch_.clear();
        addf(scratch_, "<< /Filter /FlateDecode /Length %ld 0 R >>\nstream\n", length_);
        write(scratch_);
        streamStart_ = offset_;
        zip_ = z_stream{};
        if (deflateInit(&zip_, kLevel) != Z_OK) {
            failed_ = true;
            out_.clear();
            return;
        }
        zipOpen_ = true;
    }
    zip_.next_in = reinterpret_cast<Bytef*>(out_.data);
    zip_.avail_in = static_cast<uInt>(out_.size);
    int status = Z_OK;
    // A full output buffer means that deflate may have more to give, so it is called again; when
    // last is set it runs on until Z_STREAM_END. If the buffer was filled exactly and nothing
    // remains, the next call returns Z_BUF_ERROR, which is why that is not a failure below.
    do {
        zip_.next_out = deflated_;
        zip_.avail_out = kDeflated;
        status = deflate(&zip_, last ? Z_FINISH : Z_NO_FLUSH);
        write(reinterpret_cast<const char*>(deflated_), kDeflated - zip_.avail_out);
    } while (status == Z_OK && (zip_.avail_out == 0 || (last && status != Z_STREAM_END)));
    out_.clear();
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) failed_ = true;
    if (!last) return;
    deflateEnd(&zip_);
    zipOpen_ = false;
    // Taken before the newline ahead of endstream, which is not part of the data.
    const uint64_t length = offset_ - streamStart_;
    write("\nendstream\nendobj\n");
    beginObject(length_);
    scratch_.clear();
    addf(scratch_, "%ld\nendobj\n", static_cast<long>(length));
    write(scratch_);
}

// Page points to a thousandth, without trailing zeros.
void PdfWriter::number(Bytes& out, double value) {
    // Room for the longest number and the space after it, which parts it from the next operand or
    // operator. 12.5 is written as "12.5 ".
    if (!out.reserve(32)) return;
    char* p = thousandths(out.data + out.size, value, kLargest);
    *p++ = ' ';
    out.size = static_cast<size_t>(p - out.data);
}

// Ten decimals, no exponent (pdf has none): a cell or a glyph may be far
// smaller than a thousandth of a point.
void PdfWriter::fine(Bytes& out, double value) {
    if (!out.reserve(48)) return;
    if (!std::isfinite(value)) value = 0;
    // to_chars writes every digit in front of the point, so the limit also bounds how much room
    // the text takes: a sign, ten digits, the point and ten decimals.
    value = std::fmax(-kLargest, std::fmin(kLargest, value));
    char* start = out.data + out.size;
    char* p = std::to_chars(start, start + 40, value, std::chars_format::fixed, 10).ptr;
    while (p > start && p[-1] == '0') --p;
    // The zeros are trimmed only as far as the point, which keeps those of a whole number:
    // "100.0000000000" shrinks to "100." and then to "100".
    if (p > start && p[-1] == '.') --p;
    // A tiny negative value rounds to "-0.0000000000" and is trimmed to "-0"; this makes it a
    // plain "0".
    if (p == start + 2 && start[0] == '-' && start[1] == '0') p = start + 1, start[0] = '0';
    *p++ = ' ';
    out.size = static_cast<size_t>(p - out.data);
}

// The order of the operands of cm, Tm and /Matrix: the images of the x and y axes first, then the
// translation.
void PdfWriter::matrix(Bytes& out, const cairo_matrix_t& m) {
    for (double v : {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}) fine(out, v);
}

// The path of cr as path operators, on the page or in user space.
bool PdfWriter::pathOps(Bytes& out, cairo_t* cr, bool onPage) {
    cairo_matrix_t m;
    // cairo hands a path out in user space, so under the identity matrix it comes in page points.
    // The caller's matrix is put back right after the copy.
    if (onPage) {
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
    }
    cairo_path_t* path = cairo_copy_path(cr);
    if (onPage) cairo_set_matrix(cr, &m);
    if (path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0) {
        cairo_path_destroy(path);
        return false;
    }
    // When the path turns out to draw nothing, out is cut back to this size, so callers can append
    // to a buffer that already holds something.
    const size_t before = out.size;
    size_t lastMove = out.size;
    bool movedLast = false, drawn = false, closed = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        switch (head.header.type) {
        case CAIRO_PATH_MOVE_TO:
            // Remembers where this move's text begins, so that it can be cut off again if nothing
            // follows it.
            lastMove = out.size;
            number(out, path->data[i + 1].point.x);
            number(out, path->data[i + 1].point.y);
            out.add("m ");
            break;
        case CAIRO_PATH_LINE_TO:
            number(out, path->data[i + 1].point.x);
            number(out, path->data[i + 1].point.y);
            out.add("l ");
            drawn = true;
            break;
        case CAIRO_PATH_CURVE_TO:
            for (int k = 1; k <= 3; ++k) {
                number(out, path->data[i + k].point.x);
                number(out, path->data[i + k].point.y);
            }
            out.add("c ");
            drawn = true;
            break;
        case CAIRO_PATH_CLOSE_PATH: out.add("h "); break;
        }
        closed = head.header.type == CAIRO_PATH_CLOSE_PATH;
        movedLast = head.header.type == CAIRO_PATH_MOVE_TO;
    }
    cairo_path_destroy(path);
    // A move at the end leads nowhere (cairo leaves one behind glyphs).
    if (movedLast) out.size = lastMove;
    if (!drawn && !closed) {  // a lone point draws nothing
        out.size = before;
        return false;
    }
    return !out.failed;
}

// After Q, or where the state cannot be followed: everything is set again.
void PdfWriter::forgetState() {
    fill_[0] = stroke_[0] = -1;
    width_ = miter_ = -1;
    cap_ = join_ = -1;
    dash_.clear();
    dash_.add('?');
}

void PdfWriter::fillColour(cairo_pattern_t* source) {
    double c[3] = {0, 0, 0}, a = 1;
    cairo_pattern_get_rgba(source, &c[0], &c[1], &c[2], &a);  // black for other sources
    // The colour in force is already this one. All three components are compared, so the -1 that
    // forgetState() puts in the first is enough to force a write.
    if (std::memcmp(c, fill_, sizeof c) == 0) return;
    scratch_.clear();
    for (double v : c) number(scratch_, v);
    scratch_.add("rg\n");
    content(scratch_);
    std::memcpy(fill_, c, sizeof c);
}

// Writes the stroke settings that differ from those in force. scale turns user lengths into the
// space the path is written in: a width of 2 under a scale of 0.5 becomes "1 w". It overwrites
// scratch_ and path_, so callers keep the path to be stroked in fillPath_.
void PdfWriter::strokeState(cairo_t* cr, double scale) {
    scratch_.clear();
    double c[3] = {0, 0, 0}, a = 1;
    cairo_pattern_get_rgba(cairo_get_source(cr), &c[0], &c[1], &c[2], &a);
    if (std::memcmp(c, stroke_, sizeof c) != 0) {
        for (double v : c) number(scratch_, v);
        scratch_.add("RG\n");
        std::memcpy(stroke_, c, sizeof c);
    }
    const double width = cairo_get_line_width(cr) * scale;
    if (width != width_) {
        fine(scratch_, width);
        scratch_.add("w\n");
        width_ = width;
    }
    const int cap = cairo_get_line_cap(cr), join = cairo_get_line_join(cr);
    if (cap != cap_) addf(scratch_, "%ld J\n", cap_ = cap);  // cairo's numbers are pdf's
    if (join != join_) addf(scratch_, "%ld j\n", join_ = join);
    if (cairo_get_miter_limit(cr) != miter_) {
        miter_ = cairo_get_miter_limit(cr);
        // A pdf miter limit is at least 1. miter_ keeps cairo's own value, so that the comparison
        // above works for smaller ones too.
        fine(scratch_, std::fmax(1, miter_));
        scratch_.add("M\n");
    }
    // The dash pattern is compared as finished text, which covers the lengths, the offset and the
    // scale at once. No dashes, or more than 64 of them, give an empty array and so a solid line.
    path_.clear();
    path_.add('[');
    const int dashes = cairo_get_dash_count(cr);
    double offset = 0;
    if (dashes > 0 && dashes <= 64) {
        double lengths[64];
        cairo_get_dash(cr, lengths, &offset);
        for (int i = 0; i < dashes; ++i) fine(path_, lengths[i] * scale);
    }
    path_.add("] ");
    fine(path_, offset * scale);
    path_.add("d\n");
    if (path_.size != dash_.size || std::memcmp(path_.data, dash_.data, path_.size) != 0) {
        scratch_.add(path_.data, path_.size);
        dash_.clear();
        dash_.add(path_.data, path_.size);
    }
    content(scratch_);
}

// Brings the pdf's clips in line with clips_, each clip being one q level. Levels can only be
// undone from the top, so those above the common start are closed and the wanted ones opened: with
// A, B, C open and A, D wanted, two Q go out and then q with D's path. It runs just before
// painting, so clips that nothing is drawn in cost nothing.
void PdfWriter::openClips() {
    int common = 0;
    // Serials are compared rather than slots, because a slot may have been given to another clip
    // since it was opened.
    while (common < open_.count && common < clips_.count &&
           open_.serials[common] == clips_.serials[common])
        ++common;
    // Q brings back the state from before its q, which is not recorded. Opening a level changes
    // nothing in the colours or the pen, so that case needs no reset.
    if (open_.count > common) forgetState();
    for (; open_.count > common; --open_.count) content("Q\n");
    while (open_.count < clips_.count) {
        const Clip& c = clipPool_[clips_.slots[open_.count]];
        content("q ");
        content(c.path);
        open_.slots[open_.count] = clips_.slots[open_.count];
        open_.serials[open_.count] = clips_.serials[open_.count];
        ++open_.count;
    }
}

// ---------------------------------------------------------------- pages

void PdfWriter::beginPage(double width, double height) {
    if (inPage_) endPage();
    inPage_ = true;
    pageW_ = width;
    pageH_ = height;
    // Clips and saves do not carry over to a new page. The content starts without any open q
    // level, so open_ must be empty as well.
    clips_.count = open_.count = 0;
    saves_ = lostSaves_ = 0;
    pending_ = false;
    forgetState();
    // Page points with y growing downward, as cairo's page.
    scratch_.clear();
    // For a page 800 high this maps y to 800 - y: the top edge, 0 for cairo, lands at 800, where a
    // pdf has its top.
    scratch_.add("1 0 0 -1 0 ");
    fine(scratch_, height);
    scratch_.add("cm\n");
    content(scratch_);
}

void PdfWriter::endPage() {
    if (!inPage_) return;
    flushPendingFill();
    // Each q needs its Q before the content ends. This must come before flushContent(true), which
    // closes the page's last stream.
    for (; open_.count > 0; --open_.count) content("Q\n");
    flushContent(true);
    inPage_ = false;
    const int page = newObject();
    beginObject(page);
    scratch_.clear();
    // All pages share the one resources object. It is written in finish(), once the fonts, images
    // and patterns are known, and referred to here by its number.
    scratch_.add("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 ");
    fine(scratch_, pageW_);
    fine(scratch_, pageH_);
    scratch_.add("] /Resources 3 0 R /Contents [");
    write(scratch_);
    // The page's streams are the negative entries at the end of pages_.
    size_t first = pages_.size();
    while (first > 0 && pages_[first - 1] < 0) --first;
    // The order of the array is the order in which the streams are read, as one content; a q, or
    // even a text object, may begin in one and end in the next.
    for (size_t i = first; i < pages_.size(); ++i) {
        scratch_.clear();
        addf(scratch_, "%ld 0 R ", -pages_[i]);
        write(scratch_);
    }
    write("] >>\nendobj\n");
    // The streams' entries give way to the page's own positive number, so between pages pages_
    // holds finished pages alone, as finish() needs for /Kids and /Count.
    pages_.resize(first);
    pages_.push_back(page);
}

// Ends the open page, then writes what had to wait for all pages: fonts, resources, page tree,
// catalog, and last the table of offsets. Returns false when anything went wrong since the
// constructor, a failed write, a buffer out of memory or a lost clip included.
bool PdfWriter::finish() {
    if (inPage_) endPage();
    // A font gains glyphs until the last page is done, so its widths and its map to text are
    // complete only now. This also has to come before the table, because it makes new objects.
    for (Font* font : fonts_) writeFont(*font);
    beginObject(kResources);
    write("<< /ProcSet [/PDF /Text /ImageC /ImageB]");
    auto names = [&](const char* kind, char prefix, const std::vector<int>& objects) {
        // A kind without objects is left out of the resources altogether.
        if (objects.empty()) return;
        write(kind);
        write(" <<");
        for (int object : objects) {
            scratch_.clear();
            addf(scratch_, " /%c%ld %ld 0 R", prefix, object, object);
            write(scratch_);
        }
        write(" >>");
    };
    std::vector<int> fonts;
    for (Font* font : fonts_) fonts.push_back(font->object);
    names(" /Font", 'F', fonts);
    names(" /XObject", 'I', images_);
    names(" /Pattern", 'P', patterns_);
    write(" >>\nendobj\n");
    beginObject(kPages);
    write("<< /Type /Pages /Kids [");
    for (int page : pages_) {
        scratch_.clear();
        addf(scratch_, "%ld 0 R ", page);
        write(scratch_);
    }
    scratch_.clear();
    addf(scratch_, "] /Count %ld >>\nendobj\n", static_cast<long>(pages_.size()));
    write(scratch_);
    beginObject(kCatalog);
    write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    // The position of the table, which readers look up from the end of the file through startxref.
    const uint64_t xref = offset_;
    scratch_.clear();
    addf(scratch_, "xref\n0 %ld\n0000000000 65535 f \n", static_cast<long>(offsets_.size()));
    write(scratch_);
    bool complete = true;
    for (size_t i = 1; i < offsets_.size(); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets_[i]));
        // Entries are exactly 20 bytes long, the space before the newline included, since readers
        // compute where an entry is from its number.
        write(entry, 20);
        // An object that was numbered but never begun leaves a dangling reference.
        if (offsets_[i] == 0) complete = false;
    }
    scratch_.clear();
    addf(scratch_, "trailer\n<< /Size %ld /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n",
         static_cast<long>(offsets_.size()), static_cast<long>(xref));
    write(scratch_);
    if (std::fflush(file_) != 0) ioFailed_ = true;
    bool memory = true;
    for (Bytes* b : {&scratch_, &path_, &fillPath_, &out_, &dash_}) memory = memory && !b->failed;
    for (Clip& c : clipPool_) memory = memory && !c.path.failed;
    return complete && memory && !failed_ && !ioFailed_ && !clipOverflow_;
}

// ---------------------------------------------------------------- painting

void PdfWriter::fill(cairo_t* cr) {
    // An earlier fill must go out before this one reuses its buffer and changes the colour.
    flushPendingFill();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    path_.clear();
    // An empty path ends the call before any clip or colour is written.
    if (!pathOps(path_, cr, true)) return;
    const bool windingRule = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_WINDING;
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_pattern_get_type(source) == CAIRO_PATTERN_TYPE_SURFACE) {
        fillWithImage(source, m, windingRule);
        return;
    }
    // Clips and colour go out now and the path later: a pdf allows no other operators between a
    // path and the operator that paints it.
    openClips();
    fillColour(source);
    // Held back: the stroke of its edge may join it in one operator.
    Bytes swap = fillPath_;
    // The buffers change places, so the path is kept without copying and path_ is free for the
    // next call, which strokeState() relies on.
    fillPath_ = path_;
    path_ = swap;
    pending_ = true;
    pendingWinding_ = windingRule;
}

// Writes the held fill on its own. Methods that paint, clip, save or end the page call this first,
// which keeps the drawing order and means that a pending fill still has its clips open.
void PdfWriter::flushPendingFill() {
    if (!pending_) return;
    pending_ = false;
    content(fillPath_);
    content(pendingWinding_ ? "f\n" : "f*\n");
}

void PdfWriter::stroke(cairo_t* cr) {
    flushPendingFill();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = 1;
    const bool round = keepsCircles(m, &scale);
    // A matrix that flattens everything or a pen without width leaves nothing to stroke.
    if (!(scale > 0) || !std::isfinite(scale) || !(cairo_get_line_width(cr) > 0)) return;
    fillPath_.clear();
    // A pen that the page stretches unevenly is drawn in user space under
    // the page's matrix, so the pdf stretches it the same way.
    if (!pathOps(fillPath_, cr, round)) return;
    openClips();
    if (round) {
        // On this branch the path is already in page points, so the pen's width and dashes are
        // scaled by hand.
        strokeState(cr, scale);
        content(fillPath_);
        content("S\n");
        return;
    }
    scratch_.clear();
    scratch_.add("q ");
    matrix(scratch_, m);
    scratch_.add("cm\n");
    content(scratch_);
    // The pen is set under the new matrix, where the same numbers mean other widths, so nothing
    // known from outside may be reused; after Q the reverse holds.
    forgetState();
    strokeState(cr, 1);
    content(fillPath_);
    content("S Q\n");
    forgetState();
}

// Strokes the path that fill() has just been given. It takes the held path and not the one in cr,
// so the two must be the same; clips need no check, as a change of clip would have flushed the
// fill. Without a held fill, or with a pen that the page stretches unevenly, stroke() does the
// work.
void PdfWriter::strokeFilledPath(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = 1;
    if (!pending_ || !keepsCircles(m, &scale) || !(cairo_get_line_width(cr) > 0)) return stroke(cr);
    pending_ = false;
    strokeState(cr, scale);
    content(fillPath_);
    // Fills and then strokes, so the path is written once instead of twice.
    content(pendingWinding_ ? "B\n" : "B*\n");
}

void PdfWriter::paint(cairo_t* cr) {
    flushPendingFill();
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID) return;
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // cairo gives the extents in user space. The matrix may mirror an axis, so the smaller
    // coordinates are picked as the corner below and the differences made positive.
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    openClips();
    fillColour(source);
    path_.clear();
    number(path_, std::fmin(x0, x1));
    number(path_, std::fmin(y0, y1));
    number(path_, std::fabs(x1 - x0));
    number(path_, std::fabs(y1 - y0));
    path_.add("re f\n");
    content(path_);
}

// ---------------------------------------------------------------- clipping

void PdfWriter::clip(cairo_t* cr) {
    flushPendingFill();
    if (clips_.count >= kMaxClips) {
        clipOverflow_ = true;
        return;
    }
    // A free place: one that neither the clip nor a saved clip holds.
    int slot = -1;
    // Open clips are not asked about: a slot may be reused while the pdf still has its old clip
    // open, since the new serial then makes openClips() close that level.
    for (int s = 0; s < static_cast<int>(std::size(clipPool_)) && slot < 0; ++s) {
        bool used = false;
        auto holds = [&](const ClipList& list) {
            for (int i = 0; i < list.count && !used; ++i)
                used = list.slots[i] == s && list.serials[i] == clipPool_[s].serial;
        };
        holds(clips_);
        for (int k = 0; k < saves_ && !used; ++k) holds(saved_[k]);
        if (!used) slot = s;
    }
    if (slot < 0) {
        clipOverflow_ = true;
        return;
    }
    Clip& c = clipPool_[slot];
    // The serial is new for each clip, on later pages too, so equal serials mean the same path and
    // rule.
    c.serial = nextSerial_++;
    c.path.clear();
    // An empty clip path hides everything, as an empty path clips it in cairo.
    if (!pathOps(c.path, cr, true)) c.path.add("0 0 0 0 re ");
    // W makes the path a clip and n ends it without painting. The path is in page points, so later
    // changes of cr's matrix do not move it.
    c.path.add(cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_WINDING ? "W n\n" : "W* n\n");
    clips_.slots[clips_.count] = slot;
    clips_.serials[clips_.count++] = c.serial;
}

void PdfWriter::resetClip() {
    flushPendingFill();
    // The q levels stay open in the pdf; openClips() closes them if the next painting call needs
    // it.
    clips_.count = 0;
}

void PdfWriter::save() {
    flushPendingFill();
    // Saves beyond the limit are just counted. restore() takes these off first, so the outer
    // restores still meet their own saves.
    if (saves_ < kMaxSaves)
        saved_[saves_++] = clips_;
    else
        ++lostSaves_;
}

void PdfWriter::restore() {
    flushPendingFill();
    if (lostSaves_ > 0)
        --lostSaves_;
    else if (saves_ > 0)
        clips_ = saved_[--saves_];
}

// ---------------------------------------------------------------- images

// An image XObject of the surface's pixels, with a soft mask when some are
// not opaque; 0 when it cannot be made.
int PdfWriter::imageObject(cairo_surface_t* image, bool smooth) {
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    if ((format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) || w <= 0 || h <= 0)
        return 0;
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    if (data == nullptr) return 0;
    flushPendingFill();
    // The image becomes an object of its own, so the page's stream has to end here; the next
    // content opens another.
    flushContent(true);
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto* rgb = static_cast<unsigned char*>(std::malloc(pixels * 3));
    auto* alpha = static_cast<unsigned char*>(std::malloc(pixels));
    if (rgb == nullptr || alpha == nullptr) {
        std::free(rgb);
        std::free(alpha);
        failed_ = true;
        return 0;
    }
    bool opaque = true;
    for (int y = 0; y < h; ++y) {
        // Rows are found by the stride, which may be larger than the width times four.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            const size_t i = static_cast<size_t>(y) * w + x;
            unsigned a = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
            unsigned r = p >> 16 & 255, g = p >> 8 & 255, b = p & 255;
            if (a != 255) {  // cairo's colours are premultiplied
                opaque = false;
                if (a != 0) {
                    // A pdf applies the mask itself, so the colour is divided by alpha again: 64
                    // at alpha 128 becomes 127. At alpha 0 the colour is unseen, and dividing
                    // would fail.
                    r = r * 255 / a;
                    g = g * 255 / a;
                    b = b * 255 / a;
                }
            }
            rgb[3 * i] = static_cast<unsigned char>(r);
            rgb[3 * i + 1] = static_cast<unsigned char>(g);
            rgb[3 * i + 2] = static_cast<unsigned char>(b);
            alpha[i] = static_cast<unsigned char>(a);
        }
    }
    char dictionary[200];
    const char* interpolate = smooth ? " /Interpolate true" : "";
    int mask = 0;
    // The mask is written first, so that the image can name it. An opaque image goes without one.
    if (!opaque) {
        mask = newObject();
        std::snprintf(dictionary, sizeof dictionary,
                      " /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
                      "/DeviceGray /BitsPerComponent 8%s",
                      w, h, interpolate);
        streamObject(mask, dictionary, alpha, pixels, true);
    }
    const int object = newObject();
    int n = std::snprintf(dictionary, sizeof dictionary,
                          " /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
                          "/DeviceRGB /BitsPerComponent 8%s",
                          w, h, interpolate);
    if (mask != 0)
        std::snprintf(dictionary + n, sizeof dictionary - static_cast<size_t>(n), " /SMask %d 0 R",
                      mask);
    streamObject(object, dictionary, rgb, pixels * 3, true);
    std::free(rgb);
    std::free(alpha);
    images_.push_back(object);
    return object;
}

// Makes a tiling pattern of the image, one cell per copy, and returns its object number, or 0 when
// there is no usable image. Patterns of up to 16 by 16 pixels are remembered, as a hatch is often
// used many times at the same place and scale.
int PdfWriter::tilePattern(cairo_surface_t* image, const cairo_matrix_t& toPage) {
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    // Pattern space goes to the page's own space, whose y grows upward.
    cairo_matrix_t flip, m;
    // A pattern's matrix leads to the page's initial space and not to the one that beginPage() set
    // up, so the flip has to be part of it.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, pageH_);
    cairo_matrix_multiply(&m, &toPage, &flip);
    const double values[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const bool small = w > 0 && h > 0 && w <= 16 && h <= 16 &&
                       (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24);
    uint32_t pixels[16 * 16] = {};
    if (small) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        if (data == nullptr) return 0;
        // Rows are stored 16 apart whatever the width, and the rest stays zero, so the whole array
        // can be compared at once.
        for (int y = 0; y < h; ++y) std::memcpy(pixels + y * 16, data + y * stride, w * 4);
        for (const Tile& tile : tiles_)
            if (tile.object > 0 && tile.width == w && tile.height == h &&
                std::memcmp(tile.matrix, values, sizeof values) == 0 &&
                std::memcmp(tile.pixels, pixels, sizeof pixels) == 0)
                return tile.object;
    }
    const int picture = imageObject(image, false);
    if (picture == 0) return 0;
    const int object = newObject();
    scratch_.clear();
    addf(scratch_, " /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 %ld %ld]",
         w, h);
    addf(scratch_, " /XStep %ld /YStep %ld /Matrix [", w, h);
    matrix(scratch_, m);
    addf(scratch_, "] /Resources << /XObject << /I%ld %ld 0 R >> >>", picture, picture);
    // The text takes scratch_'s buffer along and scratch_ starts afresh, because streamObject()
    // clears it while still needing the dictionary. The buffer is freed below.
    Bytes dictionary = scratch_;
    scratch_ = Bytes{};
    // streamObject() reads the dictionary as a C string.
    dictionary.add('\0');
    char body[96];
    // A pdf image fills the unit square with its top row at y = 1. This matrix sends 1 to -h + h =
    // 0, so the top row lies at 0, as in cairo's image space.
    const int n =
        std::snprintf(body, sizeof body, "q %d 0 0 %d 0 %d cm /I%d Do Q", w, -h, h, picture);
    if (!dictionary.failed)
        streamObject(object, dictionary.data, reinterpret_cast<unsigned char*>(body),
                     static_cast<size_t>(n), false);
    else
        failed_ = true;
    std::free(dictionary.data);
    patterns_.push_back(object);
    if (small) {
        // The table is a ring: when it is full the oldest entry is overwritten. Its pattern stays
        // in the file and would merely be written again.
        Tile& tile = tiles_[nextTile_];
        nextTile_ = (nextTile_ + 1) % kTiles;
        tile.object = object;
        tile.width = w;
        tile.height = h;
        std::memcpy(tile.matrix, values, sizeof values);
        std::memcpy(tile.pixels, pixels, sizeof pixels);
    }
    return object;
}

void PdfWriter::fillWithImage(cairo_pattern_t* source, const cairo_matrix_t& ctm,
                              bool windingRule) {
    cairo_surface_t* image = nullptr;
    cairo_matrix_t toPage;
    if (cairo_pattern_get_surface(source, &image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        !imageToPage(source, ctm, &toPage))
        return;
    const cairo_filter_t filter = cairo_pattern_get_filter(source);
    // These filters keep hard pixel edges; with the others the image asks the reader to
    // interpolate.
    const bool nearest = filter == CAIRO_FILTER_NEAREST || filter == CAIRO_FILTER_FAST;
    // path_ holds the area; writing the image may use the scratch buffers.
    Bytes area = fillPath_;
    fillPath_ = path_;
    path_ = area;
    if (cairo_pattern_get_extend(source) == CAIRO_EXTEND_REPEAT) {
        const int pattern = tilePattern(image, toPage);
        if (pattern == 0) return;
        // Only after the image is written, so that a failure leaves no clips or half an operation
        // in the content.
        openClips();
        scratch_.clear();
        addf(scratch_, "/Pattern cs /P%ld scn\n", pattern);
        content(scratch_);
        content(fillPath_);
        content(windingRule ? "f\n" : "f*\n");
        // The fill colour is now a pattern, which fill_ cannot express, so the next plain fill has
        // to write its colour.
        forgetState();
        return;
    }
    // The image where the area is; beyond its edges nothing is drawn.
    const int picture = imageObject(image, !nearest);
    if (picture == 0) return;
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    cairo_matrix_t unit, m;
    // From the unit square to image pixels, upside down as in tilePattern(), and then on to the
    // page. The area's path serves as a clip inside its own q and Q.
    cairo_matrix_init(&unit, w, 0, 0, -h, 0, h);
    cairo_matrix_multiply(&m, &unit, &toPage);
    openClips();
    content("q ");
    content(fillPath_);
    content(windingRule ? "W n\n" : "W* n\n");
    scratch_.clear();
    matrix(scratch_, m);
    addf(scratch_, "cm /I%ld Do Q\n", picture);
    content(scratch_);
    forgetState();
}

// ---------------------------------------------------------------- text

PdfWriter::Font* PdfWriter::fontFor(cairo_font_face_t* face) {
    // Codes are one byte, so a font takes 256 glyphs and a face with more gets several fonts. The
    // newest is tried first, as it is the one with room.
    for (size_t i = fonts_.size(); i-- > 0;)
        if (fonts_[i]->face == face && fonts_[i]->glyphs < 256) return fonts_[i];
    Font* font = new (std::nothrow) Font;
    if (font == nullptr) return nullptr;
    font->unit = unitScaledFont(face);
    if (cairo_scaled_font_status(font->unit) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font->unit);
        delete font;
        return nullptr;
    }
    // The reference keeps the face alive, so its address, which the search compares, cannot come
    // to stand for another face.
    font->face = cairo_font_face_reference(face);
    font->object = newObject();
    fonts_.push_back(font);
    return font;
}

// Finds or makes the glyph and gives the font's place in fonts_ and the code within it. A new
// glyph is written to the file at once, which ends the page's current stream, even in the middle
// of a text. A glyph met again keeps the text it was first seen with.
bool PdfWriter::glyph(cairo_font_face_t* face, unsigned long index, const char* text, int bytes,
                      int* fontIndex, int* code) {
    // The glyphs already made, by face and index.
    size_t faceNumber = 0;
    while (faceNumber < faces_.size() && faces_[faceNumber] != face) ++faceNumber;
    if (faceNumber == faces_.size()) faces_.push_back(face);
    // Face number in the upper half, glyph index in the lower. The value found is packed likewise,
    // with the code in the low eight bits: font 2, code 65 is 577.
    const uint64_t key = static_cast<uint64_t>(faceNumber) << 32 | (index & 0xFFFFFFFFu);
    const auto known = glyphs_.find(key);
    if (known != glyphs_.end()) {
        *fontIndex = known->second >> 8;
        *code = known->second & 255;
        return true;
    }
    Font* font = fontFor(face);
    if (font == nullptr) return false;
    const int k = font->glyphs++;
    font->index[k] = index;
    decode(text, bytes, font->unicode[k]);
    cairo_glyph_t g = {index, 0, 0};
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font->unit, &g, 1, &extents);
    font->width[k] = extents.x_advance;
    // Left, bottom, right and top with y upward, while cairo measures downward: a y_bearing of
    // -700 and a height of 710 give a bottom of -10 and a top of 700.
    const double box[4] = {extents.x_bearing, -(extents.y_bearing + extents.height),
                           extents.x_bearing + extents.width, -extents.y_bearing};
    if (font->glyphs == 1) {
        // Readers take a line's height from the box: the face's, not the glyphs'.
        cairo_font_extents_t face;
        cairo_scaled_font_extents(font->unit, &face);
        const double whole[4] = {0, -face.descent, face.max_x_advance, face.ascent};
        std::memcpy(font->box, whole, sizeof whole);
    }
    for (int i = 0; i < 2; ++i) font->box[i] = std::fmin(font->box[i], box[i]);
    for (int i = 2; i < 4; ++i) font->box[i] = std::fmax(font->box[i], box[i]);

    // The glyph's procedure: its outline, up the page, 1000 units to the em.
    flushPendingFill();
    flushContent(true);
    cairo_set_scaled_font(scratchCr_, font->unit);
    cairo_new_path(scratchCr_);
    cairo_matrix_t flip;
    // Drawn through a mirrored matrix the outline comes out with y upward; the identity set
    // afterwards makes pathOps() read it just as it was stored.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, 0);
    cairo_set_matrix(scratchCr_, &flip);
    cairo_glyph_path(scratchCr_, &g, 1);
    cairo_identity_matrix(scratchCr_);
    path_.clear();
    number(path_, extents.x_advance);
    // d0, not d1: the procedure sets no colour, so the text's fill colour
    // paints it, and readers draw it as the outline it is rather than from a
    // cache of glyph bitmaps at rounded places.
    path_.add("0 d0\n");
    // A glyph without an outline, such as a space, consists of its width alone.
    if (pathOps(path_, scratchCr_, false)) path_.add("f\n");
    cairo_new_path(scratchCr_);
    font->procedure[k] = newObject();
    streamObject(font->procedure[k], "", reinterpret_cast<unsigned char*>(path_.data), path_.size,
                 false);
    for (size_t f = 0; f < fonts_.size(); ++f)
        if (fonts_[f] == font) *fontIndex = static_cast<int>(f);
    *code = k;
    glyphs_[key] = *fontIndex << 8 | k;
    return true;
}

// Lets cairo turn the text into glyphs and places each by its own matrix, so positions do not
// depend on the reader's idea of the widths. Nothing is drawn without a solid colour and a current
// point.
void PdfWriter::showText(cairo_t* cr, const char* utf8) {
    flushPendingFill();
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    cairo_pattern_t* source = cairo_get_source(cr);
    if (cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS ||
        cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SOLID || !cairo_has_current_point(cr))
        return;
    double x = 0, y = 0;
    cairo_get_current_point(cr, &x, &y);
    cairo_glyph_t* glyphs = nullptr;
    cairo_text_cluster_t* clusters = nullptr;
    int count = 0, clusterCount = 0;
    cairo_text_cluster_flags_t flags{};
    if (cairo_scaled_font_text_to_glyphs(scaled, x, y, utf8, -1, &glyphs, &count, &clusters,
                                         &clusterCount, &flags) != CAIRO_STATUS_SUCCESS) {
        cairo_glyph_free(glyphs);
        cairo_text_cluster_free(clusters);
        return;
    }
    cairo_font_face_t* face = cairo_scaled_font_get_font_face(scaled);
    cairo_matrix_t scale;
    cairo_scaled_font_get_scale_matrix(scaled, &scale);
    // The text of each glyph: its cluster's bytes for the cluster's first glyph.
    const bool backward = (flags & CAIRO_TEXT_CLUSTER_FLAG_BACKWARD) != 0;
    const char* text = utf8;
    // Clusters follow the text. In backward text their glyphs are stored from the end, so next
    // starts at the last glyph and moves down.
    int next = backward ? count - 1 : 0;
    bool started = false;
    int lastFont = -1;
    for (int c = 0; c < clusterCount; ++c) {
        for (int k = 0; k < clusters[c].num_glyphs; ++k) {
            const int i = backward ? next - k : next + k;
            if (i < 0 || i >= count) continue;
            int font = -1, code = 0;
            // The first glyph of a cluster carries its whole text, so a ligature of f and i is
            // found as two letters; the others get none and are not mapped.
            if (!glyph(face, glyphs[i].index, text, k == 0 ? clusters[c].num_bytes : 0, &font,
                       &code))
                continue;
            // BT waits for the first usable glyph, so a text without any writes nothing. Clips
            // must be settled before it, since q and Q are not allowed inside a text object.
            if (!started) {
                openClips();
                fillColour(source);
                content("BT\n");
                started = true;
            }
            scratch_.clear();
            if (font != lastFont) {
                addf(scratch_, "/F%ld 1 Tf\n", fonts_[static_cast<size_t>(font)]->object);
                lastFont = font;
            }
            double px = glyphs[i].x, py = glyphs[i].y;
            cairo_user_to_device(cr, &px, &py);
            // scale already holds the font size and cr's matrix, so the size given to Tf is 1.
            // Glyphs have y upward and the page downward, hence the negated second axis: upright
            // 12 point text gives "12 0 0 -12".
            for (double v : {scale.xx, scale.yx, -scale.xy, -scale.yy}) fine(scratch_, v);
            number(scratch_, px);
            number(scratch_, py);
            static const char kHex[] = "0123456789ABCDEF";
            const char hex[] = {'T', 'm', ' ', '<', kHex[code >> 4], kHex[code & 15],
                                '>', 'T', 'j', '\n'};
            scratch_.add(hex, sizeof hex);
            content(scratch_);
        }
        next += backward ? -clusters[c].num_glyphs : clusters[c].num_glyphs;
        text += clusters[c].num_bytes;
    }
    if (started) content("ET\n");
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
}

void PdfWriter::writeFont(Font& font) {
    // The map from codes to text, which searching and copying read.
    scratch_.clear();
    scratch_.add(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n");
    int mapped = 0;
    // Counts the glyphs with text first, since a block has to state its length before its entries.
    for (int k = 0; k < font.glyphs; ++k) mapped += font.unicode[k][0] != 0;
    for (int k = 0, inBlock = 0; k < font.glyphs; ++k) {
        if (font.unicode[k][0] == 0) continue;
        // A block takes at most 100 entries. With 130 left this writes 100, and the next block
        // starts with the remaining 30.
        if (inBlock == 0) addf(scratch_, "%ld beginbfchar\n", mapped > 100 ? 100 : mapped);
        static const char kHex[] = "0123456789ABCDEF";
        const char code[] = {'<', kHex[k >> 4], kHex[k & 15], '>', ' ', '<'};
        scratch_.add(code, sizeof code);
        for (uint32_t c : font.unicode[k])
            if (c != 0) utf16(scratch_, c);
        scratch_.add(">\n");
        --mapped;
        if (++inBlock == 100 || mapped == 0) {
            scratch_.add("endbfchar\n");
            inBlock = 0;
        }
    }
    scratch_.add("endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const int unicode = newObject();
    // Moved out of scratch_, which streamObject() clears, and freed after the write.
    Bytes map = scratch_;
    scratch_ = Bytes{};
    streamObject(unicode, "", reinterpret_cast<unsigned char*>(map.data), map.size, true);
    std::free(map.data);

    beginObject(font.object);
    Bytes& d = scratch_;
    d.clear();
    d.add("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [");
    // Rounded outward, so that the box still encloses the glyphs.
    for (int i = 0; i < 4; ++i) number(d, i < 2 ? std::floor(font.box[i]) : std::ceil(font.box[i]));
    d.add("] /Resources << >> /CharProcs <<");
    // Glyph names are g and the code. /Differences lists them from code 0 on, so code, procedure
    // and width share one index. glyph() adds a glyph to each font it asks for, so the last code
    // is at least 0.
    for (int k = 0; k < font.glyphs; ++k) addf(d, " /g%ld %ld 0 R", k, font.procedure[k]);
    d.add(" >> /Encoding << /Type /Encoding /Differences [0");
    for (int k = 0; k < font.glyphs; ++k) addf(d, " /g%ld", k);
    addf(d, "] >> /FirstChar 0 /LastChar %ld /Widths [", font.glyphs - 1);
    for (int k = 0; k < font.glyphs; ++k) number(d, font.width[k]);
    addf(d, "] /ToUnicode %ld 0 R >>\nendobj\n", unicode);
    write(d);
}

}  // namespace zlunx2

// Text of the picture devices: runs gathered until the final piece, then laid
// out along the base vector with the alignment, each run in its own font,
// height, colour, decoration, script and shadow.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "charsets.h"
#include "fonts.h"
#include "picture.h"

namespace zlunx2 {

namespace {

void setSource(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Decoration bits: underline, a second underline below it, a line through,
// and glyphs drawn as outlines.
constexpr int16_t kUnderline = 1, kDoubleUnderline = 2, kStrikeOut = 4, kOutline = 8;

// Glyph sizes on the page, in device units, that the font engine is asked to
// make: nothing of a glyph shows beyond them, and cairo 1.16 loses the memory
// of a scaled font that the engine refuses.
constexpr double kSmallestGlyph = 1e-3, kLargestGlyph = 1e4;

}  // namespace

void PictureDevice::TextColour(const DriverColour* colour) {
    if (colour != nullptr) textColour_ = rgbOf(colour);
}

void PictureDevice::CharacterHeight(const double* height) {
    if (height != nullptr && std::isfinite(*height) && *height >= 0) charHeight_ = *height;
}

void PictureDevice::CharacterOrientation(const DriverPoint* vectors) {
    if (vectors == nullptr) return;
    const Vec up{vectors[0].x, vectors[0].y}, base{vectors[1].x, vectors[1].y};
    const double lu = std::hypot(up.x, up.y), lb = std::hypot(base.x, base.y);
    if (!std::isfinite(lu) || !std::isfinite(lb) || lu == 0 || lb == 0) return;
    // Only the directions count: the lengths would stretch the glyphs by the
    // picture's shape.
    const Vec u{up.x / lu, up.y / lu}, b{base.x / lb, base.y / lb};
    if (std::fabs(u.x * b.y - u.y * b.x) < 1e-6) return;  // parallel: no plane
    up_ = u;
    base_ = b;
}

void PictureDevice::TextAlignment(const DriverIndexCell* alignment, const DriverPoint*) {
    if (alignment == nullptr) return;
    alignH_ = alignment->nValue;
    alignV_ = alignment->nSecond;
}

void PictureDevice::TextFontName(const DriverFontName* font) {
    if (font == nullptr) return;
    font_ = *font;
    if (font_.nLength < 0) font_.nLength = 0;
    if (font_.nLength > CGI_FONT_NAME_MAX) font_.nLength = CGI_FONT_NAME_MAX;
}

void PictureDevice::TextDecoration(int16_t decoration, const DriverColour* colour) {
    decoration_ = decoration;
    decorationColour_ = colour != nullptr ? rgbOf(colour) : textColour_;
}

void PictureDevice::TextScript(int16_t script) { script_ = script; }

void PictureDevice::TextShadow(int16_t on, const DriverColour* colour, const DriverPoint* offset) {
    shadowOn_ = on != 0;
    if (colour != nullptr) shadowColour_ = rgbOf(colour);
    if (offset != nullptr && std::isfinite(offset->x) && std::isfinite(offset->y))
        shadowOffset_ = {offset->x, offset->y};
}

void PictureDevice::Text(const DriverPoint* origin, int16_t final, const char* text) {
    if (textOpen_) layoutText();  // a text left open ends where the next begins
    addRun(text, true, origin);
    if (final != 0) layoutText();
}

void PictureDevice::AppendText(int16_t final, const char* text) {
    addRun(text, false, nullptr);
    if (final != 0) layoutText();
}

void PictureDevice::addRun(const char* text, bool withOrigin, const DriverPoint* origin) {
    if (!textOpen_) {
        textOpen_ = true;
        textOrigin_ = textNext_;
    }
    if (withOrigin && origin != nullptr && std::isfinite(origin->x) && std::isfinite(origin->y))
        textOrigin_ = point(*origin);
    if (text == nullptr || fonts_ == nullptr || runCount_ == kMaxRuns) return;
    const size_t bytes = strnlen(text, kMaxTextBytes);
    if (bytes == 0) return;
    // Each run is kept NUL-terminated; a byte takes at most three in UTF-8.
    const size_t need = textSize_ + 3 * bytes + 1;
    if (need > textCapacity_) {
        size_t capacity = textCapacity_ != 0 ? textCapacity_ : 256;
        while (capacity < need) capacity *= 2;
        if (capacity > 4 * kMaxTextBytes) return;  // the text is long enough
        char* grown = static_cast<char*>(std::realloc(textBytes_, capacity));
        if (grown == nullptr) return;
        textBytes_ = grown;
        textCapacity_ = capacity;
    }
    const int slot =
        fonts_->find(std::string_view(font_.szName, static_cast<size_t>(font_.nLength)));
    if (slot < 0) return;
    TextRun& run = runs_[runCount_];
    run = TextRun{};
    run.offset = textSize_;
    run.length = decodeText(fonts_->charset(slot), reinterpret_cast<const uint8_t*>(text), bytes,
                            textBytes_ + textSize_, textCapacity_ - textSize_ - 1);
    if (run.length == 0) return;
    textBytes_[textSize_ + run.length] = '\0';
    run.face = cairo_font_face_reference(fonts_->face(slot));
    run.capRatio = fonts_->capRatio(slot);
    run.colour = textColour_;
    run.height = charHeight_;
    run.decoration = decoration_;
    run.decorationColour = decorationColour_;
    run.script = script_;
    run.shadow = shadowOn_;
    run.shadowColour = shadowColour_;
    run.shadowOffset = shadowOffset_;
    textSize_ += run.length + 1;
    ++runCount_;
}

void PictureDevice::clearText() {
    for (int i = 0; i < runCount_; ++i)
        if (runs_[i].face != nullptr) cairo_font_face_destroy(runs_[i].face);
    runCount_ = 0;
    textSize_ = 0;
    textOpen_ = false;
}

// Where a run goes along the line: its font size, its shift off the base line
// for super- and subscript, its advance, and whether the font engine can make
// its glyphs at all.
struct PictureDevice::PlacedRun {
    double size, shift, advance, height;
    bool shown;
};

// The line's length and the first run's font metrics, which align it.
struct PictureDevice::TextLine {
    double total = 0, ascent = 0, descent = 0, firstHeight = 0;
    double x = 0, y = 0;  // where the first run starts, in text space
};

void PictureDevice::layoutText() {
    if (!drawing() || runCount_ == 0 || collecting()) {
        clearText();
        return;
    }
    applyClip();
    cairo_new_path(cr_);
    save();
    cairo_matrix_t text;
    enterTextSpace(&text);
    PlacedRun placed[kMaxRuns];
    TextLine line = measureRuns(placed);
    alignLine(&line);
    if (!transparent_) {
        setSource(cr_, auxiliary_);
        cairo_rectangle(cr_, line.x, line.y - line.ascent, line.total, line.ascent + line.descent);
        fill(false);
    }
    double x = line.x;
    for (int i = 0; i < runCount_; ++i) {
        if (!placed[i].shown) continue;
        paintRun(runs_[i], placed[i], text, x, line.y);
        x += placed[i].advance;
    }
    restore();
    cairo_new_path(cr_);
    // The next text without an origin continues behind this one.
    textNext_ = {textOrigin_.x + base_.x * x, textOrigin_.y + base_.y * x};
    clearText();
}

// Text space: x along the base vector, y down along the up vector, in VDC
// units; glyphs unhinted, so their advances scale with the page.
void PictureDevice::enterTextSpace(cairo_matrix_t* text) {
    cairo_matrix_init(text, base_.x, base_.y, -up_.x, -up_.y, textOrigin_.x, textOrigin_.y);
    cairo_transform(cr_, text);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr_, options);
    cairo_font_options_destroy(options);
}

// Sizes and advances of every run; runs too small or too large on the page for
// the font engine are left out.
PictureDevice::TextLine PictureDevice::measureRuns(PlacedRun* placed) {
    // A height of 0 is the default height: a hundredth of the picture's height.
    const double fallback = std::fabs(extent_[3] - extent_[1]) / 100;
    cairo_matrix_t toPage;
    cairo_get_matrix(cr_, &toPage);
    double least = 0, most = 0;
    stretches(toPage, &least, &most);
    TextLine line;
    for (int i = 0; i < runCount_; ++i) {
        const TextRun& run = runs_[i];
        double height = sane(run.height) > 0 ? sane(run.height) : fallback;
        if (!(height > 0)) height = 1;
        double size = height / run.capRatio, shift = 0;
        if (run.script == 1 || run.script == 2) {
            shift = run.script == 1 ? -0.5 * height : 0.25 * height;
            size *= 0.6;
        }
        if (!(size * least >= kSmallestGlyph && size * most <= kLargestGlyph)) {
            placed[i] = {size, shift, 0, height, false};
            continue;
        }
        cairo_set_font_face(cr_, run.face);
        cairo_set_font_size(cr_, size);
        cairo_text_extents_t extents;
        cairo_text_extents(cr_, textBytes_ + run.offset, &extents);
        placed[i] = {size, shift, extents.x_advance, height, true};
        line.total += extents.x_advance;
        if (i == 0) {
            cairo_font_extents_t font;
            cairo_font_extents(cr_, &font);
            line.ascent = font.ascent;
            line.descent = font.descent;
            line.firstHeight = height;
        }
    }
    return line;
}

// The line's start for the horizontal and vertical alignment.
void PictureDevice::alignLine(TextLine* line) const {
    line->x = alignH_ == 2 ? -line->total / 2 : alignH_ == 3 ? -line->total : 0;
    switch (alignV_) {
    case 1: line->y = line->ascent; break;           // top
    case 2: line->y = line->firstHeight; break;      // cap line
    case 3: line->y = line->firstHeight / 2; break;  // half
    case 5: line->y = -line->descent; break;         // bottom
    default: line->y = 0; break;                     // normal, base line
    }
}

// One run at x: its shadow, its glyphs, then its decoration lines.
void PictureDevice::paintRun(const TextRun& run, const PlacedRun& p, const cairo_matrix_t& text,
                             double x, double y) {
    const char* bytes = textBytes_ + run.offset;
    cairo_set_font_face(cr_, run.face);
    cairo_set_font_size(cr_, p.size);
    const double baseline = y + p.shift;
    const bool outline = (run.decoration & kOutline) != 0;
    auto glyphs = [&](const Rgb& colour) {
        setSource(cr_, colour);
        cairo_move_to(cr_, x, baseline);
        if (outline) {
            cairo_set_line_width(cr_, p.height * 0.05);
            cairo_set_dash(cr_, nullptr, 0, 0);
        }
        showText(bytes, outline);
        cairo_new_path(cr_);
    };
    if (run.shadow) {
        // The offset is a VDC vector: move the text space along it.
        cairo_matrix_t here;
        cairo_get_matrix(cr_, &here);
        cairo_matrix_t moved = vdc_;
        cairo_matrix_translate(&moved, run.shadowOffset.x, run.shadowOffset.y);
        cairo_set_matrix(cr_, &moved);
        cairo_transform(cr_, &text);
        glyphs(run.shadowColour);
        cairo_set_matrix(cr_, &here);
    }
    glyphs(run.colour);
    const double thick = p.height * 0.07;
    setSource(cr_, run.decorationColour);
    if (run.decoration & (kUnderline | kDoubleUnderline))
        cairo_rectangle(cr_, x, baseline + 0.15 * p.height, p.advance, thick);
    if (run.decoration & kDoubleUnderline)
        cairo_rectangle(cr_, x, baseline + 0.15 * p.height + 2 * thick, p.advance, thick);
    if (run.decoration & kStrikeOut)
        cairo_rectangle(cr_, x, baseline - 0.4 * p.height, p.advance, thick);
    fill(false);
}

}  // namespace zlunx2

// The picture devices: the page, the coordinates, the attributes and the
// geometric primitives. README.md gives the meaning chosen for each call.
#include "picture.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

#include "fonts.h"
#include "pdf_writer.h"
#include "png_writer.h"
#include "svg_writer.h"
#include "thin_stroke.h"

namespace zlunx2 {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBarbNotch = 0.6;  // how far back a barbed head's notch is, of its length

// cairo, fontconfig and the libraries they bring keep process-wide caches in
// their own globals: they stay loaded when the driver is unloaded, so that
// those caches stay theirs and a later load finds them again.
void keepLoaded(const void* symbol) {
    Dl_info info{};
    if (dladdr(symbol, &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

struct KeepGraphicsLibraries {
    KeepGraphicsLibraries() {
        keepLoaded(reinterpret_cast<const void*>(&cairo_create));
        keepLoaded(reinterpret_cast<const void*>(&FcInit));
    }
} keepGraphicsLibraries;

double finiteOr(double value, double otherwise) { return std::isfinite(value) ? value : otherwise; }

double cellValue(const DriverCoord& cell) {
    // The integer form holds a 16-bit value and six zero bytes.
    bool integer = cell.nValue != 0;
    for (int i = 2; i < 8 && integer; ++i) integer = cell.bCell[i] == 0;
    return integer ? cell.nValue : cell.dValue;
}

void setSource(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double length(Vec v) { return std::hypot(v.x, v.y); }

// 8 by 8 patterns, one byte a row, the high bit at the left.
constexpr uint8_t kPatterns[6][8] = {
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // 1 checker
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // 2 sparse dots
    {0x80, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00},  // 3 sparser dots
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},  // 4 bricks
    {0x18, 0x24, 0x42, 0x81, 0x81, 0x42, 0x24, 0x18},  // 5 diamonds
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // 6 grid
};

const cairo_user_data_key_t kPixelsKey = {};

struct Pixels {
    void* data;
    size_t size;
};

void unmapPixels(void* pixels) {
    auto* p = static_cast<Pixels*>(pixels);
    munmap(p->data, p->size);
    delete p;
}

// The png page, its pixels mapped in huge pages where the system gives them
// and faulted in at once: filling a letter page costs a few faults, not the
// 800 of cairo's own image (which is taken where the mapping fails).
cairo_surface_t* pageImage(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    auto* pixels = new (std::nothrow) Pixels{MAP_FAILED, size};
    if (stride > 0 && pixels != nullptr) {
        pixels->data =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Hints: without them the pages come one fault at a time.
        if (pixels->data != MAP_FAILED) {
            madvise(pixels->data, size, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
            madvise(pixels->data, size, MADV_POPULATE_WRITE);
#endif
        }
    }
    if (pixels == nullptr || pixels->data == MAP_FAILED) {
        delete pixels;
        return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels->data), CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(image, &kPixelsKey, pixels, unmapPixels) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        unmapPixels(pixels);
        return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    return image;
}

}  // namespace

std::unique_ptr<Device> openPicture(PictureKind kind, const DeviceRequest& request) {
    if (request.file == nullptr || request.file[0] == '\0') return nullptr;
    std::FILE* file = std::fopen(request.file, "wb");
    if (file == nullptr) return nullptr;
    auto* device = new (std::nothrow)
        PictureDevice(kind, file, request.file, request.dpi, request.textAsPaths);
    if (device == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    device->fitInto(request.width, request.height);
    return std::unique_ptr<Device>(device);
}

PictureDevice::PictureDevice(PictureKind kind, std::FILE* file, const char* path, int dpi,
                             bool textAsPaths)
    : kind_(kind),
      file_(file),
      path_(strdup(path)),
      dpi_(dpi > 0 ? dpi : 96),
      textAsPaths_(textAsPaths),
      fonts_(new (std::nothrow) FontCache) {
    // Without a colour map a raster's indices are grey levels.
    for (int i = 0; i < 256; ++i) table_[i] = {i / 255.0, i / 255.0, i / 255.0};
    std::memcpy(font_.szName, "[SWISS:HELVETICA]", 17);
    font_.nLength = 17;
}

PictureDevice::~PictureDevice() {
    thin_.reset();  // its painting ends before the image goes
    clearText();
    std::free(textBytes_);
    for (Region& region : regions_)
        if (region.path != nullptr) cairo_path_destroy(region.path);
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) {
        cairo_surface_finish(surface_);
        cairo_surface_destroy(surface_);
    }
    if (file_ != nullptr) std::fclose(file_);
    std::free(path_);
}

bool PictureDevice::takeFailure() {
    const bool failed = failed_;
    failed_ = false;
    return failed;
}

// ---------------------------------------------------------------- the page

void PictureDevice::BeginPicture(const char*) {
    if (drawing()) finishPage();
    inPicture_ = true;
}

void PictureDevice::BeginPictureBody() {
    if (!drawing()) openPage();
}

void PictureDevice::EndPicture() {
    if (drawing()) finishPage();
    inPicture_ = false;
}

void PictureDevice::CloseDevice(int16_t) {
    if (drawing()) finishPage();
    if (pdf_ != nullptr) {  // the pdf document of every page
        if (!pdf_->finish()) fail();
        pdf_.reset();
    }
    if (file_ != nullptr) {
        if (std::fclose(file_) != 0) fail();
        file_ = nullptr;
    }
}

void PictureDevice::openPage() {
    if (file_ == nullptr || fonts_ == nullptr) return;
    double wpt = 0, hpt = 0;
    pageInPoints(&wpt, &hpt);
    sizePage(wpt, hpt);
    ++pictures_;
    if (!createSurface()) return;
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        fail();
        return;
    }
    cr_ = cairo_create(surface_);
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr_);
        cr_ = nullptr;
        fail();
        return;
    }
    setSource(cr_, background_);
    paintPage();
    setVdcMatrix();
    budget_.reset();
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    clipDirty_ = true;
}

// The physical size of the viewport in points: millimetres per unit in mode 1,
// points in mode 2, fractions of a letter page in mode 0. Too large a page is
// scaled down whole, keeping its shape.
void PictureDevice::pageInPoints(double* wpt, double* hpt) const {
    const double vw = std::fabs(viewport_[2] - viewport_[0]);
    const double vh = std::fabs(viewport_[3] - viewport_[1]);
    double wmm = 0, hmm = 0;
    if (viewportMode_ == 0) {
        wmm = vw * 215.9;
        hmm = vh * 279.4;
    } else if (viewportMode_ == 2) {
        wmm = vw * 25.4 / 72;
        hmm = vh * 25.4 / 72;
    } else {
        wmm = vw * metric_;
        hmm = vh * metric_;
    }
    *wpt = std::fmax(1, finiteOr(wmm / 25.4 * 72, 0));
    *hpt = std::fmax(1, finiteOr(hmm / 25.4 * 72, 0));
    const double over = std::fmax(*wpt, *hpt) / kMaxPagePoints;
    if (over > 1) {
        *wpt /= over;
        *hpt /= over;
    }
}

// The page in device units: points for svg and pdf; pixels for png, at the
// resolution or fitted into the box asked for, within the pixel limits.
void PictureDevice::sizePage(double wpt, double hpt) {
    if (kind_ != PictureKind::Png) {
        pageW_ = wpt;
        pageH_ = hpt;
        return;
    }
    double scale = dpi_ / 72.0;
    if (fitWidth_ > 0 || fitHeight_ > 0) {
        scale = INFINITY;
        if (fitWidth_ > 0) scale = std::fmin(scale, fitWidth_ / wpt);
        if (fitHeight_ > 0) scale = std::fmin(scale, fitHeight_ / hpt);
    }
    const double pixels = wpt * scale * hpt * scale;
    if (pixels > kMaxPixels) scale *= std::sqrt(kMaxPixels / pixels);
    pageW_ = std::fmin(32767, std::fmax(1, std::round(wpt * scale)));
    pageH_ = std::fmin(32767, std::fmax(1, std::round(hpt * scale)));
}

// The page's surface, and the writer of an svg or pdf file; false when the
// picture failed.
bool PictureDevice::createSurface() {
    switch (kind_) {
    case PictureKind::Pdf:
    case PictureKind::Svg: {
        // One svg picture a file: the second goes to NAME-2, and so on.
        if (kind_ == PictureKind::Svg && pictures_ > 1 && !openNextFile()) return false;
        // cairo builds the paths and answers the questions on this page;
        // the writer puts what is painted into the file.
        const cairo_rectangle_t page = {0, 0, pageW_, pageH_};
        surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, &page);
        if (kind_ == PictureKind::Svg)
            svg_.reset(new (std::nothrow) SvgWriter(file_, pageW_, pageH_));
        else if (pdf_ == nullptr)
            pdf_.reset(new (std::nothrow) PdfWriter(file_));
        if (svg_ == nullptr && pdf_ == nullptr) {
            cairo_surface_destroy(surface_);
            surface_ = nullptr;
            fail();
            return false;
        }
        if (pdf_ != nullptr) pdf_->beginPage(pageW_, pageH_);
        return true;
    }
    case PictureKind::Png:
        if (pictures_ > 1 && !openNextFile()) return false;
        surface_ = pageImage(static_cast<int>(pageW_), static_cast<int>(pageH_));
        if (thin_ == nullptr) thin_.reset(new (std::nothrow) ThinStroker);
        return true;
    }
    return false;
}

bool PictureDevice::openNextFile() {
    // NAME.EXT becomes NAME-N.EXT; a name without an extension gets -N at its end.
    const size_t size = std::strlen(path_);
    const char* slash = std::strrchr(path_, '/');
    const char* dot = std::strrchr(path_, '.');
    if (dot == nullptr || (slash != nullptr && dot < slash)) dot = path_ + size;
    const size_t stem = static_cast<size_t>(dot - path_);
    char* name = static_cast<char*>(std::malloc(size + 16));
    if (name == nullptr) return fail(), false;
    std::snprintf(name, size + 16, "%.*s-%d%s", static_cast<int>(stem), path_, pictures_,
                  path_ + stem);
    if (file_ != nullptr && std::fclose(file_) != 0) fail();
    file_ = std::fopen(name, "wb");
    std::free(name);
    if (file_ == nullptr) return fail(), false;
    return true;
}

void PictureDevice::finishPage() {
    clearText();
    if (inFigure_) {
        inFigure_ = false;
        cairo_new_path(cr_);
    }
    if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) fail();
    cairo_destroy(cr_);
    cr_ = nullptr;
    switch (kind_) {
    case PictureKind::Pdf:
        if (pdf_ != nullptr) pdf_->endPage();
        cairo_surface_finish(surface_);
        break;
    case PictureKind::Svg:
        if (svg_ == nullptr || !svg_->finish()) fail();
        svg_.reset();
        cairo_surface_finish(surface_);
        break;
    case PictureKind::Png:
        if (thin_ != nullptr) thin_->flush(surface_);
        if (!writePng(surface_, file_)) fail();
        break;
    }
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) fail();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (std::fflush(file_) != 0) fail();
}

void PictureDevice::setVdcMatrix() {
    // The extent's first corner goes to the viewport's first corner; the viewport,
    // in device units whose y grows downward, fills the page.
    double m[2][2];  // per axis: scale, offset
    for (int axis = 0; axis < 2; ++axis) {
        const double e0 = extent_[axis], e1 = extent_[axis + 2];
        const double v0 = viewport_[axis], v1 = viewport_[axis + 2];
        const double page = axis == 0 ? pageW_ : pageH_;
        const double vspan = std::fabs(v1 - v0) > 0 ? std::fabs(v1 - v0) : 1;
        const double k = e1 != e0 ? (v1 - v0) / (e1 - e0) : 0;
        double scale = k * page / vspan;
        double offset = (v0 - std::fmin(v0, v1) - e0 * k) * page / vspan;
        if (!std::isfinite(scale) || scale == 0 || !std::isfinite(offset)) {
            // A flat extent draws at one page unit a VDC unit.
            scale = 1;
            offset = -e0;
        }
        m[axis][0] = scale;
        m[axis][1] = offset;
        // Coordinates beyond 64 pages of the page are held there.
        const double a = -offset / scale, b = (page - offset) / scale;
        const double lo = std::fmin(a, b), hi = std::fmax(a, b), span = hi - lo;
        bound_[axis] = lo - 64 * span;
        bound_[axis + 2] = hi + 64 * span;
    }
    cairo_matrix_init(&vdc_, m[0][0], 0, 0, m[1][0], m[0][1], m[1][1]);
    cairo_set_matrix(cr_, &vdc_);
}

double PictureDevice::pagePerVdc() const {
    return std::sqrt(std::fabs(vdc_.xx * vdc_.yy - vdc_.xy * vdc_.yx));
}

double PictureDevice::hairline() const {
    const double units = kind_ == PictureKind::Png ? dpi_ / 72.0 : 1.0;  // per point
    return 0.75 * units / pagePerVdc();
}

double PictureDevice::sane(double width) const {
    if (!std::isfinite(width) || width < 0) return 0;
    const double most = std::hypot(pageW_, pageH_) / pagePerVdc();
    return width > most ? most : width;
}

Vec PictureDevice::point(const DriverPoint& p) const {
    auto clamp = [](double v, double lo, double hi) {
        if (!(v >= lo)) return std::isnan(v) ? (lo + hi) / 2 : lo;
        return v > hi ? hi : v;
    };
    return {clamp(p.x, bound_[0], bound_[2]), clamp(p.y, bound_[1], bound_[3])};
}

void PictureDevice::ViewportSpecMode(int16_t mode, const double* factor) {
    viewportMode_ = mode;
    if (mode == 1 && factor != nullptr && std::isfinite(*factor) && *factor > 0) metric_ = *factor;
}

void PictureDevice::VdcExtent(const DriverRect* extent) {
    if (extent == nullptr) return;
    const double values[4] = {cellValue(extent->x0), cellValue(extent->y0), cellValue(extent->x1),
                              cellValue(extent->y1)};
    for (double v : values)
        if (!std::isfinite(v)) return;
    std::memcpy(extent_, values, sizeof extent_);
    if (!viewportSet_) std::memcpy(viewport_, values, sizeof viewport_);
    if (drawing()) setVdcMatrix();
}

void PictureDevice::DeviceViewport(const DriverRect* viewport) {
    if (viewport == nullptr) return;
    const double values[4] = {cellValue(viewport->x0), cellValue(viewport->y0),
                              cellValue(viewport->x1), cellValue(viewport->y1)};
    for (double v : values)
        if (!std::isfinite(v)) return;
    std::memcpy(viewport_, values, sizeof viewport_);
    viewportSet_ = true;
    if (drawing()) setVdcMatrix();
}

// ---------------------------------------------------------------- control

void PictureDevice::BackgroundColour(const DriverColour* colour) {
    if (colour != nullptr) background_ = rgbOf(colour);
}

void PictureDevice::AuxiliaryColour(const DriverColour* colour) {
    if (colour != nullptr) auxiliary_ = rgbOf(colour);
}

void PictureDevice::Transparency(int16_t on) { transparent_ = on != 0; }

void PictureDevice::ClipRectangle(const DriverPoint* corners) {
    if (corners == nullptr) return;
    const double values[4] = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    for (double v : values)
        if (!std::isfinite(v)) return;
    std::memcpy(clip_, values, sizeof clip_);
    clipSet_ = true;
    clipDirty_ = true;
}

void PictureDevice::ClipIndicator(int16_t on) {
    clipOn_ = on != 0;
    clipDirty_ = true;
}

void PictureDevice::BeginProtectionRegion(const DriverIndexCell* region) {
    if (!drawing() || region == nullptr || region->nValue < 1 || region->nValue > kRegions) return;
    if (inFigure_) return;  // a figure's path is being collected
    regionBeingDefined_ = region->nValue;
    cairo_new_path(cr_);
}

void PictureDevice::EndProtectionRegion() {
    if (regionBeingDefined_ == 0) return;
    Region& region = regions_[regionBeingDefined_ - 1];
    if (region.path != nullptr) cairo_path_destroy(region.path);
    region.path = cairo_copy_path(cr_);
    if (region.path->status != CAIRO_STATUS_SUCCESS) {
        cairo_path_destroy(region.path);
        region.path = nullptr;
    }
    cairo_new_path(cr_);
    regionBeingDefined_ = 0;
    clipDirty_ = true;
}

void PictureDevice::ProtectionRegionIndicator(const DriverIndexCell* region,
                                              const DriverIndexCell* indicator) {
    if (region == nullptr || indicator == nullptr) return;
    if (region->nValue < 1 || region->nValue > kRegions) return;
    regionActive_ = region->nValue;
    regionMode_ = indicator->nValue;
    clipDirty_ = true;
}

void PictureDevice::applyClip() {
    if (!clipDirty_) return;
    clipDirty_ = false;
    cairo_new_path(cr_);
    resetClip();
    if (clipOn_ && clipSet_) {
        cairo_rectangle(cr_, clip_[0], clip_[1], clip_[2] - clip_[0], clip_[3] - clip_[1]);
        clip();
    }
    const Region* region = regionActive_ > 0 ? &regions_[regionActive_ - 1] : nullptr;
    if (region != nullptr && region->path != nullptr && (regionMode_ == 2 || regionMode_ == 3)) {
        cairo_append_path(cr_, region->path);
        if (regionMode_ == 3) {  // everything but the region
            double x0, y0, x1, y1;
            cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
            cairo_rectangle(cr_, x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
        }
        clip();
    }
}

// ---------------------------------------------------------------- painting calls

void PictureDevice::fill(bool keepPath) {
    if (broken()) return;
    if (svg_ != nullptr || pdf_ != nullptr) {
        if (svg_ != nullptr)
            svg_->fill(cr_);
        else
            pdf_->fill(cr_);
        if (!keepPath) cairo_new_path(cr_);
        return;
    }
    // The thin-line painter's work grows only with the edges and the pixels
    // it covers; what cairo fills is charged to the page's budget.
    if (thin_ != nullptr && thin_->fill(cr_, surface_)) {
        if (!keepPath) cairo_new_path(cr_);
        return;
    }
    if (thin_ != nullptr) thin_->flush(surface_);  // queued lines come first
    const bool smooth = boundFill();
    if (!smooth) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    if (keepPath)
        cairo_fill_preserve(cr_);
    else
        cairo_fill(cr_);
    if (!smooth) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

void PictureDevice::stroke(bool keepPath, bool pathJustFilled) {
    if (broken()) return;
    if (svg_ != nullptr) {
        if (pathJustFilled)
            svg_->strokeFilledPath(cr_);
        else
            svg_->stroke(cr_);
        if (!keepPath) cairo_new_path(cr_);
    } else if (pdf_ != nullptr) {
        if (pathJustFilled)
            pdf_->strokeFilledPath(cr_);
        else
            pdf_->stroke(cr_);
        if (!keepPath) cairo_new_path(cr_);
    } else if (thin_ != nullptr && thin_->stroke(cr_, surface_)) {
        if (!keepPath) cairo_new_path(cr_);
    } else {
        if (thin_ != nullptr) thin_->flush(surface_);
        if (keepPath)
            cairo_stroke_preserve(cr_);
        else
            cairo_stroke(cr_);
    }
}

void PictureDevice::clip() {
    if (svg_ != nullptr) svg_->clip(cr_);
    if (pdf_ != nullptr) pdf_->clip(cr_);
    cairo_clip(cr_);  // the svg and pdf page keeps it too: clip extents are asked for
}

void PictureDevice::resetClip() {
    if (svg_ != nullptr) svg_->resetClip();
    if (pdf_ != nullptr) pdf_->resetClip();
    cairo_reset_clip(cr_);
}

void PictureDevice::save() {
    if (svg_ != nullptr) svg_->save();
    if (pdf_ != nullptr) pdf_->save();
    cairo_save(cr_);
}

void PictureDevice::restore() {
    if (svg_ != nullptr) svg_->restore();
    if (pdf_ != nullptr) pdf_->restore();
    cairo_restore(cr_);
}

void PictureDevice::paintPage() {
    if (broken()) return;
    if (svg_ != nullptr)
        svg_->paint(cr_);
    else if (pdf_ != nullptr)
        pdf_->paint(cr_);
    else {
        if (thin_ != nullptr) thin_->flush(surface_);
        cairo_paint(cr_);
    }
}

void PictureDevice::showText(const char* utf8, bool outlined) {
    if (broken()) return;
    // svg holds text as text, which editors, search and screen readers see.
    if (svg_ != nullptr && !textAsPaths_ && svg_->text(cr_, utf8, outlined)) return;
    if (outlined) {
        cairo_text_path(cr_, utf8);
        stroke(false);
        return;
    }
    if (pdf_ != nullptr) {
        pdf_->showText(cr_, utf8);
        return;
    }
    if (svg_ == nullptr && !glyphsAsOutlines()) {
        if (thin_ != nullptr) thin_->flush(surface_);
        cairo_show_text(cr_, utf8);
        return;
    }
    // Glyph outlines, filled as glyphs are: the svg then needs no fonts to
    // show, and the png draws glyphs too large for their images.
    const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_text_path(cr_, utf8);
    fill(false);
    cairo_set_fill_rule(cr_, rule);
}

// Glyph images are for glyphs of a sensible size: the font engine refuses
// some that are huge or drawn far wider than tall (and a refusal would end the
// page), and a cache of images that large saves nothing. Such glyphs are
// filled from their outlines, which look the same at that size.
bool PictureDevice::glyphsAsOutlines() const {
    cairo_matrix_t font, page, glyph;
    cairo_get_font_matrix(cr_, &font);
    cairo_get_matrix(cr_, &page);
    cairo_matrix_multiply(&glyph, &font, &page);
    const double across = std::hypot(glyph.xx, glyph.yx);
    const double down = std::hypot(glyph.xy, glyph.yy);
    const double larger = std::max(across, down), smaller = std::min(across, down);
    return larger > kLargestGlyphImage || larger > kMostGlyphStretch * smaller;
}

// ---------------------------------------------------------------- shapes

bool PictureDevice::beginShape(bool closed) {
    if (!drawing()) return false;
    if (collecting()) {
        if (closed || !joinNext_) cairo_new_sub_path(cr_);
        return true;
    }
    applyClip();
    cairo_new_path(cr_);
    return true;
}

void PictureDevice::endShape(bool closed) {
    if (collecting()) {
        if (closed) cairo_close_path(cr_);
        joinNext_ = !closed;
        return;
    }
    if (closed) {
        cairo_close_path(cr_);
        paintArea();
    } else {
        strokeLine();
    }
}

void PictureDevice::appendPoints(int count, const DriverPoint* points) {
    for (int i = 0; i < count; ++i) {
        const Vec p = point(points[i]);
        if (i == 0 && !cairo_has_current_point(cr_))
            cairo_move_to(cr_, p.x, p.y);
        else
            cairo_line_to(cr_, p.x, p.y);
    }
}

bool PictureDevice::arcPath(Vec centre, Vec a, Vec b, double t0, double t1) {
    // The ellipse c + a cos t + b sin t, t running from a toward b.
    const double det = a.x * b.y - a.y * b.x;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(t0) || !std::isfinite(t1))
        return false;
    cairo_matrix_t m, saved;
    cairo_get_matrix(cr_, &saved);
    cairo_matrix_init(&m, a.x, a.y, b.x, b.y, centre.x, centre.y);
    cairo_transform(cr_, &m);
    cairo_arc(cr_, 0, 0, 1, t0, t1);
    cairo_set_matrix(cr_, &saved);
    return true;
}

bool PictureDevice::ellipseAngles(Vec c, Vec a, Vec b, const DriverPoint* vectors, double* t0,
                                  double* t1) const {
    (void)c;
    const double det = a.x * b.y - a.y * b.x;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    double t[2];
    for (int i = 0; i < 2; ++i) {
        const double vx = vectors[i].x, vy = vectors[i].y;
        if (!std::isfinite(vx) || !std::isfinite(vy) || (vx == 0 && vy == 0)) return false;
        // The parameter of the point where the ray meets the ellipse.
        const double p = (vx * b.y - vy * b.x) / det;
        const double q = (a.x * vy - a.y * vx) / det;
        t[i] = std::atan2(q, p);
    }
    *t0 = t[0];
    *t1 = t[1];
    // Equal vectors make the whole ellipse.
    while (*t1 <= *t0) *t1 += 2 * kPi;
    return true;
}

void PictureDevice::Polyline(int16_t count, const DriverPoint* points) {
    if (count < 2 || points == nullptr || !beginShape(false)) return;
    appendPoints(count, points);
    endShape(false);
}

void PictureDevice::Polygon(int16_t count, const DriverPoint* points) {
    if (count < 1 || points == nullptr || !beginShape(true)) return;
    appendPoints(count, points);
    endShape(true);
}

void PictureDevice::Rectangle(const DriverPoint* corners) {
    if (corners == nullptr || !beginShape(true)) return;
    const Vec a = point(corners[0]), b = point(corners[1]);
    cairo_move_to(cr_, a.x, a.y);
    cairo_line_to(cr_, b.x, a.y);
    cairo_line_to(cr_, b.x, b.y);
    cairo_line_to(cr_, a.x, b.y);
    endShape(true);
}

void PictureDevice::RoundedRectangle(const DriverPoint* corners, const DriverPoint* radii) {
    if (corners == nullptr || !beginShape(true)) return;
    const Vec a = point(corners[0]), b = point(corners[1]);
    const double x0 = std::fmin(a.x, b.x), x1 = std::fmax(a.x, b.x);
    const double y0 = std::fmin(a.y, b.y), y1 = std::fmax(a.y, b.y);
    double rx = radii != nullptr ? std::fabs(finiteOr(radii->x, 0)) : 0;
    double ry = radii != nullptr ? std::fabs(finiteOr(radii->y, 0)) : 0;
    rx = std::fmin(rx, (x1 - x0) / 2);
    ry = std::fmin(ry, (y1 - y0) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_move_to(cr_, x0, y0);
        cairo_line_to(cr_, x1, y0);
        cairo_line_to(cr_, x1, y1);
        cairo_line_to(cr_, x0, y1);
    } else {
        // Clockwise on the page from the top edge, one quarter ellipse a corner.
        cairo_move_to(cr_, x0 + rx, y0);
        arcPath({x1 - rx, y0 + ry}, {rx, 0}, {0, ry}, -kPi / 2, 0);
        arcPath({x1 - rx, y1 - ry}, {rx, 0}, {0, ry}, 0, kPi / 2);
        arcPath({x0 + rx, y1 - ry}, {rx, 0}, {0, ry}, kPi / 2, kPi);
        arcPath({x0 + rx, y0 + ry}, {rx, 0}, {0, ry}, kPi, 3 * kPi / 2);
    }
    endShape(true);
}

void PictureDevice::CircularArcCentre(const DriverPoint* centre, const DriverPoint* vectors,
                                      const double* radius) {
    if (centre == nullptr || vectors == nullptr || radius == nullptr) return;
    const double r = std::fabs(*radius);
    if (!std::isfinite(r) || r == 0) return;
    double t[2];
    for (int i = 0; i < 2; ++i) {
        if (!std::isfinite(vectors[i].x) || !std::isfinite(vectors[i].y) ||
            (vectors[i].x == 0 && vectors[i].y == 0))
            return;
        t[i] = std::atan2(vectors[i].y, vectors[i].x);
    }
    while (t[1] <= t[0]) t[1] += 2 * kPi;
    if (!beginShape(false)) return;
    const double rr = sane(r) > 0 ? sane(r) : r;
    arcPath(point(*centre), {rr, 0}, {0, rr}, t[0], t[1]);
    endShape(false);
}

void PictureDevice::Ellipse(const DriverPoint* centre, const DriverPoint* diameters) {
    if (centre == nullptr || diameters == nullptr) return;
    const Vec c = point(*centre);
    const Vec a = sub(point(diameters[0]), c), b = sub(point(diameters[1]), c);
    const double det = a.x * b.y - a.y * b.x;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return;
    if (!beginShape(true)) return;
    arcPath(c, a, b, 0, 2 * kPi);
    endShape(true);
}

void PictureDevice::EllipticalArc(const DriverPoint* centre, const DriverPoint* diameters,
                                  const DriverPoint* vectors) {
    if (centre == nullptr || diameters == nullptr || vectors == nullptr) return;
    const Vec c = point(*centre);
    const Vec a = sub(point(diameters[0]), c), b = sub(point(diameters[1]), c);
    double t0, t1;
    if (!ellipseAngles(c, a, b, vectors, &t0, &t1) || !beginShape(false)) return;
    arcPath(c, a, b, t0, t1);
    endShape(false);
}

void PictureDevice::EllipticalArcClose(const DriverPoint* centre, const DriverPoint* diameters,
                                       const DriverPoint* vectors, int16_t closeType) {
    if (centre == nullptr || diameters == nullptr || vectors == nullptr) return;
    const Vec c = point(*centre);
    const Vec a = sub(point(diameters[0]), c), b = sub(point(diameters[1]), c);
    double t0, t1;
    if (!ellipseAngles(c, a, b, vectors, &t0, &t1) || !beginShape(true)) return;
    if (closeType == 0) cairo_move_to(cr_, c.x, c.y);  // pie; 1 is the chord
    arcPath(c, a, b, t0, t1);
    endShape(true);
}

void PictureDevice::Polybezier(const DriverIndexCell* count, const DriverPoint* points,
                               const DriverIndexCell* continuity) {
    if (count == nullptr || points == nullptr) return;
    const int n = count->nValue;
    if (n < 4 || !beginShape(false)) return;
    // Continuity 1: separate curves of four points; otherwise one curve, 3k + 1 points.
    const bool separate = continuity != nullptr && continuity->nValue == 1;
    if (separate) {
        for (int i = 0; i + 3 < n; i += 4) {
            const Vec p0 = point(points[i]), p1 = point(points[i + 1]);
            const Vec p2 = point(points[i + 2]), p3 = point(points[i + 3]);
            if (i == 0 && cairo_has_current_point(cr_))
                cairo_line_to(cr_, p0.x, p0.y);
            else
                cairo_move_to(cr_, p0.x, p0.y);
            cairo_curve_to(cr_, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        }
    } else {
        appendPoints(1, points);
        for (int i = 1; i + 2 < n; i += 3) {
            const Vec p1 = point(points[i]), p2 = point(points[i + 1]);
            const Vec p3 = point(points[i + 2]);
            cairo_curve_to(cr_, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        }
    }
    endShape(false);
}

void PictureDevice::BeginFigure() {
    if (!drawing() || regionBeingDefined_ != 0) return;
    if (inFigure_) {
        cairo_new_path(cr_);  // a figure inside a figure starts afresh
    } else {
        applyClip();
        cairo_new_path(cr_);
    }
    inFigure_ = true;
    joinNext_ = false;
}

void PictureDevice::EndFigure() {
    if (!inFigure_) return;
    inFigure_ = false;
    joinNext_ = false;
    cairo_close_path(cr_);
    paintArea();
}

// ---------------------------------------------------------------- painting

void PictureDevice::paintArea() {
    switch (interior_) {
    case CgiInteriorSolid:
        setSource(cr_, fillColour_);
        fill(true);
        break;
    case CgiInteriorPattern: paintPattern(pattern_); break;
    case CgiInteriorHatch: paintHatch(hatch_); break;
    case CgiInteriorEmpty:  // neither interior nor boundary
        break;
    default:  // hollow: the boundary in the fill colour, unless the edge is drawn
        if (!edgeOn_) {
            setSource(cr_, fillColour_);
            cairo_set_line_width(cr_, hairline());
            cairo_set_dash(cr_, nullptr, 0, 0);
            stroke(true);
        }
        break;
    }
    if (edgeOn_) {
        setSource(cr_, edgeColour_);
        const double width = std::fmax(sane(edgeWidth_), hairline());
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        cairo_set_dash(cr_, nullptr, 0, 0);
        const bool smooth = svg_ != nullptr || boundStroke(width);
        if (!smooth) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        stroke(true, interior_ == CgiInteriorSolid);
        if (!smooth) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    }
    cairo_new_path(cr_);
}

void PictureDevice::paintHatch(int index) {
    // Hatch lines in page space, on a grid fixed to the page so that
    // neighbouring areas line up.
    cairo_path_t* area = cairo_copy_path(cr_);
    save();
    if (!transparent_) {
        setSource(cr_, auxiliary_);
        fill(true);
    }
    clip();
    cairo_identity_matrix(cr_);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    const double perPoint = kind_ == PictureKind::Png ? dpi_ / 72.0 : 1.0;
    const double step = (index < 0 ? 3.0 : 6.0) * perPoint;
    const int kind = index < 0 ? -index : index;
    const bool horizontal = kind == CgiHatchHorizontal || kind == CgiHatchCross;
    const bool vertical = kind == CgiHatchVertical || kind == CgiHatchCross;
    const bool rising = kind == CgiHatchRising || kind == CgiHatchDiagonalCross;
    const bool falling = kind == CgiHatchFalling || kind == CgiHatchDiagonalCross;
    const bool any = horizontal || vertical || rising || falling;
    if (horizontal || !any)
        for (double y = std::floor(y0 / step) * step; y <= y1; y += step) {
            cairo_move_to(cr_, x0, y);
            cairo_line_to(cr_, x1, y);
        }
    if (vertical)
        for (double x = std::floor(x0 / step) * step; x <= x1; x += step) {
            cairo_move_to(cr_, x, y0);
            cairo_line_to(cr_, x, y1);
        }
    // Diagonals: x + y = k rises to the right on the page, x - y = k falls.
    const double d = step * std::sqrt(2.0);
    if (rising)
        for (double k = std::floor((x0 + y0) / d) * d; k <= x1 + y1; k += d) {
            cairo_move_to(cr_, k - y0, y0);
            cairo_line_to(cr_, k - y1, y1);
        }
    if (falling)
        for (double k = std::floor((x0 - y1) / d) * d; k <= x1 - y0; k += d) {
            cairo_move_to(cr_, k + y0, y0);
            cairo_line_to(cr_, k + y1, y1);
        }
    setSource(cr_, fillColour_);
    cairo_set_line_width(cr_, 0.75 * perPoint);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    stroke(false);
    restore();
    cairo_new_path(cr_);
    if (area->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, area);
    cairo_path_destroy(area);
}

void PictureDevice::paintPattern(int index) {
    const uint8_t* rows = kPatterns[(index >= 1 && index <= 6 ? index : 1) - 1];
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    if (cairo_surface_status(tile) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(tile);
        return;
    }
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    auto pixel = [](const Rgb& c) {
        return 0xFF000000u | static_cast<uint32_t>(std::lround(c.r * 255)) << 16 |
               static_cast<uint32_t>(std::lround(c.g * 255)) << 8 |
               static_cast<uint32_t>(std::lround(c.b * 255));
    };
    const uint32_t on = pixel(fillColour_);
    const uint32_t off = transparent_ ? 0u : pixel(auxiliary_);
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < 8; ++x) row[x] = (rows[y] & (0x80 >> x)) ? on : off;
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    // One pattern cell a point on the page; the pattern space is the page's.
    const double perPoint = kind_ == PictureKind::Png ? dpi_ / 72.0 : 1.0;
    cairo_matrix_t m = vdc_, scale;
    cairo_matrix_init_scale(&scale, 1 / perPoint, 1 / perPoint);
    cairo_matrix_multiply(&m, &m, &scale);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr_, pattern);
    fill(true);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

void PictureDevice::setDash(int16_t type, double width) {
    for (const LineTypeDef& def : defs_) {
        if (def.count > 0 && def.type == type) {
            cairo_set_dash(cr_, def.dashes, def.count, 0);
            return;
        }
    }
    const double u = std::fmax(width, 4 * hairline() / 3);  // at least a point
    const double dash[] = {6 * u, 3 * u};
    const double dot[] = {u, 2 * u};
    const double dashDot[] = {6 * u, 2 * u, u, 2 * u};
    const double dashDotDot[] = {6 * u, 2 * u, u, 2 * u, u, 2 * u};
    switch (type) {
    case 2: cairo_set_dash(cr_, dash, 2, 0); break;
    case 3: cairo_set_dash(cr_, dot, 2, 0); break;
    case 4: cairo_set_dash(cr_, dashDot, 4, 0); break;
    case 5: cairo_set_dash(cr_, dashDotDot, 6, 0); break;
    default: cairo_set_dash(cr_, nullptr, 0, 0); break;
    }
}

int PictureDevice::currentDashes(double dashes[kMaxDashes], double* offset) const {
    const int count = cairo_get_dash_count(cr_);
    if (count <= 0 || count > kMaxDashes) return 0;
    cairo_get_dash(cr_, dashes, offset);
    return count;
}

namespace {

// What stroking costs the rasterizer, in edge-row crossings: each edge of the
// outline (four a dash, two a segment) crosses the rows that the line's width
// spans and each segment's edges the rows along it; each edge entering is
// sorted in among those already crossing its rows, which grows with their
// square when the pieces overlap, as the dashes of a line wider than the page
// all do.
double strokeWork(double edges, double lengthPx, double widthPx, double rows) {
    const double h = std::fmin(widthPx, rows) + 1;
    const double active = std::fmin(edges, edges * h / rows + 1);
    return edges * h + 2 * lengthPx + edges * active / 25;
}

}  // namespace

bool PictureDevice::boundFill() {
    int segments = 0;
    const double length = pathLength(&segments);
    double least = 0, most = 0;
    stretches(vdc_, &least, &most);
    const double rows = std::fmax(1, pageH_);
    const double edges = segments + 1.0, lengthPx = length * most;
    // Each edge crosses the rows along it, and the edges crossing a row are
    // sorted again wherever they cross one another: at worst each edge meets
    // every other one that its rows hold.
    const double active = std::fmin(edges, lengthPx / rows + 1);
    const double work = lengthPx + 2 * edges * active;
    const bool fits = budget_.fits(work);
    budget_.spend(work);
    return fits || kind_ != PictureKind::Png;
}

bool PictureDevice::boundStroke(double width) {
    int segments = 0;
    const double length = pathLength(&segments);
    double least = 0, most = 0;
    stretches(vdc_, &least, &most);
    const double rows = std::fmax(1, pageH_);
    const double lengthPx = length * most, widthPx = width * most;
    const double solidEdges = 2.0 * segments + 2;

    double dashes[kMaxDashes], offset = 0;
    const int count = currentDashes(dashes, &offset);
    double period = 0;
    for (int i = 0; i < count; ++i) period += dashes[i];
    if (count % 2 != 0) period *= 2;
    if (count > 0 && period > 0) {
        // A stroke whose dashes fit what is left draws them as they are; one
        // that does not has its pattern lengthened to fit the rest, and once
        // that would stretch it a thousand times or more, the line is drawn
        // solid.
        const double pieces = length / period * (count % 2 != 0 ? count : count / 2);
        const double work = strokeWork(4 * pieces + solidEdges, lengthPx, widthPx, rows);
        if (budget_.fits(work)) {
            budget_.spend(work);
            return true;
        }
        const double k =
            std::isfinite(work) && budget_.left() > 0 ? work / budget_.left() : HUGE_VAL;
        if (k < 1000) {
            for (int i = 0; i < count; ++i) dashes[i] *= k;
            cairo_set_dash(cr_, dashes, count, offset * k);
            budget_.spend(work / k);
            return true;
        }
        cairo_set_dash(cr_, nullptr, 0, 0);
    }
    // A solid line past the budget spends the rest of it and is drawn
    // without antialiasing, about ten times faster, as is every stroke after
    // it; vector pages are not rasterized here and keep it.
    const double work = strokeWork(solidEdges, lengthPx, widthPx, rows);
    const bool fits = budget_.fits(work);
    budget_.spend(work);
    return fits || kind_ != PictureKind::Png;
}

double PictureDevice::pathLength(int* segments) const {
    // Along the control points, so never shorter than the path itself.
    cairo_path_t* path = cairo_copy_path(cr_);
    double length = 0, x = 0, y = 0, startX = 0, startY = 0;
    int pieces = 0;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        // A curve is flattened into many pieces.
        pieces += head.header.type == CAIRO_PATH_CURVE_TO  ? 16
                  : head.header.type == CAIRO_PATH_MOVE_TO ? 0
                                                           : 1;
        if (head.header.type == CAIRO_PATH_CLOSE_PATH) {
            length += std::hypot(startX - x, startY - y);
            x = startX;
            y = startY;
            continue;
        }
        for (int k = 1; k < head.header.length; ++k) {
            const double px = path->data[i + k].point.x, py = path->data[i + k].point.y;
            if (head.header.type == CAIRO_PATH_MOVE_TO) {
                startX = px;
                startY = py;
            } else {
                length += std::hypot(px - x, py - y);
            }
            x = px;
            y = py;
        }
    }
    cairo_path_destroy(path);
    if (segments != nullptr) *segments = pieces;
    return length;
}

double PictureDevice::trimPath(cairo_path_t* flat, double distance, bool atStart) {
    // The points of the first (or last) piece, from the end being trimmed.
    int first = -1, last = -1;  // element indices of the piece
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_type_t type = flat->data[i].header.type;
        if (type == CAIRO_PATH_MOVE_TO) {
            if (atStart && first >= 0) break;
            first = last = i;
        } else if (type == CAIRO_PATH_CLOSE_PATH) {
            if (first >= 0 && (atStart || i + 1 >= flat->num_data)) return 0;  // closed: no end
        } else {
            last = i;
        }
    }
    if (first < 0 || last <= first) return 0;
    const int n = (last - first) / 2 + 1;  // flat elements are two entries each
    auto* points = static_cast<cairo_path_data_t**>(std::malloc(sizeof(void*) * n));
    if (points == nullptr) return 0;
    for (int k = 0; k < n; ++k) points[atStart ? k : n - 1 - k] = &flat->data[first + 2 * k + 1];
    // Each point walked over moves onto the next until the distance is used.
    double left = distance;
    for (int k = 0; k + 1 < n && left > 0; ++k) {
        cairo_path_data_t& p = *points[k];
        const cairo_path_data_t& q = *points[k + 1];
        const double dx = q.point.x - p.point.x, dy = q.point.y - p.point.y;
        const double len = std::hypot(dx, dy);
        if (len <= left) {
            left -= len;
            p.point = q.point;
        } else {
            p.point.x += dx * left / len;
            p.point.y += dy * left / len;
            left = 0;
        }
    }
    std::free(points);
    return distance - left;
}

void PictureDevice::strokeLine() {
    const double width = std::fmax(sane(lineWidth_), hairline());
    cairo_set_line_width(cr_, width);
    setDash(lineType_, width);
    const bool smooth = boundStroke(width);
    if (!smooth) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    setSource(cr_, lineColour_);
    const bool plain = ends_[0].cap == ends_[1].cap && ends_[0].cap != CgiCapArrow;
    if (plain) {
        const int16_t cap = ends_[0].cap;
        cairo_set_line_cap(cr_, cap == CgiCapRound || cap == CgiCapRoundToo ? CAIRO_LINE_CAP_ROUND
                                : cap == CgiCapSquare                       ? CAIRO_LINE_CAP_SQUARE
                                                                            : CAIRO_LINE_CAP_BUTT);
        stroke(false);
    } else {
        strokeWithEnds(width);
    }
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

// An arrowhead at one end of a line: off for an end that is not one.
struct PictureDevice::ArrowHead {
    bool on = false;
    int16_t kind = CgiArrowNone;
    Vec tip, dir, normal;
    double w = 0, l = 0;
};

namespace {

using FlatPath = std::unique_ptr<cairo_path_t, decltype(&cairo_path_destroy)>;

// The two ends of a flattened path and the points they are reached from;
// false when the path has no second distinct point.
bool findEnds(const cairo_path_t* flat, Vec tips[2], Vec froms[2]) {
    Vec first{}, second{}, last{}, beforeLast{};
    bool haveFirst = false, haveSecond = false;
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t& head = flat->data[i];
        if (head.header.type == CAIRO_PATH_CLOSE_PATH || head.header.length < 2) continue;
        const Vec p{flat->data[i + 1].point.x, flat->data[i + 1].point.y};
        if (!haveFirst) {
            first = last = beforeLast = p;
            haveFirst = true;
            continue;
        }
        if (!haveSecond && (p.x != first.x || p.y != first.y)) {
            second = p;
            haveSecond = true;
        }
        if (p.x != last.x || p.y != last.y) {
            beforeLast = last;
            last = p;
        }
    }
    tips[0] = first;
    tips[1] = last;
    froms[0] = second;
    froms[1] = beforeLast;
    return haveSecond;
}

}  // namespace

void PictureDevice::strokeWithEnds(double width) {
    FlatPath flat(cairo_copy_path_flat(cr_), &cairo_path_destroy);
    Vec tips[2], froms[2];
    if (flat->status != CAIRO_STATUS_SUCCESS || flat->num_data == 0 ||
        !findEnds(flat.get(), tips, froms)) {
        flat.reset();
        stroke(false);
        return;
    }
    const ArrowHead heads[2] = {arrowHead(0, tips[0], froms[0], width),
                                arrowHead(1, tips[1], froms[1], width)};
    strokeTrimmed(flat.release(), heads);
    for (int e = 0; e < 2; ++e) paintEnd(e, heads[e], tips[e], froms[e], width);
    cairo_new_path(cr_);
}

// The head of `end` reached from `from`, its size in VDC units held to the
// page's diagonal.
PictureDevice::ArrowHead PictureDevice::arrowHead(int e, Vec tip, Vec from, double width) const {
    ArrowHead h;
    const LineEnd& end = ends_[e];
    if (end.cap != CgiCapArrow || end.arrow < CgiArrowFilled || end.arrow > CgiArrowOpen) return h;
    const double most = std::hypot(pageW_, pageH_) / pagePerVdc();
    const Vec d = sub(tip, from);
    const double len = length(d);
    h.on = true;
    h.kind = end.arrow;
    h.tip = tip;
    h.dir = {d.x / len, d.y / len};
    h.normal = {-h.dir.y, h.dir.x};
    h.w = end.widthRatio * width;
    if (!std::isfinite(h.w) || h.w <= 0) h.w = 8 * width;
    h.l = end.lengthRatio * h.w;
    if (!std::isfinite(h.l) || h.l <= 0) h.l = h.w;
    h.w = std::fmin(h.w, most);
    h.l = std::fmin(h.l, most);
    return h;
}

void PictureDevice::arrowHeadPath(const ArrowHead& h) {
    const Vec b{h.tip.x - h.dir.x * h.l, h.tip.y - h.dir.y * h.l};
    const Vec left{b.x + h.normal.x * h.w / 2, b.y + h.normal.y * h.w / 2};
    const Vec right{b.x - h.normal.x * h.w / 2, b.y - h.normal.y * h.w / 2};
    cairo_move_to(cr_, left.x, left.y);
    cairo_line_to(cr_, h.tip.x, h.tip.y);
    cairo_line_to(cr_, right.x, right.y);
    if (h.kind == CgiArrowBarbed) {  // the back swept in toward the tip
        const double notch = h.l * kBarbNotch;
        cairo_line_to(cr_, h.tip.x - h.dir.x * notch, h.tip.y - h.dir.y * notch);
    }
    if (h.kind != CgiArrowOpen) cairo_close_path(cr_);
}

// The line itself (taking `flat`), stopping where a filled head begins, with
// butt ends there; the other end's cap follows. (Clipping the heads out of the
// line instead costs cairo a polygon intersection that grows without bound
// with wide lines that cross themselves.)
void PictureDevice::strokeTrimmed(cairo_path_t* flatPath, const ArrowHead heads[2]) {
    FlatPath flat(flatPath, &cairo_path_destroy);
    // A plain head's line stops at its base, a barbed one's at its notch.
    auto headDepth = [](const ArrowHead& h) {
        return h.kind == CgiArrowBarbed ? h.l * kBarbNotch : h.l;
    };
    double trimmed = 0;
    if (heads[0].on && heads[0].kind != CgiArrowOpen)
        trimmed = trimPath(flat.get(), headDepth(heads[0]), true);
    if (heads[1].on && heads[1].kind != CgiArrowOpen)
        trimPath(flat.get(), headDepth(heads[1]), false);
    cairo_new_path(cr_);
    cairo_append_path(cr_, flat.get());
    flat.reset();
    // The dashes keep their places along the whole line.
    double dashes[kMaxDashes], offset = 0;
    const int count = currentDashes(dashes, &offset);
    if (trimmed > 0 && count > 0) cairo_set_dash(cr_, dashes, count, offset + trimmed);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    stroke(false);
}

// One end: its arrowhead, or its round or projecting square cap drawn as a
// shape (a butt end needs nothing).
void PictureDevice::paintEnd(int e, const ArrowHead& h, Vec tip, Vec from, double width) {
    const int16_t cap = ends_[e].cap;
    cairo_new_path(cr_);
    if (h.on) {
        arrowHeadPath(h);
        if (h.kind == CgiArrowOpen) {
            cairo_set_dash(cr_, nullptr, 0, 0);
            cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
            stroke(false);
        } else {
            fill(false);
        }
        return;
    }
    if (cap != CgiCapRound && cap != CgiCapRoundToo && cap != CgiCapSquare) return;
    const Vec d = sub(tip, from);
    const double len = length(d);
    const Vec u{d.x / len * width / 2, d.y / len * width / 2};
    const Vec n{-u.y, u.x};
    const Vec t = tip;
    if (cap == CgiCapSquare) {
        cairo_move_to(cr_, t.x + n.x, t.y + n.y);
        cairo_line_to(cr_, t.x + n.x + u.x, t.y + n.y + u.y);
        cairo_line_to(cr_, t.x - n.x + u.x, t.y - n.y + u.y);
        cairo_line_to(cr_, t.x - n.x, t.y - n.y);
        cairo_close_path(cr_);
    } else {
        cairo_arc(cr_, t.x, t.y, width / 2, 0, 2 * kPi);
    }
    fill(false);
}

// ---------------------------------------------------------------- attributes

void PictureDevice::LineTypeDefinition(const DriverIndexCell* lineType, const double* repeatLength,
                                       int32_t count, const DriverIndexCell* dashes) {
    if (lineType == nullptr || dashes == nullptr || count < 1 || count > kMaxDashes) return;
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (dashes[i].nValue < 0) return;
        sum += dashes[i].nValue;
    }
    if (sum <= 0) return;
    // The dash elements share the repeat length in proportion; without a usable
    // one they count in VDC units as they stand.
    double repeat = repeatLength != nullptr ? *repeatLength : 0;
    if (!std::isfinite(repeat) || repeat <= 0) repeat = sum;
    LineTypeDef* slot = nullptr;
    for (LineTypeDef& def : defs_)
        if (def.count > 0 && def.type == lineType->nValue) slot = &def;
    for (LineTypeDef& def : defs_)
        if (slot == nullptr && def.count == 0) slot = &def;
    if (slot == nullptr) slot = &defs_[kLineTypeSlots - 1];
    slot->type = lineType->nValue;
    slot->count = count;
    for (int32_t i = 0; i < count; ++i) slot->dashes[i] = dashes[i].nValue * repeat / sum;
}

void PictureDevice::LineType(const DriverIndexCell* lineType) {
    if (lineType != nullptr) lineType_ = lineType->nValue;
}

void PictureDevice::LineWidth(const double* width) {
    if (width != nullptr && std::isfinite(*width) && *width >= 0) lineWidth_ = *width;
}

void PictureDevice::LineColour(const DriverColour* colour) {
    if (colour != nullptr) lineColour_ = rgbOf(colour);
}

void PictureDevice::LineCap(int16_t end, int16_t cap, const double* widthRatio,
                            const double* lengthRatio) {
    if (end < 1 || end > 2) return;
    LineEnd& e = ends_[end - 1];
    e.cap = cap;
    if (widthRatio != nullptr) e.widthRatio = *widthRatio;
    if (lengthRatio != nullptr) e.lengthRatio = *lengthRatio;
}

void PictureDevice::LineArrow(int16_t end, int16_t kind, const double* widthRatio,
                              const double* lengthRatio) {
    if (end < 1 || end > 2) return;
    LineEnd& e = ends_[end - 1];
    e.arrow = kind;
    if (widthRatio != nullptr) e.widthRatio = *widthRatio;
    if (lengthRatio != nullptr) e.lengthRatio = *lengthRatio;
}

void PictureDevice::InteriorStyle(int16_t style) { interior_ = style; }

void PictureDevice::FillColour(const DriverColour* colour) {
    if (colour != nullptr) fillColour_ = rgbOf(colour);
}

void PictureDevice::HatchIndex(const DriverIndexCell* index) {
    if (index != nullptr) hatch_ = index->nValue;
}

void PictureDevice::PatternIndex(const DriverIndexCell* index) {
    if (index != nullptr) pattern_ = index->nValue;
}

void PictureDevice::EdgeWidth(const double* width) {
    if (width != nullptr && std::isfinite(*width) && *width >= 0) edgeWidth_ = *width;
}

void PictureDevice::EdgeColour(const DriverColour* colour) {
    if (colour != nullptr) edgeColour_ = rgbOf(colour);
}

void PictureDevice::EdgeVisibility(int16_t on) { edgeOn_ = on != 0; }

void PictureDevice::ColourTable(const DriverIndexCell* start, int16_t count,
                                const DriverColour* entries) {
    if (start == nullptr || entries == nullptr || count < 1) return;
    for (int i = 0; i < count; ++i) {
        const int index = start->nValue + i;
        if (index < 0) continue;
        if (index > 255) break;
        table_[index] = rgbOf(&entries[i]);
    }
}

}  // namespace zlunx2

// The picture devices: svg, pdf and png pages drawn with cairo. One class
// holds the page and the attribute state of the calls; the primitives, the
// text and the cell arrays live in picture.cpp, picture_text.cpp and
// picture_cells.cpp.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "device.h"

namespace zlunx2 {

enum class PictureKind { Svg, Pdf, Png };

// Opens the output file; null when it cannot be written or memory is short.
std::unique_ptr<Device> openPicture(PictureKind kind, const DeviceRequest& request);

struct Rgb {
    double r = 0, g = 0, b = 0;  // 0 to 1
};

struct Vec {
    double x = 0, y = 0;
};

class FontCache;
class SvgWriter;
class PdfWriter;
class ThinStroker;

// The rasterizer work left to one page, in edge-row crossings. Every stroke
// on the page is charged what it costs before it is drawn: however many
// strokes a drawing cuts its lines into, the page's work stays bounded (see
// PictureDevice::boundStroke for what is decided when a stroke does not fit).
class PageBudget {
public:
    explicit PageBudget(double page) : page_(page), left_(page) {}
    void reset() { left_ = page_; }
    double left() const { return left_; }
    bool fits(double work) const { return work <= left_; }
    void spend(double work) { left_ = work < left_ ? left_ - work : 0; }

private:
    double page_;
    double left_;
};

class PictureDevice final : public Device {
public:
    PictureDevice(PictureKind kind, std::FILE* file, const char* path, int dpi,
                  bool textAsPaths = false);
    ~PictureDevice() override;
    // A png picture as large as fits in width by height pixels (0: either
    // way), in place of the resolution.
    void fitInto(int width, int height) {
        fitWidth_ = width;
        fitHeight_ = height;
    }

    bool takeFailure() override;
    bool canFail() const override { return true; }

    void BeginPicture(const char*) override;
    void BeginPictureBody() override;
    void EndPicture() override;
    void CloseDevice(int16_t) override;

    void ViewportSpecMode(int16_t mode, const double* factor) override;
    void VdcExtent(const DriverRect* extent) override;
    void DeviceViewport(const DriverRect* viewport) override;

    void BackgroundColour(const DriverColour* colour) override;
    void AuxiliaryColour(const DriverColour* colour) override;
    void Transparency(int16_t on) override;
    void ClipRectangle(const DriverPoint* corners) override;
    void ClipIndicator(int16_t on) override;
    void BeginProtectionRegion(const DriverIndexCell* region) override;
    void EndProtectionRegion() override;
    void ProtectionRegionIndicator(const DriverIndexCell* region,
                                   const DriverIndexCell* indicator) override;

    void Polyline(int16_t count, const DriverPoint* points) override;
    void Polygon(int16_t count, const DriverPoint* points) override;
    void Rectangle(const DriverPoint* corners) override;
    void RoundedRectangle(const DriverPoint* corners, const DriverPoint* radii) override;
    void CircularArcCentre(const DriverPoint* centre, const DriverPoint* vectors,
                           const double* radius) override;
    void Ellipse(const DriverPoint* centre, const DriverPoint* diameters) override;
    void EllipticalArc(const DriverPoint* centre, const DriverPoint* diameters,
                       const DriverPoint* vectors) override;
    void EllipticalArcClose(const DriverPoint* centre, const DriverPoint* diameters,
                            const DriverPoint* vectors, int16_t closeType) override;
    void Polybezier(const DriverIndexCell* count, const DriverPoint* points,
                    const DriverIndexCell* continuity) override;
    void BeginFigure() override;
    void EndFigure() override;
    void Text(const DriverPoint* origin, int16_t final, const char* text) override;
    void AppendText(int16_t final, const char* text) override;
    void BeginCellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                        const DriverIndexCell* precision, int16_t, int16_t, const DriverIndexCell*,
                        int16_t) override;
    void CellArray(const DriverPoint* corners, const DriverIndexCell* dimensions,
                   const DriverIndexCell* precision, int16_t packed, const uint8_t* rows) override;

    void LineTypeDefinition(const DriverIndexCell* lineType, const double* repeatLength,
                            int32_t count, const DriverIndexCell* dashes) override;
    void LineType(const DriverIndexCell* lineType) override;
    void LineWidth(const double* width) override;
    void LineColour(const DriverColour* colour) override;
    void LineCap(int16_t end, int16_t cap, const double* widthRatio,
                 const double* lengthRatio) override;
    void LineArrow(int16_t end, int16_t kind, const double* widthRatio,
                   const double* lengthRatio) override;

    void InteriorStyle(int16_t style) override;
    void FillColour(const DriverColour* colour) override;
    void HatchIndex(const DriverIndexCell* index) override;
    void PatternIndex(const DriverIndexCell* index) override;
    void EdgeWidth(const double* width) override;
    void EdgeColour(const DriverColour* colour) override;
    void EdgeVisibility(int16_t on) override;
    void ColourTable(const DriverIndexCell* start, int16_t count,
                     const DriverColour* entries) override;

    void TextColour(const DriverColour* colour) override;
    void CharacterHeight(const double* height) override;
    void CharacterOrientation(const DriverPoint* vectors) override;
    void TextAlignment(const DriverIndexCell* alignment, const DriverPoint*) override;
    void TextFontName(const DriverFontName* font) override;
    void TextDecoration(int16_t decoration, const DriverColour* colour) override;
    void TextScript(int16_t script) override;
    void TextShadow(int16_t on, const DriverColour* colour, const DriverPoint* offset) override;

    // Limits that keep hostile numbers from sizing anything.
    static constexpr double kMaxPagePoints = 14400;  // 200 inches a side
    static constexpr double kMaxPixels = 36.0 * 1024 * 1024;
    static constexpr int kMaxDashes = 32;
    // The rasterizer work one page may spend on strokes, in edge-row
    // crossings (see boundStroke): a few seconds of drawing.
    static constexpr double kPageWork = 3e7;
    static constexpr int kLineTypeSlots = 16;
    static constexpr int kRegions = 8;
    static constexpr int kMaxRuns = 256;
    static constexpr size_t kMaxTextBytes = 64 * 1024;
    static constexpr double kMaxCells = 16.0 * 1024 * 1024;
    // Glyphs larger than this on the page, in pixels, or stretched further
    // one way than the other, are filled from their outlines.
    static constexpr double kLargestGlyphImage = 4096;
    static constexpr double kMostGlyphStretch = 64;

private:
    struct LineTypeDef {
        int16_t type = 0;
        int count = 0;
        double dashes[kMaxDashes] = {};  // in VDC, scaled to the repeat length
    };
    struct LineEnd {
        int16_t cap = CgiCapButt;
        int16_t arrow = CgiArrowNone;
        double widthRatio = 1, lengthRatio = 1;
    };
    struct Region {
        cairo_path_t* path = nullptr;
    };
    // One piece of a text with the attributes it came with.
    struct TextRun {
        size_t offset = 0, length = 0;      // in textBytes_
        cairo_font_face_t* face = nullptr;  // a reference of its own
        double capRatio = 0.72;
        Rgb colour;
        double height = 0;
        int16_t decoration = 0;
        Rgb decorationColour;
        int16_t script = 0;
        bool shadow = false;
        Rgb shadowColour;
        Vec shadowOffset;
    };

    // Page and coordinates.
    bool drawing() const { return cr_ != nullptr; }
    void openPage();
    void pageInPoints(double* wpt, double* hpt) const;
    void sizePage(double wpt, double hpt);
    bool createSurface();
    void finishPage();
    bool openNextFile();
    void fail() { failed_ = true; }
    void setVdcMatrix();
    double pagePerVdc() const;  // page units per VDC unit, the mean of both axes
    double hairline() const;    // the thinnest line, in VDC
    double sane(double width) const;
    void applyClip();

    // Painting: straight into cairo, or through the svg or pdf writer.
    // A context in error draws nothing more (the page has failed, as
    // finishPage says), and cairo answers some questions of such a context
    // with objects no one frees, so the painting calls ask it nothing.
    bool broken() const { return cairo_status(cr_) != CAIRO_STATUS_SUCCESS; }
    void fill(bool keepPath);
    void stroke(bool keepPath, bool pathJustFilled = false);
    void clip();
    void resetClip();
    void save();
    void restore();
    void paintPage();
    // Glyphs at the current point, filled, or stroked when outlined.
    void showText(const char* utf8, bool outlined);
    bool glyphsAsOutlines() const;

    // Paths and painting.
    Vec point(const DriverPoint& p) const;
    bool collecting() const { return inFigure_ || regionBeingDefined_ != 0; }
    bool beginShape(bool closed);
    void endShape(bool closed);
    void appendPoints(int count, const DriverPoint* points);
    bool arcPath(Vec centre, Vec a, Vec b, double t0, double t1);
    bool ellipseAngles(Vec centre, Vec a, Vec b, const DriverPoint* vectors, double* t0,
                       double* t1) const;
    void paintArea();
    void paintInterior();
    void paintHatch(int index);
    void paintPattern(int index);
    void strokeLine();
    void setDash(int16_t type, double width);
    // The dash pattern set on the page, or 0 when the line is solid.
    int currentDashes(double dashes[kMaxDashes], double* offset) const;
    // Charges the current path's stroke to the page's budget; false when it
    // is to be drawn without antialiasing.
    bool boundStroke(double width);
    // The same for filling the current path.
    bool boundFill();
    // Of the current path, in VDC; *segments: its drawn pieces.
    double pathLength(int* segments = nullptr) const;
    // Shortens the first or last piece of a flattened path by a distance
    // along it; returns how much was taken off.
    static double trimPath(cairo_path_t* flat, double distance, bool atStart);
    // A line whose ends are arrowheads or drawn caps: its ends found on the
    // flattened path, the line trimmed where filled heads begin, then each end.
    struct ArrowHead;
    void strokeWithEnds(double width);
    ArrowHead arrowHead(int end, Vec tip, Vec from, double width) const;
    void arrowHeadPath(const ArrowHead& head);
    void strokeTrimmed(cairo_path_t* flat, const ArrowHead heads[2]);
    void paintEnd(int end, const ArrowHead& head, Vec tip, Vec from, double width);

    // Text.
    void addRun(const char* text, bool withOrigin, const DriverPoint* origin);
    // Text: the runs measured, aligned and painted when the final piece arrives.
    struct PlacedRun;
    struct TextLine;
    void layoutText();
    void enterTextSpace(cairo_matrix_t* text);
    TextLine measureRuns(PlacedRun* placed);
    void alignLine(TextLine* line) const;
    void paintRun(const TextRun& run, const PlacedRun& placed, const cairo_matrix_t& text, double x,
                  double y);
    void clearText();

    PictureKind kind_;
    std::FILE* file_;
    char* path_;
    int dpi_;
    bool textAsPaths_;                  // svg text as glyph outlines, not <text>
    int fitWidth_ = 0, fitHeight_ = 0;  // the box of a png picture, when asked for
    int pictures_ = 0;
    bool failed_ = false;
    bool inPicture_ = false;

    cairo_surface_t* surface_ = nullptr;  // for svg and pdf: a bounded one never drawn on
    cairo_t* cr_ = nullptr;
    std::unique_ptr<SvgWriter> svg_;
    std::unique_ptr<PdfWriter> pdf_;     // the document of every page
    std::unique_ptr<ThinStroker> thin_;  // png lines of a few pixels
    double pageW_ = 0, pageH_ = 0;       // in page units
    cairo_matrix_t vdc_{};               // VDC to page

    int16_t viewportMode_ = 1;
    double metric_ = 25.4 / 72;  // millimetres per viewport unit
    double extent_[4] = {0, 0, 32767, 32767};
    double viewport_[4] = {0, 0, 32767, 32767};
    bool viewportSet_ = false;

    Rgb background_{1, 1, 1};
    Rgb auxiliary_{1, 1, 1};
    bool transparent_ = true;
    Rgb table_[256];

    double clip_[4] = {0, 0, 0, 0};
    bool clipSet_ = false;
    bool clipOn_ = true;
    Region regions_[kRegions];
    int regionBeingDefined_ = 0;  // 1-based, 0 when none
    int regionActive_ = 0;        // 1-based
    int16_t regionMode_ = 1;      // 1 off, 2 inside, 3 outside
    bool clipDirty_ = true;

    int16_t lineType_ = 1;
    double lineWidth_ = 0;
    PageBudget budget_{kPageWork};
    Rgb lineColour_;
    LineEnd ends_[2];
    LineTypeDef defs_[kLineTypeSlots];

    // Solid, as the filter's drawing state starts: the filter sends an interior
    // style only when a record changes it.
    int16_t interior_ = CgiInteriorSolid;
    Rgb fillColour_;
    int16_t hatch_ = CgiHatchHorizontal;
    int16_t pattern_ = 1;
    bool edgeOn_ = false;
    double edgeWidth_ = 0;
    Rgb edgeColour_;

    bool inFigure_ = false;
    bool joinNext_ = false;  // the next open primitive of a figure continues its path
    double bound_[4] = {-1e9, -1e9, 1e9, 1e9};  // VDC kept within 64 pages of the page

    Rgb textColour_;
    double charHeight_ = 0;
    Vec up_{0, -1}, base_{1, 0};
    int16_t alignH_ = 0, alignV_ = 0;
    DriverFontName font_{};
    int16_t decoration_ = 0;
    Rgb decorationColour_;
    int16_t script_ = 0;
    bool shadowOn_ = false;
    Rgb shadowColour_;
    Vec shadowOffset_;

    std::unique_ptr<FontCache> fonts_;
    Vec textOrigin_;
    Vec textNext_;  // where a text that has no origin of its own starts
    bool textOpen_ = false;
    TextRun runs_[kMaxRuns];
    int runCount_ = 0;
    char* textBytes_ = nullptr;
    size_t textSize_ = 0, textCapacity_ = 0;

    int16_t cellPrecision_ = 0;
};

// How much the matrix stretches a vector at least and at most.
inline void stretches(const cairo_matrix_t& m, double* least, double* most) {
    const double a = m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy;
    const double det = m.xx * m.yy - m.xy * m.yx;
    const double root = std::sqrt(std::fmax(0, a * a - 4 * det * det));
    *most = std::sqrt((a + root) / 2);
    *least = std::sqrt(std::fmax(0, (a - root) / 2));
}

// Colour of a driver record.
inline Rgb rgbOf(const DriverColour* colour) {
    if (colour == nullptr) return {};
    return {colour->bRed / 255.0, colour->bGreen / 255.0, colour->bBlue / 255.0};
}

}  // namespace zlunx2

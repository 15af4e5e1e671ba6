// The first pass over a DUV file: the colour list, the use of every colour
// name, and the resolution. A collector of the records that matter; every
// other record is passed over by its length.
#include <array>

#include "device.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

// What the pass reads of each record.
enum class Reads : uint8_t { kNothing, kColourUse, kCollects };

constexpr std::array<Reads, 256> kReads = [] {
    std::array<Reads, 256> reads{};
    for (const uint8_t code :
         {kRecColourDefCmyk, kRecColourDefCmykAlt, kRecColourDefRgb, kRecResolution, kRecFont,
          kRecTextStyle, kRecFontWeightName, kRecFontStyleName})
        reads[code] = Reads::kCollects;
    reads[kRecCurrentColour] = Reads::kColourUse;
    reads[kRecTextColour] = Reads::kColourUse;
    return reads;
}();

class Prescan {
public:
    // The host is asked to stop after each record; the driver is not asked
    // for errors, and a record that cannot be framed is not reported here.
    static constexpr Report kFramingReport = Report::kSilent;
    static constexpr StopCheck kStopCheck = StopCheck::kHost;
    // Most records are passed over by their length.
    static constexpr bool kPassesOverMost = true;

    Prescan(RecordReader& in, ColorList* colors, double* resolution)
        : in_(in), colors_(colors), resolution_(resolution) {}

    // Records it does not collect from are passed over by their length; a
    // use of the colour last found, by its name.
    int32_t passesOver(uint8_t code, const uint8_t* body, int32_t size) const {
        switch (kReads[code]) {
        case Reads::kNothing: [[likely]] return wholeBody(body, size);
        case Reads::kColourUse: {
            // The name last found has its use index already: in this pass
            // every lookup marks the colour it finds.
            uint16_t count = 0;
            const uint8_t* name = countedText(body, size, &count);
            return name != nullptr && lastFoundAs(colors_, name, count) != nullptr ? count + 2 : -1;
        }
        default: return -1;
        }
    }

    void record(uint8_t code, int32_t length) {
        switch (code) {
        case kRecColourDefCmyk: cmykColor(false); break;
        case kRecColourDefCmykAlt: cmykColor(true); break;
        case kRecColourDefRgb: rgbColor(); break;
        case kRecResolution: {
            double value;
            if (readFixed(&value, 1)) *resolution_ = value;
            break;
        }
        case kRecCurrentColour:
        case kRecTextColour: colourUse(); break;
        case kRecFont: font(); break;
        case kRecTextStyle: {
            int32_t bits;
            in_.longs(&bits, 1, Report::kSilent);
            break;
        }
        case kRecFontWeightName: weight_.reset(in_.string()); break;
        case kRecFontStyleName: style_.reset(in_.string()); break;
        // A negative length would move backwards and could repeat records without end.
        default: in_.skip(length, Report::kSilent); break;
        }
    }

private:
    // Fixed values of a colour record; unreadable numbers fail silently.
    bool readFixed(double* values, int32_t count) {
        int32_t raw[4] = {};
        if (!in_.longs(raw, count, Report::kSilent)) return false;
        for (int32_t i = 0; i < count; ++i) values[i] = fixedToDouble(raw[i]);
        return true;
    }

    // A colour defined by the file: the node comes first, its name is read into it.
    ColorNode* appendColor() {
        ColorNode* node = appendFileColor(colors_);
        if (node == nullptr) {
            in_.fail(ZEL_ERR_MEMORY, Report::kSilent);
            return nullptr;
        }
        node->name = in_.string();
        return node;
    }

    void cmykColor(bool withSpotName) {
        ColorNode* node = appendColor();
        if (withSpotName) OwnedText(in_.string());
        double cmyk[4];
        if (readFixed(cmyk, 4) && node != nullptr)
            cmykToRgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3], &node->red, &node->green, &node->blue);
    }

    void rgbColor() {
        ColorNode* node = appendColor();
        double rgb[3];
        if (readFixed(rgb, 3) && node != nullptr) {
            node->red = rgbPercentToByte(rgb[0]);
            node->green = rgbPercentToByte(rgb[1]);
            node->blue = rgbPercentToByte(rgb[2]);
        }
    }

    void colourUse() {
        char buffer[kShortName];
        OwnedText spill;
        const char* name = in_.shortString(buffer, sizeof buffer, spill);
        if (in_.failed()) {
            // ReadStringT has reported the failure; the pass reports it once more.
            zelgen_error(in_.structure(), in_.result());
        } else if (markColorAsUsed(colors_, name) != 0) {
            in_.fail(ZEL_ERR_UNDEFINED_COLOUR, Report::kReported);
        }
    }

    void font() {
        uint8_t flag = 0;
        if (!in_.bytes(&flag, 1, Report::kReported)) return;
        family_.reset(in_.string());
        if (flag == 1 || flag == 3) OwnedText(in_.string());
        if (flag == 2 || flag == 3) OwnedText(in_.string());
    }

    RecordReader& in_;
    ColorList* colors_;
    double* resolution_;
    // Font names are read as the drawing pass reads them, and not used here.
    OwnedText family_, weight_, style_;
};

}  // namespace
}  // namespace zel::duv

int32_t PrescanFile(InterpretStructure* structure, ZelHandle stream, zel::duv::ColorList** colors,
                    double* resolution) {
    using namespace zel::duv;
    // The drawing pass must start where this one did: a stream that cannot
    // tell its position, or go back to it, cannot be read twice.
    const int32_t start = zelSeek(stream, 0, ZEL_SEEK_CUR);
    if (start < 0) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    if (createColorList(colors) != 0) {
        zelgen_error(structure, ZEL_ERR_MEMORY);
        zelSeek(stream, start, ZEL_SEEK_SET);
        return ZEL_ERR_MEMORY;
    }
    RecordReader in(structure, stream);
    Prescan pass(in, *colors, resolution);
    const int32_t result = readRecords(in, pass);
    if (zelSeek(in.release(), start, ZEL_SEEK_SET) != start && result == 0) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    return result;
}

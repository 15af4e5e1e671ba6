// The first pass over a DUV file: the colour list, the use of every colour
// name, and the resolution.
#include "device.h"
#include "import.h"
#include "duv/winmem.h"
#include "duv/zelio.h"

namespace {

using zel::duv::ColorList;
using zel::duv::ColorNode;

class Prescan {
public:
    Prescan(InterpretStructure* structure, ZelHandle stream, ColorList* colors, double* resolution)
        : structure_(structure), stream_(stream), colors_(colors), resolution_(resolution) {}

    ~Prescan() {
        if_free(&family_);
        if_free(&weight_);
        if_free(&style_);
    }

    // Runs the pass from the current position; the first failure is the result.
    int32_t run() {
        uint8_t opcode = 0;
        while (result_ == 0 && opcode != zel::duv::kRecEnd) {
            int32_t length = 0;
            if (zelReadChar(stream_, &opcode, 1) != 1 || zelReadLong(stream_, &length, 1) != 1) {
                result_ = ZEL_ERR_READ;
                break;
            }
            record(opcode, length);
            if (result_ != 0) break;
            Get_Percent_Zelio(stream_, structure_);
            result_ = esc_chk(structure_);
            if (result_ != 0 && result_ != ZEL_ERR_STOPPED) zelgen_error(structure_, result_);
        }
        return result_;
    }

private:
    void fail(int32_t code) {
        if (result_ == 0) result_ = code;
    }

    // Fixed values of a colour record; unreadable numbers fail silently.
    bool readFixed(double* values, int32_t count) {
        int32_t raw[4] = {};
        if (zelReadLong(stream_, raw, count) != count) {
            fail(ZEL_ERR_READ);
            return false;
        }
        for (int32_t i = 0; i < count; ++i) values[i] = zel::duv::fixedToDouble(raw[i]);
        return true;
    }

    // A string that ReadStringT has reported already when it failed.
    char* readString() {
        char* text = nullptr;
        if (const int32_t code = ReadStringT(structure_, stream_, &text); code != 0) fail(code);
        return text;
    }

    void discardString() {
        char* text = readString();
        if_free(&text);
    }

    void retainString(char** slot) {
        if_free(slot);
        *slot = readString();
    }

    // A colour defined by the file: the node comes first, its name is read into it.
    ColorNode* appendColor() {
        ColorNode* node = zel::duv::appendFileColor(colors_);
        if (node == nullptr) {
            fail(ZEL_ERR_MEMORY);
            return nullptr;
        }
        if (const int32_t code = ReadStringT(structure_, stream_, &node->name); code != 0) fail(code);
        return node;
    }

    void cmykColor(bool withSpotName) {
        ColorNode* node = appendColor();
        if (withSpotName) discardString();
        double cmyk[4];
        if (readFixed(cmyk, 4) && node != nullptr)
            zel::duv::cmykToRgb(cmyk[0], cmyk[1], cmyk[2], cmyk[3], &node->red, &node->green,
                                &node->blue);
    }

    void rgbColor() {
        ColorNode* node = appendColor();
        double rgb[3];
        if (readFixed(rgb, 3) && node != nullptr) {
            node->red = zel::duv::rgbPercentToByte(rgb[0]);
            node->green = zel::duv::rgbPercentToByte(rgb[1]);
            node->blue = zel::duv::rgbPercentToByte(rgb[2]);
        }
    }

    void colourUse() {
        char* name = nullptr;
        const int32_t code = ReadStringT(structure_, stream_, &name);
        if (code != 0) {
            fail(code);
            zelgen_error(structure_, code);
        } else if (zel::duv::markColorAsUsed(colors_, name) != 0) {
            fail(ZEL_ERR_UNDEFINED_COLOUR);
            zelgen_error(structure_, ZEL_ERR_UNDEFINED_COLOUR);
        }
        if_free(&name);
    }

    void font() {
        uint8_t flag = 0;
        if (zelReadChar(stream_, &flag, 1) != 1) {
            fail(ZEL_ERR_READ);
            zelgen_error(structure_, ZEL_ERR_READ);
            return;
        }
        retainString(&family_);
        if (flag == 1 || flag == 3) discardString();
        if (flag == 2 || flag == 3) discardString();
    }

    void skip(int32_t length) {
        // A negative length would move backwards and could repeat records without end.
        if (length < 0 || zelSeek(stream_, length, ZEL_SEEK_CUR) < 0) fail(ZEL_ERR_READ);
    }

    void record(uint8_t opcode, int32_t length) {
        using namespace zel::duv;
        switch (opcode) {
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
                if (zelReadLong(stream_, &bits, 1) != 1) fail(ZEL_ERR_READ);
                break;
            }
            case kRecFontWeightName: retainString(&weight_); break;
            case kRecFontStyleName: retainString(&style_); break;
            default: skip(length); break;
        }
    }

    InterpretStructure* structure_;
    ZelHandle stream_;
    ColorList* colors_;
    double* resolution_;
    int32_t result_ = 0;
    // Font names are read as the drawing pass reads them, and not used here.
    char* family_ = nullptr;
    char* weight_ = nullptr;
    char* style_ = nullptr;
};

}  // namespace

int32_t PrescanFile(InterpretStructure* structure, ZelHandle stream, ColorList** colors,
                    double* resolution) {
    // The drawing pass must start where this one did: a stream that cannot
    // tell its position, or go back to it, cannot be read twice.
    const int32_t start = zelSeek(stream, 0, ZEL_SEEK_CUR);
    if (start < 0) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    if (zel::duv::createColorList(colors) != 0) {
        zelgen_error(structure, ZEL_ERR_MEMORY);
        zelSeek(stream, start, ZEL_SEEK_SET);
        return ZEL_ERR_MEMORY;
    }
    const int32_t result = Prescan(structure, stream, *colors, resolution).run();
    if (zelSeek(stream, start, ZEL_SEEK_SET) != start && result == 0) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    return result;
}

// The interpreter: opens the input, loads the driver, runs the prescan, sets
// up the picture, hands every record to its handler and releases everything.
#include <array>

#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

// One import runs from opening the input to releasing the driver, under an object whose destructor
// cleans up on every way out. The header is checked first, then a device is opened and a prescan
// collects the colours and the resolution, which must be known before any length can be scaled.
// Only then is the picture set up and the same stream read again, with each record sent through a
// table indexed by its code. Handlers share the Import object, and the first error becomes the
// result.
constexpr char kPictureTitle[] = "PICTURE TITLE HERE";

// Codes not listed keep a null entry, which the drawing pass takes as a record to skip. That
// includes the colour definitions and the resolution, whose values come from the prescan.
const std::array<RecordHandler, 256> kHandlers = [] {
    std::array<RecordHandler, 256> table{};
    table[kRecDashPattern] = handleDashPattern;
    table[kRecRotation] = handleRotation;
    table[kRecPenPattern] = handlePenPattern;
    table[kRecFillPattern] = handleFillPattern;
    table[kRecLineWidth] = handleLineWidth;
    table[kRecCurrentColour] = handleCurrentColour;
    table[kRecDashMode] = handleDashMode;
    table[kRecArrowStyle] = handleArrowStyle;
    table[kRecLineEndB] = handleLineEndB;
    table[kRecLineEndA] = handleLineEndA;
    table[kRecCurveMode] = handleCurveMode;
    table[kRecFont] = handleFont;
    table[kRecTextSize] = handleTextSize;
    table[kRecTextStyle] = handleTextStyle;
    table[kRecTextColour] = handleTextColour;
    table[kRecFontWeightName] = handleFontWeightName;
    table[kRecFontStyleName] = handleFontStyleName;
    table[kRecEllipse] = handleEllipse;
    table[kRecPolygon] = handlePolygon;
    table[kRecPolyline] = handlePolyline;
    table[kRecRectangle] = handleRectangle;
    table[kRecRoundRect] = handleRoundRect;
    table[kRecArc] = handleArc;
    table[kRecBitmap] = handleBitmap;
    table[kRecTextBegin] = handleTextBegin;
    table[kRecTextRun] = handleTextRun;
    table[kRecTextEnd] = handleTextEnd;
    table[kRecClipBegin] = handleClipBegin;
    table[kRecClipEnd] = handleClipEnd;
    return table;
}();

// The input in the first form that applies: the host's stream function, the
// host's in-memory copy when no path is given, or the named file.
class Input {
public:
    explicit Input(InterpretStructure* s) : structure_(s) {}
    // The stream goes first, because it may be reading from the memory that the unlock gives up.
    ~Input() {
        if (stream_ != 0) zelClose(stream_);
        if (memory_ != 0) GlobalUnlock(memory_);
    }

    // The host's stream function wins even when a path is set; the memory copy needs an empty
    // path.
    ZelHandle open() {
        ZelIOSource source{};
        if (structure_->Options.lpfnHostStream != nullptr) {
            source.lpData = structure_->lpImportRecord->dwStreamContext;
            source.lpfnCallback = structure_->Options.lpfnHostStream;
            stream_ = zelOpen(structure_->szFileName, &source, ZEL_OPEN_READ);
        } else if (HostStatusBlock* status = structure_->lpStatus;
                   status != nullptr && status->hMemoryCopy != 0 &&
                   structure_->szFileName[0] == '\0') {
            memory_ = status->hMemoryCopy;
            locked_ = GlobalLock(memory_);
            // The source gets the address of the locked_ member, not of the data itself, so this
            // object must stay in place while the stream is open.
            source.lpData = reinterpret_cast<ZelWord>(&locked_);
            source.dwSize = GlobalSize(memory_);
            stream_ = zelOpen(nullptr, &source, ZEL_OPEN_READ);
        } else {
            stream_ = zelOpen(structure_->szFileName, nullptr, ZEL_OPEN_READ);
        }
        return stream_;
    }

private:
    InterpretStructure* structure_;
    ZelHandle stream_ = 0;
    ZelHandle memory_ = 0;  // the host's, only locked here
    void* locked_ = nullptr;
};

class Interpreter {
public:
    // The structure must be set before attach is called, since attach hands it to the record
    // reader.
    explicit Interpreter(InterpretStructure* structure) : input_(structure) {
        im_.structure = structure;
    }

    ~Interpreter() {
        freeColorList(&im_.colors);
        // The drawing state releases its strings and clip stack itself.
        if (im_.binding != nullptr) {
            CloseGDSF(im_.binding);
            // Cleared so that the structure, which outlives this object, does not keep a pointer
            // to the closed driver.
            im_.structure->lpDriver = nullptr;
        }
        // The stream and the memory copy are released by input_.
    }

    int32_t run() {
        InterpretStructure* s = im_.structure;
        s->lpDriver = nullptr;
        im_.attach(input_.open());
        if (im_.stream == 0) return fail(ZEL_ERR_OPEN_INPUT);
        Get_File_Size_Zelio(im_.stream, s);

        int32_t width = 0, height = 0;
        // RecogniseDuv does not report its failures, so fail does it here; the prescan reports its
        // own.
        if (const int32_t code = RecogniseDuv(im_.stream, &width, &height); code != 0)
            return fail(code);

        im_.binding = OpenGDSF(nullptr);
        s->lpDriver = im_.binding;
        if (im_.binding == nullptr) return fail(ZEL_ERR_MEMORY);
        // The handlers draw through this object, so it has to be made from the binding before any
        // record is read.
        im_.driver = DriverCalls(im_.binding);
        cgi<CgiSlotSetHostStrings>(im_.binding, s->szHostString1, s->szHostString2,
                                   s->szHostString3);

        result_ = OpenDevice(s);
        if (result_ != 0) return result_;  // the device is not open; OpenDevice reported
        announce(ZEL_PHASE_PRESCAN);

        result_ = PrescanFile(s, im_.stream, &im_.colors, &im_.resolution);
        // A zero resolution would shrink every length to nothing and make drawPicture divide by
        // zero.
        if (im_.resolution == 0.0) im_.resolution = kDefaultResolution;
        if (result_ == 0) {
            drawPicture(width, height);
            // Calls back into passesOver and record below. EndPic follows even when reading fails,
            // so a picture that was begun is also ended.
            result_ = readRecords(im_.in, *this);
            EndPic(s);
        }
        // Runs after a failed prescan as well, since the device is open by then. Its own error
        // counts only when nothing failed earlier.
        const int32_t closed = CloseDevice(s);
        if (closed != 0 && result_ == 0) result_ = closed;
        return result_;
    }

    // The drawing pass: every record to its handler. A negative length
    // would move backwards: the record cannot be read.
    static constexpr Report kFramingReport = Report::kReported;
    static constexpr StopCheck kStopCheck = StopCheck::kHostAndDriver;
    // Most records have a handler.
    static constexpr bool kPassesOverMost = false;
    // Records without a handler are passed over by their length.
    int32_t passesOver(uint8_t code, const uint8_t* body, int32_t size) const {
        // -1 sends the record on to record(). wholeBody gives the same answer when the body is not
        // wholly buffered, and record() then skips it through the reader.
        if (kHandlers[code] != nullptr) [[likely]]
            return -1;
        return wholeBody(body, size);
    }
    // Handlers read their own fields and leave the reader where the next record starts, so the
    // length is used for skipping only when there is no handler.
    void record(uint8_t code, int32_t length) {
        if (length < 0) return im_.fail(ZEL_ERR_READ);
        if (const RecordHandler handler = kHandlers[code]) return handler(im_, length);
        im_.in.skip(length, Report::kReported);
    }

private:
    // Reports the code, keeps it and returns it, so that run can leave in one statement.
    int32_t fail(int32_t code) {
        zelgen_error(im_.structure, code);
        result_ = code;
        return code;
    }

    void announce(int32_t phase) {
        // Without a status block the host simply gets no progress calls.
        const HostStatusBlock* status = im_.structure->lpStatus;
        if (status != nullptr)
            CallGetSet_Status(status->lpfnStatus, status->dwContext, ZEL_STATUS_PROGRESS, phase, 0,
                              0, 0, nullptr);
    }

    void drawPicture(int32_t width, int32_t height) {
        InterpretStructure* s = im_.structure;
        const DriverBinding* b = im_.binding;
        cgi<CgiSlotModeSelect65>(b, int16_t{1});
        cgi<CgiSlotModeSelect29>(b, int16_t{1});
        BeginPic(s, kPictureTitle);
        // The driver's colour has other members between its channels, while this call takes three
        // adjacent bytes.
        const uint8_t white[3] = {kWhite.bRed, kWhite.bGreen, kWhite.bBlue};
        SetBackgroundColor(s, white);

        // The first corner has the full height and the second has zero, so y grows downward. A
        // page of 612 by 792 points at 144 gives (0, 1584) and (1224, 0).
        im_.extent.x0.dValue = 0.0;
        im_.extent.y0.dValue = im_.deviceLength(height);
        im_.extent.x1.dValue = im_.deviceLength(width);
        im_.extent.y1.dValue = 0.0;
        cgi<CgiSlotVdcExtent>(b, &im_.extent);
        // Millimetres per device unit: 25.4 / 144 is about 0.176, so 1224 units come to 215.9 mm.
        const double metric = 25.4 / im_.resolution;
        cgi<CgiSlotViewportSpecMode>(b, int16_t{1}, &metric);
        SetViewport(s, 1, &im_.extent, 1);
        cgi<CgiSlotModeSelect53>(b, int16_t{1});
        BeginPicBody(s);

        cgi<CgiSlotEdgeVisibility>(b, int16_t{1});
        announce(ZEL_PHASE_BODY);
        cgi<CgiSlotTransparency>(b, int16_t{0});
        cgi<CgiSlotAuxiliaryColour>(b, &kWhite);
    }

    Input input_;  // closed last, after the driver is released
    Import im_;
    int32_t result_ = 0;
};

}  // namespace

}  // namespace zel::duv

// The temporary object lives until the result has been returned from run, then its destructor
// releases the colours, the driver and the input.
int32_t im_duv(InterpretStructure* structure) { return zel::duv::Interpreter(structure).run(); }

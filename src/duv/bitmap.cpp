// Bitmap records: a raster image (32-byte header, colour map, rows raw or
// run-length encoded) placed in a box, handed to the driver as a cell array
// in bands of rows so that memory stays bounded whatever the image's size.
#include <algorithm>
#include <climits>
#include <cstring>

#include "cgicall.h"
#include "device.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

constexpr int32_t kRasterMagic = 0x59A66A95;
// Row bytes per band; a band still holds one row when a row is longer.
constexpr int32_t kBandBytes = 32256;
constexpr int32_t kMapPlaneEntries = 256;
// The driver's cell-array dimensions are 16-bit cells.
constexpr int32_t kMaxDimension = INT16_MAX;
constexpr int32_t kMaxDepth = 32;

// Raw layouts: old raw (0), standard (1) and raw with true-colour samples in
// red, green, blue order (3). Every other type is run-length encoded.
constexpr int32_t kTypeOld = 0;
constexpr int32_t kTypeStandard = 1;
constexpr int32_t kTypeRgb = 3;

constexpr DriverColour kBlack = {};

struct RasterHeader {
    int32_t magic, width, height, depth, length, type, mapType, mapLength;
};

// Bytes of one row: as stored (row bytes), in the file (even) and in the
// band buffer (a multiple of 4).
struct RowLayout {
    int32_t rowBytes = 0, fileRow = 0, memoryRow = 0;
};

bool layoutOf(const RasterHeader& h, RowLayout* layout) {
    if (h.width <= 0 || h.width > kMaxDimension || h.depth <= 0 || h.depth > kMaxDepth)
        return false;
    const int64_t rowBytes = (int64_t{h.width} * h.depth + 7) / 8;
    layout->rowBytes = static_cast<int32_t>(rowBytes);
    layout->fileRow = static_cast<int32_t>((rowBytes + 1) & ~int64_t{1});
    layout->memoryRow = static_cast<int32_t>((rowBytes + 3) & ~int64_t{3});
    return true;
}

bool isRaw(int32_t type) { return type == kTypeOld || type == kTypeStandard || type == kTypeRgb; }

// Reads the rows of one band after another. Run-length data keeps, between
// bands, the copies of a run that the previous band had no room for, so that
// every decoded byte lands in its row however far a run reaches.
class ScanLines {
public:
    ScanLines(RecordReader& in, const RasterHeader& header, const RowLayout& layout)
        : in_(in), header_(header), layout_(layout) {}

    // 0, or 14 when the data ends first.
    int32_t read(uint8_t* rows, int32_t count) {
        const int32_t result = isRaw(header_.type) ? readRaw(rows, count) : readRuns(rows, count);
        if (result == 0 && header_.type == kTypeRgb) toStandardOrder(rows, count);
        return result;
    }

private:
    int32_t readRaw(uint8_t* rows, int32_t count) {
        for (int32_t row = 0; row < count; ++row, rows += layout_.memoryRow)
            if (!in_.bytes(rows, layout_.fileRow, Report::kSilent)) return ZEL_ERR_READ;
        return 0;
    }

    int32_t readRuns(uint8_t* rows, int32_t count) {
        const int32_t fileRow = layout_.fileRow;
        int32_t row = 0;
        while (row < count) {
            if (runLeft_ == 0) {
                if (at_ == end_ && !fill()) return ZEL_ERR_READ;
                if (*at_ != 0x80) {
                    // Bytes other than 0x80 stand for themselves: as many at
                    // once as the row and the input at hand hold.
                    const auto span = std::min<ptrdiff_t>(fileRow - position_, end_ - at_);
                    const auto* marker = static_cast<const uint8_t*>(
                        std::memchr(at_, 0x80, static_cast<size_t>(span)));
                    const auto n =
                        static_cast<int32_t>((marker != nullptr ? marker : at_ + span) - at_);
                    std::memcpy(rows + position_, at_, static_cast<size_t>(n));
                    at_ += n;
                    position_ += n;
                } else {
                    ++at_;
                    runValue_ = 0x80;
                    runLeft_ = 1;
                    uint8_t n = 0;
                    if (!next(&n)) return ZEL_ERR_READ;
                    if (n != 0) {
                        if (!next(&runValue_)) return ZEL_ERR_READ;
                        runLeft_ = n + 1;
                    }
                }
            }
            if (runLeft_ != 0) {
                const int32_t piece = std::min(runLeft_, fileRow - position_);
                std::memset(rows + position_, runValue_, static_cast<size_t>(piece));
                position_ += piece;
                runLeft_ -= piece;
            }
            if (position_ >= fileRow) {
                rows += layout_.memoryRow;
                ++row;
                position_ = 0;
            }
        }
        return 0;
    }

    bool next(uint8_t* byte) {
        if (at_ == end_ && !fill()) return false;
        *byte = *at_++;
        return true;
    }

    // The next piece of input, as much as one read of the stream would
    // give: in place while the stream's buffer holds it. Reading ahead past
    // the image is harmless: the record's end is sought afterwards.
    bool fill() {
        constexpr int32_t kPiece = sizeof input_;
        if (const uint8_t* buffered = in_.inPlace(kPiece)) {
            in_.skip(kPiece, Report::kSilent);
            at_ = buffered;
            end_ = buffered + kPiece;
            return true;
        }
        const int32_t got = zelReadChar(in_.release(), input_, kPiece);
        if (got <= 0) return false;
        at_ = input_;
        end_ = input_ + got;
        return true;
    }

    // Samples in red, green, blue order become blue, green, red as in the
    // standard layout.
    void toStandardOrder(uint8_t* rows, int32_t count) const {
        const int32_t bytes = header_.depth == 24 ? 3 : header_.depth == 32 ? 4 : 0;
        if (bytes == 0) return;
        const int32_t first = bytes == 4 ? 1 : 0;  // 32-bit pixels lead with a pad byte
        for (int32_t row = 0; row < count; ++row, rows += layout_.memoryRow)
            for (int32_t x = 0; x + bytes <= layout_.rowBytes; x += bytes)
                std::swap(rows[x + first], rows[x + first + 2]);
    }

    RecordReader& in_;
    const RasterHeader& header_;
    const RowLayout& layout_;
    int32_t position_ = 0;  // bytes of the current row already decoded
    uint8_t runValue_ = 0;
    int32_t runLeft_ = 0;  // copies of the current unit still to write
    uint8_t input_[4096];
    const uint8_t* at_ = nullptr;  // the input at hand: in input_ or the stream's buffer
    const uint8_t* end_ = nullptr;
};

// Loads the first 256 entries of each colour-map plane into the colour table
// and leaves the stream behind the map. 0, 14 or 27 (the table's own memory),
// reported.
int32_t loadColourMap(InterpretStructure* structure, ZelHandle stream, int32_t mapLength) {
    auto fail = [structure](int32_t code) {
        zelgen_error(structure, code);
        return code;
    };
    const int32_t perPlane = mapLength / 3;
    const int32_t n = std::min(perPlane, kMapPlaneEntries);
    LockedBlock block(GlobalAlloc(ZEL_GMEM_FLAGS, static_cast<uint32_t>(3 * n)));
    auto* entries = static_cast<uint8_t*>(block.data());
    if (entries == nullptr) {
        // Without memory the map is passed over and the table stays as it is.
        return zelSeek(stream, mapLength, ZEL_SEEK_CUR) < 0 ? fail(ZEL_ERR_READ) : 0;
    }
    uint8_t plane[kMapPlaneEntries];
    for (int32_t component = 0; component < 3; ++component) {
        if (zelReadChar(stream, plane, n) != n) return fail(ZEL_ERR_READ);
        for (int32_t i = 0; i < n; ++i) entries[3 * i + component] = plane[i];
        if (perPlane > n && zelSeek(stream, perPlane - n, ZEL_SEEK_CUR) < 0)
            return fail(ZEL_ERR_READ);
    }
    if (const int32_t rest = mapLength - 3 * perPlane;
        rest > 0 && zelSeek(stream, rest, ZEL_SEEK_CUR) < 0)
        return fail(ZEL_ERR_READ);
    // A table the driver did not get is a failure, not a picture in the wrong colours.
    return SetColorTable(structure, 0, n, entries);
}

// The corners of a cell array: first cell P, opposite corner Q, end of the
// first row R.
struct Corners {
    DriverPoint p[3];
};

Corners cornersOf(double x, double y, double w, double h, bool mirror) {
    Corners c;
    c.p[0] = mirror ? DriverPoint{x + w, y} : DriverPoint{x, y};
    c.p[1] = mirror ? DriverPoint{x, y + h} : DriverPoint{x + w, y + h};
    c.p[2] = {c.p[1].x, c.p[0].y};
    return c;
}

}  // namespace

void handleBitmap(Import& im, int32_t length) {
    const int32_t start = im.in.position();
    const int32_t code =
        ProcessBitmap(im.structure, im.in.release(), im.state.rotation, im.resolution);
    if (code != 0) im.in.fail(code, Report::kSilent);  // reported already
    // Whatever happened, the next record starts where the length says.
    const int64_t end = int64_t{start} + length;
    if (start < 0 || end > INT32_MAX ||
        zelSeek(im.stream, static_cast<int32_t>(end), ZEL_SEEK_SET) < 0) {
        if (im.result() == 0) im.fail(ZEL_ERR_READ);
    }
}

}  // namespace zel::duv

int32_t ProcessBitmap(InterpretStructure* structure, ZelHandle stream, double rotation,
                      double resolution) {
    using namespace zel::duv;
    using zel::cgi;
    const DriverBinding* binding = structure->lpDriver;
    auto fail = [structure](int32_t code) {
        zelgen_error(structure, code);
        return code;
    };

    // The stream stands where the reading stopped, whichever way this ends.
    RecordReader in(structure, stream);
    struct Release {
        RecordReader& in;
        ~Release() { in.release(); }
    } release{in};

    int32_t box[4] = {};
    uint8_t mirror = 0;
    int32_t fields[8] = {};
    if (!in.longs(box, 4, Report::kSilent) || !in.bytes(&mirror, 1, Report::kSilent) ||
        !in.longs(fields, 8, Report::kSilent))
        return fail(ZEL_ERR_READ);
    const RasterHeader header = {fields[0], fields[1], fields[2], fields[3],
                                 fields[4], fields[5], fields[6], fields[7]};
    const double X = fixedToDevice(box[0], resolution);
    double Y = fixedToDevice(box[1], resolution);
    const double W = fixedToDevice(box[2], resolution);
    const double H = fixedToDevice(box[3], resolution);
    if (header.magic != kRasterMagic) return fail(ZEL_ERR_READ);

    int32_t result = 0;
    if (header.mapLength < 0)
        result = fail(ZEL_ERR_READ);
    else if (header.mapLength != 0)
        result = loadColourMap(structure, in.release(), header.mapLength);

    RowLayout layout;
    // A row the driver cannot be told about, or of no size, draws nothing.
    if (!layoutOf(header, &layout) || header.height < 0 || header.height > kMaxDimension)
        return result;
    int32_t height = header.height;
    int32_t bandRows = std::min(height, std::max(kBandBytes / layout.memoryRow, 1));
    LockedBlock band;
    if (bandRows > 0) {
        band.reset(GlobalAlloc(ZEL_GMEM_FLAGS, static_cast<uint32_t>(layout.memoryRow * bandRows)));
        if (band.handle() == 0) return result;  // nothing drawn, nothing said
    }
    const double rowHeight = H / height;

    const bool bilevel = header.mapLength == 0 && header.depth == 1;
    if (bilevel) {
        cgi<CgiSlotFillColour>(binding, &kWhite);
        cgi<CgiSlotAuxiliaryColour>(binding, &kBlack);
    }
    const DriverIndexCell precision = {static_cast<int16_t>(bilevel ? INT16_MIN : -header.depth),
                                       0};

    const bool mirrored = mirror != 0;
    Corners whole = cornersOf(X, Y, W, H, mirrored);
    DriverPoint centre{};
    if (rotation != 0.0) {
        FindCenter(&centre, whole.p, 3);
        RotatePoint(&centre, whole.p, 3, rotation);
    }
    const DriverIndexCell dimensions[2] = {{static_cast<int16_t>(header.width), 0},
                                           {static_cast<int16_t>(height), 0}};
    static constexpr DriverIndexCell kSelection = {3, 0};
    cgi<CgiSlotBeginCellArray>(binding, whole.p, dimensions, &precision, int16_t{0}, int16_t{1},
                               &kSelection, int16_t{0});

    ScanLines scan(in, header, layout);
    auto* rows = static_cast<uint8_t*>(band.data());
    while (bandRows > 0 && result == 0) {
        result = scan.read(rows, bandRows);
        if (result != 0) {
            zelgen_error(structure, result);
        } else {
            Corners part = cornersOf(X, Y, W, bandRows * rowHeight, mirrored);
            Y = part.p[1].y;
            if (rotation != 0.0) RotatePoint(&centre, part.p, 3, rotation);
            const DriverIndexCell bandSize[2] = {{static_cast<int16_t>(header.width), 0},
                                                 {static_cast<int16_t>(bandRows), 0}};
            cgi<CgiSlotCellArray>(binding, part.p, bandSize, &precision, int16_t{1},
                                  static_cast<const uint8_t*>(rows));
            result = in.step(StopCheck::kHostAndDriver) ? 0 : in.result();
        }
        height -= bandRows;
        bandRows = std::min(height, bandRows);
    }
    cgi<CgiSlotEndCellArray>(binding);
    return result;
}

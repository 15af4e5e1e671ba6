// Reading the DUV format: recognising a file, counted strings and the typed
// reads that record handlers make.
#include <cctype>
#include <cstring>

#include "device.h"
#include "duv/winmem.h"
#include "duv/winstrs.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {
namespace {

constexpr int32_t kHeaderWindow = 20;
constexpr const char kHeaderName[] = "DIREVAZODUD";

// Memory layouts of the two opening records as the format strings lay them out.
struct VersionRecord {  // "clc"
    uint8_t code;
    int32_t length;
    uint8_t value;
};
static_assert(sizeof(VersionRecord) == 12);

struct PictureSizeRecord {  // "c5l"
    uint8_t code;
    int32_t length;
    int32_t box[4];  // two unused values, then width and height
};
static_assert(sizeof(PictureSizeRecord) == 24);

}  // namespace

}  // namespace zel::duv

int32_t ReadStringT(InterpretStructure* structure, ZelHandle stream, char** out) {
    *out = nullptr;
    int16_t length = 0;
    if (zelReadShort(stream, &length, 1) != 1) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    const auto count = static_cast<uint16_t>(length);
    auto* text = static_cast<char*>(memalloc(size_t{count} + 1));
    if (text == nullptr) {
        zelgen_error(structure, ZEL_ERR_MEMORY);
        return ZEL_ERR_MEMORY;
    }
    *out = text;
    if (count > 0 && zelReadChar(stream, text, count) != count) {
        zelgen_error(structure, ZEL_ERR_READ);
        return ZEL_ERR_READ;
    }
    return 0;
}

int32_t RecogniseDuv(ZelHandle stream, int32_t* width, int32_t* height) {
    using namespace zel::duv;
    zelSetDataFormat(stream, 1, 0);
    char header[kHeaderWindow + 1] = {};
    if (zelRead(stream, header, kHeaderWindow) != kHeaderWindow) return ZEL_ERR_READ;
    // The header is the text up to its first ">"; a zero byte ends it early.
    char* close = std::strchr(header, '>');
    if (close == nullptr) return ZEL_ERR_NOT_DUV;
    close[1] = '\0';
    const auto headerLength = static_cast<int32_t>(close + 1 - header);
    strupr(header);
    if (std::strstr(header, kHeaderName) == nullptr) return ZEL_ERR_NOT_DUV;
    if (zelSeek(stream, headerLength, ZEL_SEEK_SET) != headerLength) return ZEL_ERR_READ;

    VersionRecord version{};
    if (zelReadStruct(stream, "clc", &version, 1) != 1) return ZEL_ERR_READ;
    if (version.code != kRecVersion || version.length != 1) return ZEL_ERR_NO_VERSION;

    PictureSizeRecord picture{};
    if (zelReadStruct(stream, "c5l", &picture, 1) != 1) return ZEL_ERR_READ;
    if (picture.code != kRecPictureSize || picture.length != 16) return ZEL_ERR_READ;
    *width = picture.box[2];
    *height = picture.box[3];
    return 0;
}

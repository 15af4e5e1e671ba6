// The DUV record catalogue as the tools see it: codes, names and the shape of
// each record's body, so that a body can be decoded into fields and written
// back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace duvtext {

// One kind of field of a record body, in file order.
enum class Field : uint8_t {
    Byte,       // 8 bits
    Short,      // 16 bits, big-endian
    Long,       // 32 bits, big-endian, signed
    Fixed,      // 16.16 fixed value
    String,     // 16-bit length and that many bytes
    PointList,  // long count N, then N pairs of fixed values
    DashList,   // 16-bit count N, then N fixed values
    FontNames,  // flag byte, family string, one more string per flag bit 1 and 2
    Raster,     // the rest of the body, bytes (an embedded raster image)
};

struct RecordKind {
    uint8_t code;
    std::string_view name;
    std::span<const Field> fields;  // empty: a record without a body
};

// The named record of `code`, or null for a code the catalogue does not name.
const RecordKind* recordByCode(uint8_t code);
// The record called `name` (letter case ignored), or null.
const RecordKind* recordByName(std::string_view name);

constexpr uint8_t kCodeVersion = 1;
constexpr uint8_t kCodePictureSize = 2;
constexpr uint8_t kCodeEnd = 255;

// Header magic, looked for in the upper-cased header text.
constexpr std::string_view kHeaderName = "DIREVAZODUD";
// The header lies within the first 20 bytes of a file.
constexpr size_t kHeaderWindow = 20;

}  // namespace duvtext

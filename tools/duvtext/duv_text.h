// The DUV text form: a readable listing of a DUV file that assembles back to
// the same bytes.
//
//   header "<DIREVAZODUD>"          the header bytes, written as they stand
//   Version 0                       a record by name, its fields in file order
//   PictureSize 0 0 612 792         fixed values as decimals ($0001FFFF: raw 32 bits)
//   Polyline (0, 0) (10.5, 20)      point lists without their count
//   CurrentColour "Red"             strings with C escapes (\" \\ \n \r \t \xHH)
//   Bitmap 0 0 72 72 0 @"img.ras"   blobs: <00ff..> hex, or @"path" for a file's bytes
//   record 200 raw <0102>           any code with a raw body
//   Rectangle raw <00> length=16    raw body, length field overridden
//   bytes <0a0b>                    bytes outside any record
//   # comment
//
// A record's length field is the size of its body unless length=N says
// otherwise. duvdump writes this form; duvasm reads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace duvtext {

struct DumpResult {
    std::string listing;              // the text form, one record per line
    std::vector<std::string> errors;  // where and why the file stops being well-formed
};

// Lists a DUV file. The listing assembles back to exactly `file`.
DumpResult dumpDuv(std::span<const uint8_t> file);

// Reads up to `size` bytes into `into`: the count, 0 at the end, -1 on error.
using DuvSource = std::function<long(uint8_t* into, size_t size)>;
using DuvSink = std::function<void(std::string_view text)>;
// Lists a DUV file as it is read, one record held at a time, handing the
// listing on as it grows; gives the errors.
std::vector<std::string> dumpDuv(const DuvSource& read, const DuvSink& write);

// Assembles a text form line by line: each call appends the bytes of one line.
class Assembler {
public:
    explicit Assembler(std::filesystem::path baseDir = {}) : baseDir_(std::move(baseDir)) {}
    // False with error() set ("line N: ...") when the line cannot be assembled.
    bool line(std::string_view text, std::vector<uint8_t>* out);
    const std::string& error() const { return error_; }

private:
    std::filesystem::path baseDir_;
    size_t lineNo_ = 0;
    std::string error_;
};

struct AssembleResult {
    std::vector<uint8_t> bytes;
    std::string error;  // "line N: ..." when the text cannot be assembled
    bool ok() const { return error.empty(); }
};

// Builds the bytes of a DUV file from its text form; @"path" blobs are read
// relative to `baseDir`.
AssembleResult assembleDuv(std::string_view text, const std::filesystem::path& baseDir = {});

// Fixed values as the text form writes and reads them.
std::string formatFixed(int32_t raw);
bool parseFixed(std::string_view text, int32_t* raw);
// The value a 16.16 fixed number stands for: the fraction counts in 65535ths.
double fixedValue(int32_t raw);

}  // namespace duvtext

// Raster images for bitmap records, and what the driver got of them: the
// bytes of a raster file, the run-length encoding, and the rows and colour
// table that a trace shows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace importtest {

constexpr uint32_t kRasterMagic = 0x59A66A95;

inline void putLong(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct Raster {
    int32_t width = 0, height = 0, depth = 8, type = 1;
    std::vector<uint8_t> map;   // all red, then all green, then all blue
    std::vector<uint8_t> data;  // pixel data as stored
    uint32_t magic = kRasterMagic;
    int32_t mapLength = -1;  // -1: the map's size

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (uint32_t v : {magic, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                           static_cast<uint32_t>(depth), static_cast<uint32_t>(data.size()),
                           static_cast<uint32_t>(type), map.empty() ? 0u : 1u,
                           static_cast<uint32_t>(
                               mapLength != -1 ? mapLength : static_cast<int32_t>(map.size()))})
            putLong(out, v);
        out.insert(out.end(), map.begin(), map.end());
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

inline int32_t rowBytesOf(int32_t width, int32_t depth) { return (width * depth + 7) / 8; }
inline int32_t fileRowOf(int32_t width, int32_t depth) {
    return (rowBytesOf(width, depth) + 1) & ~1;
}

inline std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A Bitmap record in the text form; box in points.
inline std::string bitmapRecord(const std::vector<uint8_t>& raster,
                                const std::string& box = "0 0 72 36", int mirror = 0) {
    return "Bitmap " + box + " " + std::to_string(mirror) + " <" + hexOf(raster) + ">\n";
}

// Run-length encoding: runs of up to 256 equal bytes, 0x80 escaped.
inline std::vector<uint8_t> runLengthEncode(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();) {
        size_t n = 1;
        while (i + n < data.size() && n < 256 && data[i + n] == data[i]) ++n;
        if (n >= 2 && (n >= 3 || data[i] == 0x80)) {
            out.insert(out.end(), {0x80, static_cast<uint8_t>(n - 1), data[i]});
        } else if (data[i] == 0x80) {
            out.insert(out.end(), {0x80, 0x00});
            n = 1;
        } else {
            out.push_back(data[i]);
            n = 1;
        }
        i += n;
    }
    return out;
}

// The rows the trace shows for data in file rows: the first row bytes of each.
inline std::vector<std::string> rowsOf(const std::vector<uint8_t>& data, int32_t width,
                                       int32_t depth) {
    const int32_t rowBytes = rowBytesOf(width, depth);
    const int32_t fileRow = fileRowOf(width, depth);
    std::vector<std::string> rows;
    for (size_t at = 0; at + fileRow <= data.size(); at += fileRow)
        rows.push_back(
            hexOf(std::vector<uint8_t>(data.begin() + at, data.begin() + at + rowBytes)));
    return rows;
}

// Every row of every CgiCellArray call, in order.
inline std::vector<std::string> tracedRows(const std::vector<std::string>& calls) {
    std::vector<std::string> rows;
    for (const std::string& line : calls) {
        if (line.rfind("CgiCellArray ", 0) != 0) continue;
        const size_t open = line.find("rows(");
        if (open == std::string::npos) continue;
        std::istringstream in(line.substr(open + 5, line.size() - open - 6));
        for (std::string row; in >> row;) rows.push_back(row);
    }
    return rows;
}

// The band heights of the CgiCellArray calls.
inline std::vector<int> bandHeights(const std::vector<std::string>& calls) {
    std::vector<int> heights;
    static const std::regex cells(R"(^CgiCellArray \[[^\]]*\] \[\{-?\d+,0\} \{(\d+),0\}\])");
    for (const std::string& line : calls) {
        std::smatch m;
        if (std::regex_search(line, m, cells)) heights.push_back(std::stoi(m[1]));
    }
    return heights;
}

// The colour table the trace loaded last, as r, g, b triples.
inline std::vector<uint8_t> tracedColourTable(const std::vector<std::string>& calls) {
    std::vector<uint8_t> table;
    static const std::regex entry(R"(rgb\((\d+),(\d+),(\d+)\))");
    for (const std::string& line : calls) {
        if (line.rfind("CgiColourTable ", 0) != 0) continue;
        table.clear();
        for (auto it = std::sregex_iterator(line.begin(), line.end(), entry);
             it != std::sregex_iterator(); ++it)
            for (int i = 1; i <= 3; ++i) table.push_back(static_cast<uint8_t>(std::stoi((*it)[i])));
    }
    return table;
}

}  // namespace importtest

// What the gallery's tests share: the drawings of examples/ assembled, and
// pictures compared with the tolerance that other cairo and font versions
// need, never byte for byte.
#pragma once

#include <cairo.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "duvtext/duv_text.h"

namespace gallery {

namespace fs = std::filesystem;

inline const fs::path kExamples = DUV_EXAMPLES;
inline const char* const kDrawings[] = {"hello", "shapes", "lines", "text", "clip", "bitmaps"};

// A pixel counts as different when one channel is off by more than this...
constexpr int kChannelTolerance = 64;
// ...and two pictures agree when at most this share of their pixels differ.
constexpr double kPixelShareTolerance = 0.02;

inline int run(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Rgb {
    int r, g, b;
};

// A png read back.
class Png {
public:
    explicit Png(const fs::path& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
    bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    Rgb at(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface_.get()) +
            static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_.get());
        uint32_t p;
        std::memcpy(&p, row + 4 * x, 4);
        if (cairo_image_surface_get_format(surface_.get()) == CAIRO_FORMAT_ARGB32) {
            // Premultiplied: composite onto white as a viewer shows it.
            const int a = static_cast<int>(p >> 24);
            auto over = [&](int c) { return c + (255 - a); };
            return {over((p >> 16) & 255), over((p >> 8) & 255), over(p & 255)};
        }
        return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                static_cast<int>(p & 255)};
    }

private:
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
};

inline bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// The share of pixels that differ; 1 when the sizes differ.
inline double differingShare(const Png& a, const Png& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 1.0;
    size_t differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!near(a.at(x, y), b.at(x, y), kChannelTolerance)) ++differ;
    return static_cast<double>(differ) / (static_cast<double>(a.width()) * a.height());
}

// The drawing examples/NAME.txt assembled into the file duv.
inline bool assemble(const std::string& name, const fs::path& duv) {
    const duvtext::AssembleResult file =
        duvtext::assembleDuv(slurp(kExamples / (name + ".txt")), kExamples);
    if (!file.ok()) return false;
    std::ofstream out(duv, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()),
              static_cast<std::streamsize>(file.bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace gallery

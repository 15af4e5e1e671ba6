#include "png_writer.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zlunx2 {

namespace {

constexpr int kLevel = 5;
constexpr size_t kChunk = 256 * 1024;  // IDAT data at most this long
// Rows equal to the one above, in a row, before they are deflated as runs:
// switching costs a block, so a lone repeated row is not worth it.
constexpr int kRunRows = 4;

class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) {}
    ~Writer() {
        if (open_) deflateEnd(&zip_);
        std::free(buffer_);
    }

    bool begin(int width, int height) {
        buffer_ = static_cast<unsigned char*>(std::malloc(kChunk));
        if (buffer_ == nullptr || deflateInit(&zip_, kLevel) != Z_OK) return false;
        open_ = true;
        put("\x89PNG\r\n\x1a\n", 8);
        unsigned char header[13];
        be32(header, static_cast<uint32_t>(width));
        be32(header + 4, static_cast<uint32_t>(height));
        header[8] = 8;   // bits a sample
        header[9] = 2;   // RGB
        header[10] = 0;  // deflate
        header[11] = 0;  // adaptive filters
        header[12] = 0;  // not interlaced
        chunk("IHDR", header, sizeof header);
        return ok_;
    }

    // One filtered row; run says whether it repeats the rows above.
    bool row(const unsigned char* data, size_t size, bool run) {
        if (run != inRun_) {
            // Anything pending is deflated with the old parameters first.
            zip_.avail_in = 0;
            if (!drain(Z_BLOCK)) return false;
            // Short of room, zlib keeps the parameters it has: still a good file.
            const int status =
                deflateParams(&zip_, run ? 1 : kLevel, run ? Z_RLE : Z_DEFAULT_STRATEGY);
            if (status == Z_OK)
                inRun_ = run;
            else if (status != Z_BUF_ERROR)
                return ok_ = false;
        }
        zip_.next_in = const_cast<unsigned char*>(data);
        zip_.avail_in = static_cast<uInt>(size);
        return drain(Z_NO_FLUSH);
    }

    bool end() {
        zip_.avail_in = 0;
        if (!drain(Z_FINISH)) return false;
        if (zip_.next_out != buffer_) chunk("IDAT", buffer_, zip_.next_out - buffer_);
        chunk("IEND", nullptr, 0);
        return ok_;
    }

private:
    static void be32(unsigned char* p, uint32_t v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    }

    void put(const void* data, size_t size) {
        if (ok_ && size > 0 && std::fwrite(data, 1, size, file_) != size) ok_ = false;
    }

    void chunk(const char* type, const unsigned char* data, size_t size) {
        unsigned char head[8];
        be32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        put(head, 8);
        put(data, size);
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        unsigned char tail[4];
        be32(tail, static_cast<uint32_t>(crc));
        put(tail, 4);
    }

    // Deflates what is given, writing an IDAT chunk whenever the buffer fills.
    bool drain(int flush) {
        for (;;) {
            if (zip_.next_out == nullptr) {
                zip_.next_out = buffer_;
                zip_.avail_out = kChunk;
            }
            const int status = deflate(&zip_, flush);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                return ok_ = false;
            if (zip_.avail_out == 0) {
                chunk("IDAT", buffer_, kChunk);
                zip_.next_out = buffer_;
                zip_.avail_out = kChunk;
                continue;
            }
            if (flush == Z_FINISH ? status == Z_STREAM_END : zip_.avail_in == 0) return ok_;
        }
    }

    std::FILE* file_;
    z_stream zip_{};
    bool open_ = false, ok_ = true, inRun_ = false;
    unsigned char* buffer_ = nullptr;
};

}  // namespace

bool writePng(cairo_surface_t* image, std::FILE* file) {
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    if ((format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) || w <= 0 || h <= 0)
        return false;
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    if (data == nullptr) return false;
    const size_t bytes = 1 + static_cast<size_t>(w) * 3;
    auto* rows = static_cast<unsigned char*>(std::malloc(2 * bytes));
    if (rows == nullptr) return false;
    unsigned char* rgb = rows + bytes;  // this row unfiltered, for the next
    unsigned char* out = rows;
    std::memset(rgb, 0, bytes);
    Writer writer(file);
    bool ok = writer.begin(w, h);
    int repeats = 0;
    for (int y = 0; y < h && ok; ++y) {
        const auto* pixels =
            reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        const bool same = y > 0 && std::memcmp(pixels, data + static_cast<size_t>(y - 1) * stride,
                                               static_cast<size_t>(w) * 4) == 0;
        repeats = same ? repeats + 1 : 0;
        out[0] = 2;  // Up
        if (same) {
            std::memset(out + 1, 0, bytes - 1);
        } else {
            unsigned char* o = out + 1;
            unsigned char* above = rgb + 1;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = pixels[x];
                const unsigned char c[3] = {static_cast<unsigned char>(p >> 16),
                                            static_cast<unsigned char>(p >> 8),
                                            static_cast<unsigned char>(p)};
                for (int k = 0; k < 3; ++k) {
                    *o++ = static_cast<unsigned char>(c[k] - *above);
                    *above++ = c[k];
                }
            }
        }
        ok = writer.row(out, bytes, repeats >= kRunRows);
    }
    ok = ok && writer.end();
    std::free(rows);
    return ok;
}

}  // namespace zlunx2

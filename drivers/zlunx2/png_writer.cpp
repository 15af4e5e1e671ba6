#include "png_writer.h"

#include <pthread.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "thin_stroke.h"

namespace zlunx2 {

namespace {

constexpr int kLevel = 5;
constexpr size_t kChunk = 256 * 1024;  // IDAT data at most this long
// Rows equal to the one above, in a row, before they are deflated as runs:
// switching costs a block, so a lone repeated row is not worth it.
constexpr int kRunRows = 4;
// The image is deflated in strips of this many rows, each on its own and
// on as many threads as there are processors (at most kMostThreads): the
// strips are the same on any machine, and so is the file.
constexpr int kStripRows = 128;
constexpr int kMostThreads = 8;
constexpr size_t kWindow = 32 * 1024;  // deflate's
constexpr size_t kStripsAhead = 2;     // strips a thread may deflate beyond those written, a thread

void be32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// The pixels, and how a strip of them is filtered and deflated.
struct Image {
    const unsigned char* data;
    int width, height, stride;
    int strips() const { return (height + kStripRows - 1) / kStripRows; }
};

// One strip deflated: raw deflate data that ends on a byte (a sync flush, or
// the stream's end for the last strip), and the Adler-32 of its input.
struct Strip {
    ~Strip() { std::free(bytes); }
    // Empty, keeping the room it has.
    void clear() {
        size = 0;
        adler = adler32(0, nullptr, 0);
        length = 0;
    }
    unsigned char* bytes = nullptr;
    size_t size = 0, capacity = 0;
    uLong adler = 1;
    size_t length = 0;  // filtered bytes
    bool ok = false;
};

class StripDeflater {
public:
    ~StripDeflater() {
        if (open_) deflateEnd(&zip_);
        std::free(rows_);
    }

    // Deflates rows [first, first + kStripRows) of the image into strip.
    void run(const Image& image, int index, Strip& strip) {
        strip.clear();
        strip.ok = false;
        const size_t bytes = 1 + static_cast<size_t>(image.width) * 3;
        if (rows_ == nullptr) {
            // A row, and the rows of a window.
            rows_ = static_cast<unsigned char*>(std::malloc(2 * bytes + kWindow));
            if (rows_ == nullptr) return;
        }
        if (!open_) {
            if (deflateInit2(&zip_, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
            open_ = true;
        } else if (deflateReset(&zip_) != Z_OK ||
                   deflateParams(&zip_, kLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            return;
        }
        inRun_ = false;
        strip_ = &strip;
        const int first = index * kStripRows, last = std::min(image.height, first + kStripRows);
        // The strip's window is the end of the strip above, as if one stream went on.
        if (first > 0) {
            const int rows = std::min(first, static_cast<int>((kWindow + bytes - 1) / bytes));
            unsigned char* window = rows_ + bytes;
            for (int r = 0; r < rows; ++r) filter(image, first - rows + r, window + r * bytes);
            const size_t size = std::min(kWindow, static_cast<size_t>(rows) * bytes);
            if (deflateSetDictionary(&zip_, window + rows * bytes - size,
                                     static_cast<uInt>(size)) != Z_OK)
                return;
        }
        if (first > 0 && allRepeat(image, first, last)) {
            strip.ok = blankStrip(bytes, last - first, last == image.height, strip);
            if (strip.ok) return;
            strip.clear();
        }
        unsigned char* out = rows_;
        int repeats = 0;
        bool ok = true;
        for (int y = first; y < last && ok; ++y) {
            const bool same = repeatsAbove(image, y);
            repeats = same ? repeats + 1 : 0;
            if (same) {
                out[0] = 2;  // Up
                std::memset(out + 1, 0, bytes - 1);
            } else {
                filter(image, y, out);
            }
            strip.adler = adler32(strip.adler, out, static_cast<uInt>(bytes));
            strip.length += bytes;
            ok = row(out, bytes, repeats >= kRunRows);
        }
        zip_.avail_in = 0;
        strip.ok = ok && drain(last == image.height ? Z_FINISH : Z_SYNC_FLUSH);
    }

private:
    static const uint32_t* pixelsOf(const Image& image, int y) {
        return reinterpret_cast<const uint32_t*>(image.data +
                                                 static_cast<size_t>(y) * image.stride);
    }

    static bool repeatsAbove(const Image& image, int y) {
        return y > 0 && std::memcmp(pixelsOf(image, y), pixelsOf(image, y - 1),
                                    static_cast<size_t>(image.width) * 4) == 0;
    }

    static bool allRepeat(const Image& image, int first, int last) {
        for (int y = first; y < last; ++y)
            if (!repeatsAbove(image, y)) return false;
        return true;
    }

    // A strip whose every row repeats the one above filters to the same bytes
    // on every page of its size (an empty page is mostly such strips): it is
    // deflated once, on its own, and copied after that.
    static bool blankStrip(size_t bytes, int rows, bool last, Strip& strip) {
        struct Blank {
            size_t bytes = 0;
            int rows = 0;
            bool last = false;
            Strip made;
        };
        static std::mutex lock;
        static Blank kept[2];  // the strips above the last one, and the last one
        std::lock_guard<std::mutex> hold(lock);
        Blank& blank = kept[last ? 1 : 0];
        if (blank.bytes != bytes || blank.rows != rows || blank.last != last) {
            blank.bytes = 0;
            auto* row = static_cast<unsigned char*>(std::calloc(bytes, 1));
            if (row == nullptr) return false;
            row[0] = 2;  // Up, and nothing changes
            StripDeflater deflater;
            const bool made = deflater.deflateRepeats(row, bytes, rows, last, blank.made);
            std::free(row);
            if (!made) return false;
            blank.bytes = bytes;
            blank.rows = rows;
            blank.last = last;
        }
        if (strip.capacity < blank.made.size) {
            void* grown = std::realloc(strip.bytes, blank.made.size);
            if (grown == nullptr) return false;
            strip.bytes = static_cast<unsigned char*>(grown);
            strip.capacity = blank.made.size;
        }
        std::memcpy(strip.bytes, blank.made.bytes, blank.made.size);
        strip.size = blank.made.size;
        strip.adler = blank.made.adler;
        strip.length = blank.made.length;
        return true;
    }

    // rows copies of one filtered row, deflated as runs from a fresh stream.
    bool deflateRepeats(const unsigned char* data, size_t bytes, int rows, bool last,
                        Strip& strip) {
        if (deflateInit2(&zip_, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return false;
        open_ = true;
        inRun_ = true;
        strip_ = &strip;
        strip.clear();
        strip.length = bytes * static_cast<size_t>(rows);
        for (int r = 0; r < rows; ++r) {
            strip.adler = adler32(strip.adler, data, static_cast<uInt>(bytes));
            if (!row(data, bytes, true)) return false;
        }
        zip_.avail_in = 0;
        return drain(last ? Z_FINISH : Z_SYNC_FLUSH);
    }

    // Row y filtered with Up: the filter's byte, then each byte less the one above.
    static void filter(const Image& image, int y, unsigned char* out) {
        static const uint32_t kNone[1] = {};
        const uint32_t* pixels = pixelsOf(image, y);
        const uint32_t* above = y > 0 ? pixelsOf(image, y - 1) : kNone;
        const int step = y > 0 ? 1 : 0;
        *out++ = 2;
        for (int x = 0; x < image.width; ++x, above += step) {
            const uint32_t p = pixels[x], q = *above;
            *out++ = static_cast<unsigned char>((p >> 16) - (q >> 16));
            *out++ = static_cast<unsigned char>((p >> 8) - (q >> 8));
            *out++ = static_cast<unsigned char>(p - q);
        }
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
                return false;
        }
        zip_.next_in = const_cast<unsigned char*>(data);
        zip_.avail_in = static_cast<uInt>(size);
        return drain(Z_NO_FLUSH);
    }

    // Deflates what is given onto the strip's bytes.
    bool drain(int flush) {
        Strip& strip = *strip_;
        for (;;) {
            if (strip.capacity - strip.size < 1024) {
                const size_t capacity = std::max<size_t>(64 * 1024, strip.capacity * 2);
                void* bytes = std::realloc(strip.bytes, capacity);
                if (bytes == nullptr) return false;
                strip.bytes = static_cast<unsigned char*>(bytes);
                strip.capacity = capacity;
            }
            zip_.next_out = strip.bytes + strip.size;
            zip_.avail_out = static_cast<uInt>(strip.capacity - strip.size);
            const int status = deflate(&zip_, flush);
            strip.size = strip.capacity - zip_.avail_out;
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            if (zip_.avail_out == 0) continue;
            if (flush == Z_FINISH ? status == Z_STREAM_END : zip_.avail_in == 0) return true;
        }
    }

    z_stream zip_{};
    bool open_ = false, inRun_ = false;
    unsigned char* rows_ = nullptr;
    Strip* strip_ = nullptr;
};

// Writes the chunks; strips come in their order.
class Writer {
public:
    explicit Writer(std::FILE* file) : file_(file) {}

    bool begin(int width, int height) {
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
        const unsigned char zlibHeader[2] = {0x78, 0x9C};
        data(zlibHeader, 2);
        return ok_;
    }

    bool strip(const Strip& strip) {
        if (!strip.ok) return ok_ = false;
        adler_ = adler32_combine(adler_, strip.adler, static_cast<z_off_t>(strip.length));
        data(strip.bytes, strip.size);
        return ok_;
    }

    bool end() {
        unsigned char tail[4];
        be32(tail, static_cast<uint32_t>(adler_));
        data(tail, 4);
        if (used_ > 0) chunk("IDAT", buffer_, used_);
        chunk("IEND", nullptr, 0);
        return ok_;
    }

private:
    void put(const void* bytes, size_t size) {
        if (ok_ && size > 0 && std::fwrite(bytes, 1, size, file_) != size) ok_ = false;
    }

    // Image data, in IDAT chunks of kChunk bytes.
    void data(const unsigned char* bytes, size_t size) {
        while (size > 0 && ok_) {
            const size_t n = std::min(size, kChunk - used_);
            std::memcpy(buffer_ + used_, bytes, n);
            used_ += n;
            bytes += n;
            size -= n;
            if (used_ == kChunk) {
                chunk("IDAT", buffer_, kChunk);
                used_ = 0;
            }
        }
    }

    void chunk(const char* type, const unsigned char* bytes, size_t size) {
        unsigned char head[8];
        be32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        put(head, 8);
        put(bytes, size);
        uLong crc = crc32(0, head + 4, 4);
        if (size > 0) crc = crc32(crc, bytes, static_cast<uInt>(size));
        unsigned char tail[4];
        be32(tail, static_cast<uint32_t>(crc));
        put(tail, 4);
    }

    std::FILE* file_;
    bool ok_ = true;
    uLong adler_ = 1;
    unsigned char buffer_[kChunk];
    size_t used_ = 0;
};

// Strips deflated by helper threads and the caller, handed to the writer in
// order; a thread runs at most kStripsAhead strips a thread beyond the writer.
class Strips {
public:
    Strips(const Image& image, Writer& writer, int threads)
        : image_(image),
          writer_(writer),
          count_(image.strips()),
          ahead_(kStripsAhead * static_cast<size_t>(threads)),
          slots_(ahead_) {}

    bool run(int threads) {
        std::vector<pthread_t> helpers;
        for (int t = 1; t < threads; ++t) {
            pthread_t thread;
            if (pthread_create(&thread, nullptr, help, this) != 0) break;  // fewer, same file
            helpers.push_back(thread);
        }
        StripDeflater deflater;
        std::unique_lock<std::mutex> lock(mutex_);
        while (written_ < count_ && ok_) {
            // Writes what is done, in order; deflates the next strip meanwhile.
            Slot& slot = slots_[written_ % ahead_];
            if (slot.done) {
                lock.unlock();
                const bool ok = writer_.strip(slot.strip);
                lock.lock();
                slot.done = false;
                ++written_;
                if (!ok) ok_ = false;
                room_.notify_all();
            } else if (!deflateNext(lock, deflater)) {
                done_.wait(lock);
            }
        }
        stop_ = true;
        room_.notify_all();
        lock.unlock();
        for (pthread_t thread : helpers) pthread_join(thread, nullptr);
        return ok_;
    }

private:
    struct Slot {
        Strip strip;
        bool done = false;
    };

    static void* help(void* self) {
        auto& strips = *static_cast<Strips*>(self);
        StripDeflater deflater;
        std::unique_lock<std::mutex> lock(strips.mutex_);
        while (!strips.stop_)
            if (!strips.deflateNext(lock, deflater)) strips.room_.wait(lock);
        return nullptr;
    }

    // Claims the next strip, if there is one and room for it, and deflates
    // it with the lock released; false when there was none to claim.
    bool deflateNext(std::unique_lock<std::mutex>& lock, StripDeflater& deflater) {
        if (stop_ || next_ >= count_ || next_ >= written_ + ahead_) return false;
        const size_t index = next_++;
        Slot& slot = slots_[index % ahead_];
        lock.unlock();
        deflater.run(image_, static_cast<int>(index), slot.strip);
        lock.lock();
        slot.done = true;
        done_.notify_all();
        return true;
    }

    const Image& image_;
    Writer& writer_;
    const size_t count_, ahead_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable done_, room_;
    size_t next_ = 0, written_ = 0;  // strips claimed, strips written
    bool ok_ = true, stop_ = false;
};

}  // namespace

bool writePng(cairo_surface_t* image, std::FILE* file) {
    const cairo_format_t format = cairo_image_surface_get_format(image);
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    if ((format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) || w <= 0 || h <= 0)
        return false;
    cairo_surface_flush(image);
    const Image pixels{cairo_image_surface_get_data(image), w, h,
                       cairo_image_surface_get_stride(image)};
    if (pixels.data == nullptr) return false;
    auto* writer = new (std::nothrow) Writer(file);
    if (writer == nullptr) return false;
    const int threads = std::min({processors(), kMostThreads, pixels.strips()});
    bool ok = writer->begin(w, h);
    if (ok) {
        Strips strips(pixels, *writer, threads);
        ok = strips.run(threads);
    }
    ok = ok && writer->end();
    delete writer;
    return ok;
}

}  // namespace zlunx2

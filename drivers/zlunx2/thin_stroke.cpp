#include "thin_stroke.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "page_geometry.h"

namespace zlunx2 {

namespace {

constexpr double kWidest = 4;            // device pixels
constexpr double kLargestBox = 1 << 20;  // pixels under one stroke's box
constexpr size_t kMostPoints = 1 << 16;
// Contours (1 MiB) or boxes in a batch: one batch is painted while the next fills.
constexpr size_t kQueuedPoints = 1 << 16;
constexpr size_t kQueuedBoxes = 1 << 14;
constexpr int kBand = 64;  // rows
constexpr int kMostThreads = 8;
constexpr size_t kStrokesAThread = 256;  // for fewer no threads are started

struct P {
    double x, y;
};

P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
P operator*(P a, double k) { return {a.x * k, a.y * k}; }

// The contours of a stroke and their box. The contours of each piece of the
// path are turned so that the piece's area is positive: the coverage sums
// areas, and a piece turned the other way would cancel another it crosses.
class Outline {
public:
    void clear() {
        points_.clear();
        starts_.clear();
        x0_ = y0_ = INFINITY;
        x1_ = y1_ = -INFINITY;
    }
    void beginPiece() { piece_ = starts_.size(); }
    void resetBox() {
        x0_ = y0_ = INFINITY;
        x1_ = y1_ = -INFINITY;
    }
    size_t contours() const { return starts_.size(); }
    // Takes back the contours from the given one on.
    void truncate(size_t contours) {
        if (contours >= starts_.size()) return;
        points_.resize(starts_[contours]);
        starts_.resize(contours);
    }
    void beginContour() { starts_.push_back(points_.size()); }
    void add(P p) {
        points_.push_back(p);
        x0_ = p.x < x0_ ? p.x : x0_;
        y0_ = p.y < y0_ ? p.y : y0_;
        x1_ = p.x > x1_ ? p.x : x1_;
        y1_ = p.y > y1_ ? p.y : y1_;
    }
    void endPiece() {
        double area = 0;
        for (size_t k = piece_; k < starts_.size(); ++k) {
            const size_t begin = starts_[k], end = contourEnd(k);
            for (size_t i = begin; i < end; ++i) {
                const P a = points_[i], b = points_[i + 1 < end ? i + 1 : begin];
                area += a.x * b.y - b.x * a.y;
            }
        }
        if (area < 0)
            for (size_t k = piece_; k < starts_.size(); ++k)
                std::reverse(points_.begin() + static_cast<std::ptrdiff_t>(starts_[k]),
                             points_.begin() + static_cast<std::ptrdiff_t>(contourEnd(k)));
    }
    size_t contourEnd(size_t k) const {
        return k + 1 < starts_.size() ? starts_[k + 1] : points_.size();
    }
    bool empty() const { return starts_.empty(); }
    const std::vector<P>& points() const { return points_; }
    const std::vector<size_t>& starts() const { return starts_; }
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;

private:
    std::vector<P> points_;
    std::vector<size_t> starts_;
    size_t piece_ = 0;
};

// x * y / 255, rounded, for bytes.
inline unsigned mul255(unsigned x, unsigned y) {
    const unsigned t = x * y + 128;
    return (t + (t >> 8)) >> 8;
}

// Exact area coverage, accumulated: each edge adds its signed area to the
// cells it crosses, and a running sum along the row gives the coverage. A
// mask of the cells touched lets the sum skip the runs between them, where
// it stays as it was (outside the stroke or inside it).
class Coverage {
public:
    // Makes room for a box of width by height cells over the pixels at
    // target, rows stride bytes apart.
    void reset(int width, int height, const unsigned char* target, int stride) {
        target_ = target;
        stride_ = stride;
        width_ = width + 2;
        height_ = height;
        words_ = (width_ + 63) / 64;
        const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_);
        if (cells_.size() < size) cells_.resize(size);
        const size_t masks = static_cast<size_t>(words_) * static_cast<size_t>(height_);
        if (touched_.size() < masks) touched_.resize(masks);
    }
    void line(P p0, P p1) {
        if (p0.y == p1.y) return;
        double dir = 1;
        if (p0.y > p1.y) {
            dir = -1;
            const P t = p0;
            p0 = p1;
            p1 = t;
        }
        const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
        double x = p0.y < 0 ? p0.x - p0.y * dxdy : p0.x;  // where it enters the band
        const int yStart = p0.y < 0 ? 0 : static_cast<int>(p0.y);
        const int yLast = static_cast<int>(p1.y);
        const int yEnd = std::min(height_, yLast + (yLast < p1.y));
        // Within the box's sides no crossing needs holding there.
        const double most = width_ - 2;
        const bool inside = p0.x >= 0 && p0.x <= most && p1.x >= 0 && p1.x <= most;
        float* row = cells_.data() + static_cast<size_t>(yStart) * width_;
        uint64_t* mask = touched_.data() + static_cast<size_t>(yStart) * words_;
        // A whole row inside the box crosses |dxdy| of the width.
        const float across = inside && dxdy != 0 ? static_cast<float>(1 / std::fabs(dxdy)) : 0;
        for (int y = yStart; y < yEnd; ++y, row += width_, mask += words_) {
            const double top = y > p0.y ? y : p0.y, bottom = y + 1.0 < p1.y ? y + 1.0 : p1.y;
            const double dy = bottom - top;
            const double xnext = x + dxdy * dy;
            const float d = static_cast<float>(dy * dir);
            // Beyond the box's sides: a part to the left covers the whole row,
            // one to the right nothing that is painted.
            const float xa = static_cast<float>(inside ? x : clampX(x));
            const float xb = static_cast<float>(inside ? xnext : clampX(xnext));
            x = xnext;
            const float x0 = xa < xb ? xa : xb, x1 = xa < xb ? xb : xa;
            // Never negative here: a conversion floors.
            const int x0i = static_cast<int>(x0);
            const float x0floor = static_cast<float>(x0i);
            // The pixels under the cells, in the cache by the time they are painted.
            __builtin_prefetch(target_ + static_cast<ptrdiff_t>(y) * stride_ + 4 * x0i, 1);
            if (x1 <= x0floor + 1) {  // within one cell
                const float xmf = 0.5f * (xa + xb) - x0floor;
                row[x0i] += d - d * xmf;
                row[x0i + 1] += d * xmf;
                touch(mask, x0i, x0i + 1);
                continue;
            }
            const int x1t = static_cast<int>(x1);
            const int x1i = x1t + (x1t < x1);
            const float s = dy == 1 && across != 0 ? across : 1 / (x1 - x0);
            const float x0f = x0 - x0floor;
            const float a0 = 0.5f * s * (1 - x0f) * (1 - x0f);
            const float x1f = x1 - static_cast<float>(x1i) + 1;
            const float am = 0.5f * s * x1f * x1f;
            row[x0i] += d * a0;
            if (x1i == x0i + 2) {
                row[x0i + 1] += d * (1 - a0 - am);
            } else {
                const float a1 = s * (1.5f - x0f);
                row[x0i + 1] += d * (a1 - a0);
                const float step = d * s;
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) row[xi] += step;
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                row[x1i - 1] += d * (1 - a2 - am);
            }
            row[x1i] += d * am;
            touch(mask, x0i, x1i);
        }
    }
    // Paints colour over the pixels at (left, top) by the coverage, and
    // clears the cells for the next stroke.
    void paint(unsigned char* data, int stride, int left, int top, int width, uint32_t colour,
               bool evenOdd) {
        if (evenOdd)
            paintRows<true>(data, stride, left, top, width, colour);
        else
            paintRows<false>(data, stride, left, top, width, colour);
    }

private:
    template <bool EvenOdd>
    void paintRows(unsigned char* data, int stride, int left, int top, int width, uint32_t colour) {
        const unsigned rgb[3] = {colour >> 16 & 255, colour >> 8 & 255, colour & 255};
        const uint32_t opaque = 0xFF000000u | colour;
        float* row = cells_.data();
        uint64_t* mask = touched_.data();
        auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(top) * stride) + left;
        for (int y = 0; y < height_; ++y, row += width_, mask += words_,
                 pixels = reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(pixels) +
                                                      stride)) {
            float sum = 0;
            int next = 0;  // the first pixel not painted yet
            for (int w = 0; w < words_; ++w) {
                uint64_t bits = mask[w];
                if (bits == 0) continue;
                mask[w] = 0;
                do {
                    const int x = w * 64 + __builtin_ctzll(bits);
                    bits &= bits - 1;
                    // The run before this cell has the coverage the sum had.
                    if (next < x && sum != 0) {
                        const unsigned run = alpha<EvenOdd>(sum);
                        const int end = x < width ? x : width;
                        if (run == 255)
                            std::fill(pixels + next, pixels + end, opaque);
                        else if (run != 0)
                            for (int k = next; k < end; ++k) blend(pixels + k, rgb, colour, run);
                    }
                    sum += row[x];
                    row[x] = 0;
                    if (x < width && pixels[x] != opaque)
                        blend(pixels + x, rgb, colour, alpha<EvenOdd>(sum));
                    next = x + 1;
                } while (bits != 0);
            }
        }
    }

private:
    double clampX(double x) const {
        const double most = width_ - 2;
        return x < 0 ? 0 : x > most ? most : x;
    }
    static void touch(uint64_t* mask, int from, int to) {
        const int word = from >> 6;
        if (word == to >> 6) {
            mask[word] |= (~uint64_t{0} >> (63 - (to - from))) << (from & 63);
            return;
        }
        for (int x = from; x <= to; ++x) mask[x >> 6] |= uint64_t{1} << (x & 63);
    }
    // The coverage of a sum of areas: at most one, or folded for the
    // even-odd rule (twice covered is not covered).
    template <bool EvenOdd>
    static unsigned alpha(float sum) {
        float cover = sum < 0 ? -sum : sum;
        if (EvenOdd) {
            cover -= 2 * static_cast<float>(static_cast<int>(cover / 2));
            if (cover > 1) cover = 2 - cover;
        }
        return cover >= 1 ? 255 : static_cast<unsigned>(cover * 255 + 0.5f);
    }

public:
    static void blend(uint32_t* pixel, const unsigned rgb[3], uint32_t colour, unsigned a) {
        if (a == 0) return;
        if (a == 255) {
            *pixel = 0xFF000000u | colour;
            return;
        }
        const uint32_t p = *pixel;
        const unsigned k = 255 - a;
        *pixel = 0xFF000000u | (mul255(rgb[0], a) + mul255(p >> 16 & 255, k)) << 16 |
                 (mul255(rgb[1], a) + mul255(p >> 8 & 255, k)) << 8 |
                 (mul255(rgb[2], a) + mul255(p & 255, k));
    }

private:
    std::vector<float> cells_;
    std::vector<uint64_t> touched_;
    const unsigned char* target_ = nullptr;
    int stride_ = 0, width_ = 0, height_ = 0, words_ = 0;
};

// The outline of one piece of the path, as cairo strokes it: each side
// offset by half the width, mitred (or bevelled past the limit) where it
// turns outward, through the corner itself where it turns inward; butt or
// square ends. An open piece is one contour, a closed one two.
void strokePiece(Outline& out, std::vector<P>& pts, bool closed, double h, bool square,
                 double miterLimit) {
    if (closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y)
        pts.pop_back();
    const size_t n = pts.size();
    if (n < 2) return;
    if (n == 2) closed = false;  // there and back: the segment's own stroke
    const size_t segments = closed ? n : n - 1;
    auto dirOf = [&](size_t i) {
        const P d = pts[(i + 1) % n] - pts[i];
        const double l = std::sqrt(d.x * d.x + d.y * d.y);  // page pixels: no overflow
        return P{d.x / l, d.y / l};
    };
    const double limit2 = miterLimit * miterLimit;
    // The corner at vertex j between segments a (in) and b (out), on the side
    // of sign (1: the left of the way, -1: the right).
    auto corner = [&](size_t j, size_t a, size_t b, double sign) {
        const P d1 = dirOf(a), d2 = dirOf(b);
        const P o1 = P{-d1.y, d1.x} * (h * sign), o2 = P{-d2.y, d2.x} * (h * sign);
        const P c = pts[j];
        // Turning toward the side (the side's segments given in the order it is walked).
        const double cross = d1.x * d2.y - d1.y * d2.x;
        const double dot = d1.x * d2.x + d1.y * d2.y;
        if (cross == 0 && dot > 0) {  // straight on
            out.add(c + o1);
            return;
        }
        out.add(c + o1);
        if (cross > 0) {
            out.add(c);  // the inner side of the turn
        } else {
            // Mitred while 1 / sin(half the angle between the segments) is within the limit.
            const double half = (1 + dot) / 2;
            if (half * limit2 >= 1 && half > 0) {
                const P mid = o1 + o2;
                const double len = std::sqrt(mid.x * mid.x + mid.y * mid.y);
                out.add(c + mid * (h / std::sqrt(half) / len));
            }
        }
        out.add(c + o2);
    };
    out.beginPiece();
    if (closed) {
        out.beginContour();
        for (size_t j = 0; j < n; ++j) corner(j, (j + n - 1) % n, j, 1);
        out.beginContour();
        for (size_t j = n; j-- > 0;) corner(j, j, (j + n - 1) % n, -1);
        out.endPiece();
        return;
    }
    const P first = dirOf(0), last = dirOf(segments - 1);
    const P start = square ? pts[0] - first * h : pts[0];
    const P end = square ? pts[n - 1] + last * h : pts[n - 1];
    const P n0 = P{-first.y, first.x} * h, n1 = P{-last.y, last.x} * h;
    out.beginContour();
    out.add(start + n0);
    for (size_t j = 1; j + 1 < n; ++j) corner(j, j - 1, j, 1);
    out.add(end + n1);
    out.add(end - n1);
    for (size_t j = n - 1; j-- > 1;) corner(j, j, j - 1, -1);
    out.add(start - n0);
    out.endPiece();
}

}  // namespace

// A stroke waiting to be painted: its contours, colour and pixel box.
struct Queued {
    size_t first, last;  // contours
    uint32_t colour;
    int left, top, right, bottom;
    bool evenOdd;
    // Or, with no contours: a box (x0, y0, x1, y1) less an inner one (empty
    // when x0 >= x1): a rectangle's fill or its edge, cairo's fastest case.
    bool boxes;
    double outer[4], inner[4];
};

namespace {

// The share of [a, a + 1) within [lo, hi].
double overlap(double a, double lo, double hi) {
    const double v = (a + 1 < hi ? a + 1 : hi) - (a > lo ? a : lo);
    return v > 0 ? v : 0;
}

// Paints a box item over the rows from y0 to y1: each pixel's coverage is
// the area of the outer box over it less the inner one's, and between the
// columns where an edge falls it is the same along the row.
void paintBoxes(unsigned char* data, int stride, const Queued& q, int y0, int y1) {
    const double* o = q.outer;
    const double* in = q.inner;
    const bool hollow = in[0] < in[2] && in[1] < in[3];
    int marks[10];
    int count = 0;
    marks[count++] = q.left;
    marks[count++] = q.right;
    for (int k = 0; k < (hollow ? 4 : 2); ++k) {
        const double v = k < 2 ? (k == 0 ? o[0] : o[2]) : (k == 2 ? in[0] : in[2]);
        const int f = static_cast<int>(std::floor(v));
        for (int m : {f, f + 1})
            if (m > q.left && m < q.right) marks[count++] = m;
    }
    for (int i = 1; i < count; ++i)  // a few: sorted by insertion, repeats dropped below
        for (int j = i; j > 0 && marks[j - 1] > marks[j]; --j) std::swap(marks[j - 1], marks[j]);
    const unsigned rgb[3] = {q.colour >> 16 & 255, q.colour >> 8 & 255, q.colour & 255};
    double across[10], acrossInner[10];  // each run's share of the boxes' width
    for (int k = 0; k + 1 < count; ++k) {
        across[k] = overlap(marks[k], o[0], o[2]);
        acrossInner[k] = hollow ? overlap(marks[k], in[0], in[2]) : 0;
    }
    for (int y = y0; y < y1; ++y) {
        const double vo = overlap(y, o[1], o[3]);
        if (vo <= 0) continue;
        const double vi = hollow ? overlap(y, in[1], in[3]) : 0;
        auto* pixels = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int k = 0; k + 1 < count; ++k) {
            const int a = marks[k], b = marks[k + 1];
            if (a == b) continue;
            const double cover = across[k] * vo - acrossInner[k] * vi;
            const unsigned alpha = cover >= 1   ? 255
                                   : cover <= 0 ? 0
                                                : static_cast<unsigned>(cover * 255 + 0.5);
            if (alpha == 255)
                std::fill(pixels + a, pixels + b, 0xFF000000u | q.colour);
            else if (alpha != 0)
                for (int x = a; x < b; ++x) Coverage::blend(pixels + x, rgb, q.colour, alpha);
        }
    }
}

// The box of a path that is one axis-aligned rectangle (closed, when it must
// be), four corners in either turn.
bool singleBox(const cairo_path_t* path, bool mustClose, double box[4]) {
    P pts[6];
    int n = 0;
    bool closed = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        const P p = head.header.type == CAIRO_PATH_CLOSE_PATH
                        ? P{0, 0}
                        : P{path->data[i + 1].point.x, path->data[i + 1].point.y};
        switch (head.header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (n == 0) {
                pts[n++] = p;
                break;
            }
            // After the close, cairo moves back to where the piece began.
            if (!closed || p.x != pts[0].x || p.y != pts[0].y) return false;
            break;
        case CAIRO_PATH_LINE_TO:
            if (closed || n == 6) return false;
            pts[n++] = p;
            break;
        case CAIRO_PATH_CLOSE_PATH: closed = true; break;
        default: return false;
        }
    }
    if (n == 5 && pts[4].x == pts[0].x && pts[4].y == pts[0].y) n = 4;
    if (n != 4 || (mustClose && !closed)) return false;
    const bool across = pts[0].y == pts[1].y && pts[1].x == pts[2].x && pts[2].y == pts[3].y &&
                        pts[3].x == pts[0].x;
    const bool down = pts[0].x == pts[1].x && pts[1].y == pts[2].y && pts[2].x == pts[3].x &&
                      pts[3].y == pts[0].y;
    if (!across && !down) return false;
    box[0] = std::fmin(pts[0].x, pts[2].x);
    box[1] = std::fmin(pts[0].y, pts[2].y);
    box[2] = std::fmax(pts[0].x, pts[2].x);
    box[3] = std::fmax(pts[0].y, pts[2].y);
    return box[0] < box[2] && box[1] < box[3];
}

// The pixels of the outline's box within the clip; false when there are none.
bool clipBox(const Outline& out, const cairo_rectangle_t& clip, int* left, int* top, int* right,
             int* bottom) {
    const double x0 = std::fmax(out.x0_, clip.x), y0 = std::fmax(out.y0_, clip.y);
    const double x1 = std::fmin(out.x1_, clip.x + clip.width);
    const double y1 = std::fmin(out.y1_, clip.y + clip.height);
    if (!(x0 < x1 && y0 < y1)) return false;
    *left = static_cast<int>(std::floor(x0));
    *top = static_cast<int>(std::floor(y0));
    *right = static_cast<int>(std::ceil(x1));
    *bottom = static_cast<int>(std::ceil(y1));
    return true;
}

}  // namespace

// Strokes queued to be painted together, and each band's share of them.
struct Batch {
    Outline outline;
    std::vector<Queued> queue;
    std::vector<std::vector<uint32_t>> bands;
    void clear() {
        queue.clear();
        outline.clear();
    }
};

int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

namespace {

// Paints the items of a batch over one band, in their order.
void paintBand(Batch& batch, int band, unsigned char* data, int stride, int height,
               Coverage& coverage) {
    const int y0 = band * kBand, y1 = std::min(height, y0 + kBand);
    const std::vector<P>& pts = batch.outline.points();
    std::vector<uint32_t>& items = batch.bands[static_cast<size_t>(band)];
    for (uint32_t item : items) {
        const Queued& q = batch.queue[item];
        const int top = std::max(q.top, y0), bottom = std::min(q.bottom, y1);
        const int w = q.right - q.left;
        if (w <= 0 || bottom <= top) continue;
        if (q.boxes) {
            paintBoxes(data, stride, q, top, bottom);
            continue;
        }
        coverage.reset(w, bottom - top, data + static_cast<size_t>(top) * stride + 4 * q.left,
                       stride);
        for (size_t k = q.first; k < q.last; ++k) {
            const size_t begin = batch.outline.starts()[k];
            const size_t end = batch.outline.contourEnd(k);
            for (size_t i = begin; i < end; ++i) {
                const P a = pts[i], b = pts[i + 1 < end ? i + 1 : begin];
                coverage.line({a.x - q.left, a.y - top}, {b.x - q.left, b.y - top});
            }
        }
        coverage.paint(data, stride, q.left, top, w, q.colour, q.evenOdd);
    }
    items.clear();
}

}  // namespace

// Paints one batch at a time, its bands shared among helper threads and the
// caller: the caller goes on queueing the next batch while the helpers paint,
// and paints too when it waits for them. A band is painted by one thread, in
// the drawing's order, so the picture is the same however many there are.
class Painter {
public:
    ~Painter() {
        wait();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (pthread_t helper : helpers_) pthread_join(helper, nullptr);
    }
    bool busy() const { return batch_ != nullptr; }
    // Starts painting the batch, with helpers when it is large enough; the
    // painting before must have been waited for.
    // Paints the batch, with helpers when it is large enough, and returns
    // at once; false when it was small and is painted already. The painting
    // before must have been waited for.
    bool start(Batch& batch, unsigned char* data, int stride, int height) {
        const int bands = (height + kBand - 1) / kBand;
        if (batch.bands.size() < static_cast<size_t>(bands)) batch.bands.resize(bands);
        int first = bands, last = -1;  // the bands with items
        for (size_t i = 0; i < batch.queue.size(); ++i) {
            const Queued& q = batch.queue[i];
            const int from = std::max(0, q.top / kBand);
            const int to = std::min(bands - 1, (q.bottom - 1) / kBand);
            for (int band = from; band <= to; ++band)
                batch.bands[static_cast<size_t>(band)].push_back(static_cast<uint32_t>(i));
            first = std::min(first, from);
            last = std::max(last, to);
        }
        // A few strokes (queued before something cairo draws) are painted by
        // the caller alone: waking the helpers would cost more.
        if (batch.queue.size() < kStrokesAThread) {
            for (int band = first; band <= last; ++band)
                paintBand(batch, band, data, stride, height, coverage_[0]);
            return false;
        }
        startHelpers(bands);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &batch;
            data_ = data;
            stride_ = stride;
            height_ = height;
            bands_ = bands;
            next_ = done_ = 0;
        }
        if (!helpers_.empty()) wake_.notify_all();
        return true;
    }
    // Paints what is left of the batch and returns when every band is done.
    void wait() {
        if (batch_ == nullptr) return;
        std::unique_lock<std::mutex> lock(mutex_);
        paintClaimed(lock, coverage_[0]);
        finished_.wait(lock, [this] { return done_ == bands_; });
        batch_ = nullptr;
    }

private:
    struct Helper {
        Painter* painter;
        size_t coverage;
    };

    void startHelpers(int bands) {
        const size_t wanted =
            static_cast<size_t>(std::min({processors(), kMostThreads, bands}) - 1);
        while (helpers_.size() < wanted) {
            // Made before the thread that uses it, never moved while one runs.
            coverage_.emplace_back();
            Helper* helper = new (std::nothrow) Helper{this, coverage_.size() - 1};
            pthread_t thread;
            if (helper == nullptr || pthread_create(&thread, nullptr, run, helper) != 0) {
                delete helper;
                coverage_.pop_back();
                return;  // fewer helpers, the same picture
            }
            helpers_.push_back(thread);
        }
    }

    static void* run(void* arg) {
        const Helper helper = *static_cast<Helper*>(arg);
        delete static_cast<Helper*>(arg);
        Painter& self = *helper.painter;
        std::unique_lock<std::mutex> lock(self.mutex_);
        for (;;) {
            self.wake_.wait(lock, [&] {
                return self.stop_ || (self.batch_ != nullptr && self.next_ < self.bands_);
            });
            if (self.stop_) return nullptr;
            self.paintClaimed(lock, self.coverage_[helper.coverage]);
        }
    }

    // Claims bands one at a time and paints them, until none are left.
    void paintClaimed(std::unique_lock<std::mutex>& lock, Coverage& coverage) {
        while (batch_ != nullptr && next_ < bands_) {
            const int band = next_++;
            Batch& batch = *batch_;
            unsigned char* data = data_;
            const int stride = stride_, height = height_;
            lock.unlock();
            paintBand(batch, band, data, stride, height, coverage);
            lock.lock();
            if (++done_ == bands_) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::vector<pthread_t> helpers_;
    std::deque<Coverage> coverage_ = std::deque<Coverage>(1);  // [0] is the caller's
    Batch* batch_ = nullptr;
    unsigned char* data_ = nullptr;
    int stride_ = 0, height_ = 0, bands_ = 0;
    int next_ = 0, done_ = 0;  // bands claimed, bands painted
    bool stop_ = false;
};

struct ThinStroker::Scratch {
    Batch batches[2];
    int filling = 0;  // the batch being queued; the other may be painting
    std::vector<P> piece;
    Painter painter;
    Batch& queued() { return batches[filling]; }
};

ThinStroker::ThinStroker() : scratch_(new (std::nothrow) Scratch) {}

ThinStroker::~ThinStroker() { delete scratch_; }

namespace {

uint32_t byte(double v) { return static_cast<uint32_t>(std::lround(v * 255)); }

// What both paintings ask of cr: an opaque colour, the clip on the page as
// one rectangle of whole pixels (or none: nothing shows) and the path on the
// page, flattened. 1 when they are there, 0 when nothing would show, -1 when
// cairo must paint.
int paintable(cairo_t* cr, cairo_surface_t* image, uint32_t* colour, cairo_rectangle_t* clip,
              cairo_path_t** path) {
    double r = 0, g = 0, b = 0, alpha = 0;
    if (cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT ||
        cairo_get_operator(cr) != CAIRO_OPERATOR_OVER ||
        cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &alpha) != CAIRO_STATUS_SUCCESS ||
        alpha != 1 || cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24)
        return -1;
    *colour = byte(r) << 16 | byte(g) << 8 | byte(b);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    const int count = clips->status == CAIRO_STATUS_SUCCESS ? clips->num_rectangles : -1;
    if (count == 1) {
        *clip = clips->rectangles[0];
        *path = cairo_copy_path_flat(cr);
    }
    cairo_set_matrix(cr, &m);
    cairo_rectangle_list_destroy(clips);
    if (count != 1) return count == 0 ? 0 : -1;
    auto whole = [](double v) { return v == std::floor(v); };
    if (whole(clip->x) && whole(clip->y) && whole(clip->width) && whole(clip->height) &&
        (*path)->status == CAIRO_STATUS_SUCCESS &&
        static_cast<size_t>((*path)->num_data) <= kMostPoints)
        return 1;
    cairo_path_destroy(*path);
    return -1;
}

}  // namespace

bool ThinStroker::stroke(cairo_t* cr, cairo_surface_t* image) {
    if (scratch_ == nullptr || cairo_get_dash_count(cr) != 0 ||
        cairo_get_line_join(cr) == CAIRO_LINE_JOIN_ROUND ||
        cairo_get_line_cap(cr) == CAIRO_LINE_CAP_ROUND)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = 1;
    const bool round = keepsCircles(m, &scale);
    const double width = cairo_get_line_width(cr) * scale;  // on the page
    if (!round || !(width > 0) || width > kWidest) return false;
    uint32_t colour = 0;
    cairo_rectangle_t clip{};
    cairo_path_t* path = nullptr;
    const int verdict = paintable(cr, image, &colour, &clip, &path);
    if (verdict <= 0) return verdict == 0;

    const double h = width / 2;
    double box[4];
    // A rectangle's edge with mitred corners: the box grown by half the width
    // less the box shrunk by it.
    if (cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER && cairo_get_miter_limit(cr) >= 1.5 &&
        singleBox(path, true, box)) {
        cairo_path_destroy(path);
        const double outer[4] = {box[0] - h, box[1] - h, box[2] + h, box[3] + h};
        const double inner[4] = {box[0] + h, box[1] + h, box[2] - h, box[3] - h};
        return enqueueBoxes(outer, inner, clip, colour, image);
    }
    Scratch& scratch = *scratch_;
    Outline& out = scratch.queued().outline;
    std::vector<P>& piece = scratch.piece;
    piece.clear();
    const size_t first = out.contours();
    out.resetBox();
    const bool square = cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE;
    const double limit =
        cairo_get_line_join(cr) == CAIRO_LINE_JOIN_BEVEL ? 1 : cairo_get_miter_limit(cr);
    bool closed = false, drawn = false, afterClose = false;
    bool degenerate = false;
    auto endPiece = [&]() {
        // cairo draws a square cap's square for a line that goes nowhere.
        if (piece.size() == 1 && drawn && square) degenerate = true;
        strokePiece(out, piece, closed, h, square, limit);
        piece.clear();
        closed = drawn = false;
    };
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        switch (head.header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (afterClose && piece.size() == 1 && !drawn) piece.clear();
            if (!piece.empty()) endPiece();
            piece.push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
            afterClose = false;
            break;
        case CAIRO_PATH_LINE_TO: {
            const P p = {path->data[i + 1].point.x, path->data[i + 1].point.y};
            if (piece.empty() || p.x != piece.back().x || p.y != piece.back().y) piece.push_back(p);
            drawn = true;
            afterClose = false;
            break;
        }
        case CAIRO_PATH_CLOSE_PATH:
            if (!piece.empty()) {
                const P start = piece.front();
                closed = true;
                endPiece();
                piece.push_back(start);  // cairo goes on from where the piece began
                afterClose = true;
            }
            break;
        default: break;
        }
    }
    if (!afterClose && !piece.empty()) endPiece();
    cairo_path_destroy(path);
    if (degenerate) {  // cairo draws it, after what is queued
        out.truncate(first);
        flush(image);
        return false;
    }
    return enqueue(first, clip, colour, false, image);
}

bool ThinStroker::fill(cairo_t* cr, cairo_surface_t* image) {
    uint32_t colour = 0;
    cairo_rectangle_t clip{};
    cairo_path_t* path = nullptr;
    if (scratch_ == nullptr) return false;
    const int verdict = paintable(cr, image, &colour, &clip, &path);
    if (verdict <= 0) return verdict == 0;
    double box[4];
    if (singleBox(path, false, box)) {
        cairo_path_destroy(path);
        const double none[4] = {0, 0, 0, 0};
        return enqueueBoxes(box, none, clip, colour, image);
    }
    Outline& out = scratch_->queued().outline;
    const size_t first = out.contours();
    out.resetBox();
    // Each piece is closed, as a fill closes it.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& head = path->data[i];
        if (head.header.type == CAIRO_PATH_MOVE_TO) out.beginContour();
        if (head.header.type == CAIRO_PATH_MOVE_TO || head.header.type == CAIRO_PATH_LINE_TO) {
            if (out.contours() == first) out.beginContour();
            out.add({path->data[i + 1].point.x, path->data[i + 1].point.y});
        }
    }
    cairo_path_destroy(path);
    return enqueue(first, clip, colour, cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD, image);
}

bool ThinStroker::enqueueBoxes(const double outer[4], const double inner[4],
                               const cairo_rectangle_t& clip, uint32_t colour,
                               cairo_surface_t* image) {
    const double x0 = std::fmax(outer[0], clip.x), y0 = std::fmax(outer[1], clip.y);
    const double x1 = std::fmin(outer[2], clip.x + clip.width);
    const double y1 = std::fmin(outer[3], clip.y + clip.height);
    if (!(x0 < x1 && y0 < y1)) return true;  // none of it shows
    Queued q{0,
             0,
             colour,
             static_cast<int>(std::floor(x0)),
             static_cast<int>(std::floor(y0)),
             static_cast<int>(std::ceil(x1)),
             static_cast<int>(std::ceil(y1)),
             false,
             true,
             {},
             {}};
    std::memcpy(q.outer, outer, sizeof q.outer);
    std::memcpy(q.inner, inner, sizeof q.inner);
    Batch& batch = scratch_->queued();
    batch.queue.push_back(q);
    if (batch.queue.size() >= kQueuedBoxes) submit(image, false);
    return true;
}

// Queues the contours from first on, cut at the clip; false, taking them
// back, when they are too large for the rasterizer.
bool ThinStroker::enqueue(size_t first, const cairo_rectangle_t& clip, uint32_t colour,
                          bool evenOdd, cairo_surface_t* image) {
    Batch& batch = scratch_->queued();
    Outline& out = batch.outline;
    if (out.contours() == first) return true;  // nothing to draw
    int left, top, right, bottom;
    if (!clipBox(out, clip, &left, &top, &right, &bottom)) {
        out.truncate(first);
        return true;  // none of it shows
    }
    if (static_cast<double>(right - left) * (bottom - top) > kLargestBox) {
        out.truncate(first);
        flush(image);  // cairo paints it, after what is queued
        return false;
    }
    batch.queue.push_back(
        {first, out.contours(), colour, left, top, right, bottom, evenOdd, false, {}, {}});
    if (out.points().size() >= kQueuedPoints) submit(image, false);
    return true;
}

// Waits for the batch being painted, if any, and lets cairo know.
void ThinStroker::finishPainting(cairo_surface_t* image) {
    Scratch& scratch = *scratch_;
    if (!scratch.painter.busy()) return;
    scratch.painter.wait();
    scratch.batches[1 - scratch.filling].clear();
    cairo_surface_mark_dirty(image);
}

// Starts painting the queued strokes, after those painted before them, and
// queues further ones in the other batch; with wait, returns when they are
// on the image.
void ThinStroker::submit(cairo_surface_t* image, bool wait) {
    Scratch& scratch = *scratch_;
    finishPainting(image);
    Batch& batch = scratch.queued();
    if (!batch.queue.empty()) {
        cairo_surface_flush(image);
        if (scratch.painter.start(batch, cairo_image_surface_get_data(image),
                                  cairo_image_surface_get_stride(image),
                                  cairo_image_surface_get_height(image))) {
            scratch.filling = 1 - scratch.filling;
        } else {
            batch.clear();
            cairo_surface_mark_dirty(image);
        }
    }
    if (wait) finishPainting(image);
}

void ThinStroker::flush(cairo_surface_t* image) {
    if (scratch_ != nullptr) submit(image, true);
}

}  // namespace zlunx2

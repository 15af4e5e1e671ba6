/*
 * Turns a DUV byte stream into a text listing, and such text back into bytes. Going out, Dumper
 * pulls chunks through a read callback, frames one record at a time by code and length, and has
 * decodeBody print the fields in the catalogue's order; a body that does not fit is listed raw.
 * Coming in, Assembler gives each line to LineParser for tokens, which assembleLine and BodyWriter
 * encode by the same field lists. formatFixed and parseFixed have to stay inverse to each other,
 * or fixed values would not survive the round trip.
 */
#include "duvtext/duv_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "duvtext/duv_catalogue.h"

namespace duvtext {

// ---------------------------------------------------------------------------
// Fixed values

double fixedValue(int32_t raw) {
    // The shift keeps the sign, so the integer part is a floor and the fraction is added to it
    // even for negative values: 0xFFFF8000 is -1 + 32768/65535, about -0.49999. With 65535 as the
    // divisor, a fraction of 0xFFFF counts as a whole 1.
    return static_cast<double>(raw >> 16) + static_cast<double>(raw & 0xFFFF) / 65535.0;
}

static std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", v);
    return text;
}

// Accepts either $ with exactly eight hexadecimal digits, taken as the raw bits, or a decimal
// number. *raw is written only on success.
bool parseFixed(std::string_view text, int32_t* raw) {
    if (text.empty()) return false;
    if (text[0] == '$') {
        if (text.size() != 9) return false;
        uint32_t v = 0;
        for (char c : text.substr(1)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(c) - 'a' + 10);
        }
        *raw = static_cast<int32_t>(v);
        return true;
    }
    const std::string copy(text);
    char* end = nullptr;
    const double x = std::strtod(copy.c_str(), &end);
    // The end test refuses trailing text such as 1.5x, and isfinite refuses the inf and nan that
    // strtod accepts.
    if (end != copy.c_str() + copy.size() || !std::isfinite(x)) return false;
    // Rounding down, not towards zero, keeps the fraction non-negative as fixedValue expects.
    // -1.25 splits into -2 and 0.75; 0.75 * 65535 rounds to 49151, which gives 0xFFFEBFFF.
    const double whole = std::floor(x);
    if (whole < -32768.0 || whole > 32767.0) return false;
    long long integer = static_cast<long long>(whole);
    long long fraction = std::llround((x - whole) * 65535.0);
    // A fraction of 65535 would mean the same value as the next integer; write that.
    if (fraction >= 65535) {
        ++integer;
        fraction = 0;
    }
    // The carry above can leave the range even though whole was within it: 32767.99999999 rounds
    // up to 32768, which sixteen signed bits cannot hold.
    if (integer > 32767) return false;
    *raw = static_cast<int32_t>(static_cast<uint32_t>(integer) << 16 |
                                static_cast<uint32_t>(fraction));
    return true;
}

// Returns a decimal only when parseFixed turns it back into the same 32 bits, and otherwise the $
// form, so a listed value never loses a bit.
std::string formatFixed(int32_t raw) {
    const uint32_t fraction = static_cast<uint32_t>(raw) & 0xFFFF;
    if (fraction == 0) return std::to_string(raw >> 16);
    // 0xFFFF reads as the next integer, which a decimal cannot tell apart.
    if (fraction == 0xFFFF) return hex32(static_cast<uint32_t>(raw));
    const double value = fixedValue(raw);
    // Tries one more digit each time and stops at the first text that parses back exactly.
    // 0x00014000 is about 1.250004: one digit gives 1.3, which parses to another value, and two
    // digits give 1.25, whose fraction 16383.75 rounds to 16384, the wanted 0x4000.
    for (int digits = 1; digits <= 12; ++digits) {
        char text[48];
        std::snprintf(text, sizeof text, "%.*f", digits, value);
        std::string s = text;
        while (s.back() == '0') s.pop_back();
        // A small fraction can print as 2.0, which is cut to 2 here; the parse below then decides
        // whether that is still the same value.
        if (s.back() == '.') s.pop_back();
        int32_t back = 0;
        if (parseFixed(s, &back) && back == raw) return s;
    }
    return hex32(static_cast<uint32_t>(raw));
}

// ---------------------------------------------------------------------------
// Dumping

namespace {

// The result is printable ASCII whatever the bytes are, so a string cannot break the line. The
// escapes made here have to be ones that LineParser::quoted reads.
std::string quote(std::span<const uint8_t> bytes) {
    std::string out = "\"";
    for (uint8_t b : bytes) {
        switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (b >= 0x20 && b < 0x7F) {
                out += static_cast<char>(b);
            } else {
                char esc[8];
                // Exactly two digits, so that a following character which happens to be a
                // hexadecimal digit is not taken for part of the escape.
                std::snprintf(esc, sizeof esc, "\\x%02x", b);
                out += esc;
            }
        }
    }
    return out + "\"";
}

// An empty span gives <>, which the assembler reads as a blob of no bytes.
std::string blob(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    out.reserve(bytes.size() * 2 + 2);
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + ">";
}

// Reads big-endian fields from a record body; every read checks what is left.
class BodyReader {
public:
    // The bytes are not copied and must outlive the reader. A read that returns false leaves both
    // the position and its output untouched.
    explicit BodyReader(std::span<const uint8_t> body) : body_(body) {}

    bool byte(uint8_t* v) {
        if (left() < 1) return false;
        *v = body_[pos_++];
        return true;
    }
    bool u16(uint16_t* v) {
        if (left() < 2) return false;
        *v = static_cast<uint16_t>(body_[pos_] << 8 | body_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    // Each byte is widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    bool i32(int32_t* v) {
        if (left() < 4) return false;
        *v = static_cast<int32_t>(uint32_t{body_[pos_]} << 24 | uint32_t{body_[pos_ + 1]} << 16 |
                                  uint32_t{body_[pos_ + 2]} << 8 | uint32_t{body_[pos_ + 3]});
        pos_ += 4;
        return true;
    }
    // Hands out a view into the body, not a copy. Comparing n with left() avoids a sum of position
    // and length that could overflow.
    bool bytes(size_t n, std::span<const uint8_t>* out) {
        if (left() < n) return false;
        *out = body_.subspan(pos_, n);
        pos_ += n;
        return true;
    }
    // pos_ moves only after a check against this, so it never passes the size and the subtraction
    // cannot wrap.
    size_t left() const { return body_.size() - pos_; }
    size_t pos() const { return pos_; }

private:
    std::span<const uint8_t> body_;
    size_t pos_ = 0;
};

// Nothing is appended unless both the length and the text it promises were there.
bool decodeString(BodyReader& in, std::string* out) {
    uint16_t n = 0;
    std::span<const uint8_t> text;
    if (!in.u16(&n) || !in.bytes(n, &text)) return false;
    *out += ' ' + quote(text);
    return true;
}

// Each value brings its own leading space, so the result can follow a record name directly. On
// failure *out may hold part of a field, such as a font flag without its strings; decodeBody then
// discards the whole text.
bool decodeField(Field field, BodyReader& in, std::string* out) {
    switch (field) {
    case Field::Byte: {
        uint8_t v;
        if (!in.byte(&v)) return false;
        *out += ' ' + std::to_string(v);
        return true;
    }
    case Field::Short: {
        uint16_t v;
        if (!in.u16(&v)) return false;
        *out += ' ' + std::to_string(v);
        return true;
    }
    case Field::Long: {
        int32_t v;
        if (!in.i32(&v)) return false;
        *out += ' ' + std::to_string(v);
        return true;
    }
    case Field::Fixed: {
        int32_t v;
        if (!in.i32(&v)) return false;
        *out += ' ' + formatFixed(v);
        return true;
    }
    case Field::String: return decodeString(in, out);
    case Field::PointList: {
        int32_t n;
        // The count is checked before the loop because the reads inside it are not. A point takes
        // 8 bytes, so 20 bytes after the count allow a count of 2 at most. The negative test comes
        // before the cast, which would turn -1 into a huge size.
        if (!in.i32(&n) || n < 0 || static_cast<size_t>(n) > in.left() / 8) return false;
        for (int32_t i = 0; i < n; ++i) {
            int32_t x = 0, y = 0;
            in.i32(&x);
            in.i32(&y);
            *out += " (" + formatFixed(x) + ", " + formatFixed(y) + ")";
        }
        return true;
    }
    case Field::DashList: {
        uint16_t n;
        // The same check as for points, with 4 bytes a value; it lets the loop below read without
        // testing.
        if (!in.u16(&n) || n > in.left() / 4) return false;
        for (uint16_t i = 0; i < n; ++i) {
            int32_t v = 0;
            in.i32(&v);
            *out += ' ' + formatFixed(v);
        }
        return true;
    }
    case Field::FontNames: {
        uint8_t flag;
        if (!in.byte(&flag)) return false;
        *out += ' ' + std::to_string(flag);
        if (!decodeString(in, out)) return false;
        // Flags 1 and 2 add one string each and 3 adds two. Any other value, such as 0 or 7, adds
        // none. BodyWriter counts the strings by the same rule.
        if ((flag == 1 || flag == 3) && !decodeString(in, out)) return false;
        if ((flag == 2 || flag == 3) && !decodeString(in, out)) return false;
        return true;
    }
    case Field::Raster: {
        std::span<const uint8_t> rest;
        // Asks for exactly what is left, so this read cannot fail.
        in.bytes(in.left(), &rest);
        // An empty raster prints nothing at all, and BodyWriter in turn accepts a Raster field
        // without a blob.
        if (!rest.empty()) *out += ' ' + blob(rest);
        return true;
    }
    }
    return false;
}

// The fields of `body` in text form, or nothing when they do not fill it exactly.
std::optional<std::string> decodeBody(const RecordKind& kind, std::span<const uint8_t> body) {
    BodyReader in(body);
    std::string out;
    for (Field field : kind.fields)
        if (!decodeField(field, in, &out)) return std::nullopt;
    // Bytes left over would vanish from the listing, so the body counts as not decoded and the
    // caller lists it raw.
    if (in.left() != 0) return std::nullopt;
    return out;
}

// The text goes into the record's comment, so it does not affect assembling. A body shorter than
// 49 bytes gets no description.
std::string describeRaster(std::span<const uint8_t> body) {
    // placement (16 bytes), mirror (1), then the raster header of eight longs
    if (body.size() < 17 + 32) return {};
    BodyReader in(body.subspan(17));
    int32_t h[8];
    for (int32_t& v : h) in.i32(&v);
    char text[160];
    std::snprintf(text, sizeof text, " raster magic=%08x %dx%dx%d type=%d maplength=%d",
                  static_cast<uint32_t>(h[0]), h[1], h[2], h[3], h[5], h[7]);
    return text;
}

// Lists one file and is then used up, since run() moves the errors out. The two callbacks are held
// by reference and must outlive the object. buffer_ is a sliding window on the file: offset_ says
// where it starts and pos_ how much of it has been listed.
class Dumper {
public:
    Dumper(const DuvSource& read, const DuvSink& write) : read_(read), write_(write) {}

    std::vector<std::string> run() {
        if (readHeader()) {
            while (readRecord()) {
                if (!sawEnd_) continue;
                // Bytes after the End record are listed with a note but are not counted as an
                // error, hence the null reason.
                if (fill(1) > 0) rawRest(nullptr, "after the End record");
                break;
            }
        }
        // line() writes only when a full chunk has gathered, so the remainder goes out here, also
        // when the header was refused.
        flush();
        return std::move(errors_);
    }

private:
    // Bytes held from the file offset held_ on; those before pos_ are done.
    // At most one record is held at a time.
    size_t fill(size_t wanted) {
        // Finished bytes are dropped only once a whole chunk of them has gathered, which spares a
        // move of the buffer for each short record. offset_ grows by what pos_ loses, so at() does
        // not change.
        if (pos_ >= kChunk) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(pos_));
            offset_ += pos_;
            pos_ = 0;
        }
        // A read may deliver less than asked, so this repeats until enough is held or the input
        // has ended. A result below wanted therefore means the end of the file or a failed read,
        // never just a short one.
        while (buffer_.size() - pos_ < wanted && !ended_) {
            const size_t old = buffer_.size();
            buffer_.resize(old + kChunk);
            // The buffer grows by one chunk per read, not by wanted at once, so a record that
            // claims two gigabytes in a short file does not claim that much memory.
            const long got = read_(buffer_.data() + old, kChunk);
            // Cuts the buffer back to the bytes that really arrived; after a failure or at the end
            // that is none.
            buffer_.resize(old + static_cast<size_t>(std::max(got, 0L)));
            if (got < 0) {
                readFailed_ = true;
                ended_ = true;
            } else if (got == 0) {
                ended_ = true;
            }
        }
        return std::min(buffer_.size() - pos_, wanted);
    }
    // The buffer must already hold size bytes after pos_, as fill() reports. The span points into
    // buffer_ and is void after the next fill(), which may move or reallocate it.
    std::span<const uint8_t> held(size_t size) const {
        return std::span<const uint8_t>(buffer_).subspan(pos_, size);
    }
    // The file offset of the first byte not yet listed, as used in notes and error messages.
    size_t at() const { return offset_ + pos_; }

    void flush() {
        if (!listing_.empty()) write_(listing_);
        listing_.clear();
    }

    // The note follows a #, where LineParser stops reading, so it never reaches the assembled
    // bytes.
    void line(const std::string& text, const std::string& note) {
        listing_ += text;
        if (!note.empty()) listing_ += "  # " + note;
        listing_ += '\n';
        if (listing_.size() >= kChunk) flush();
    }

    // Every error is recorded twice: in the returned list and, as a comment line, at the point of
    // the listing where it was found.
    void error(size_t offset, const std::string& why) {
        const std::string message = "offset " + std::to_string(offset) + ": " + why;
        errors_.push_back(message);
        listing_ += "# error: " + message + "\n";
    }

    // The rest of the file as bytes lines, a piece at a time.
    void rawRest(const char* why, const std::string& note) {
        if (why != nullptr) error(at(), why);
        for (bool first = true; fill(kChunk) > 0; first = false) {
            // This can be more than kChunk: with 100 bytes still held, fill() reads up to another
            // full chunk behind them. Whatever is held goes into the one line.
            const size_t size = buffer_.size() - pos_;
            line("bytes " + blob(held(size)), first ? note : std::string());
            pos_ += size;
        }
        // To the loop above a failed read looks like the end of the file, so it is reported after
        // the bytes that did arrive.
        readError();
    }
    void rawRest(const std::string& why) { rawRest(why.c_str(), ""); }

    // Clears the flag, so that one failure is reported only once even when several paths call
    // this.
    void readError() {
        if (readFailed_) {
            error(at(), "the file cannot be read further");
            readFailed_ = false;
        }
    }

    // A refused header still leaves a listing that assembles back, since rawRest puts the whole
    // file into bytes lines. On success pos_ stands right behind the '>', and the rest of the
    // 20-byte window is read again as records.
    bool readHeader() {
        const size_t got = fill(kHeaderWindow);
        if (got < kHeaderWindow) {
            rawRest("shorter than the 20 bytes that hold the header (" + std::to_string(got) +
                    " bytes)");
            return false;
        }
        const auto window = held(kHeaderWindow);
        size_t end = 0;
        while (end < kHeaderWindow && window[end] != 0 && window[end] != '>') ++end;
        // The search stops at a zero byte as well as at '>'. The index is tested first because
        // window[20] would lie outside the span.
        if (end == kHeaderWindow || window[end] != '>') {
            rawRest("no \">\" ends a header within the first 20 bytes: not a DUV file");
            return false;
        }
        std::string upper(window.begin(), window.begin() + static_cast<long>(end) + 1);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper.find(kHeaderName) == std::string::npos) {
            rawRest("the header does not name DIREVAZODUD: not a DUV file");
            return false;
        }
        // Lists the bytes as read, not the upper-cased copy used for the comparison, so the header
        // keeps its letter case.
        line("header " + quote(window.first(end + 1)), "");
        pos_ = end + 1;
        return true;
    }

    // Returns false once no further record can be framed. A body that does not decode still gives
    // true, because its length alone tells where the next record starts.
    bool readRecord() {
        const size_t start = at();
        const size_t left = fill(5);
        if (left == 0) {
            readError();
            error(start, "the file ends without an End record");
            return false;
        }
        if (left < 5) {
            rawRest("the file ends inside a record's code and length");
            return false;
        }
        const uint8_t code = held(1)[0];
        // The code and length are only looked at here and not yet passed over, so that rawRest
        // still lists these five bytes when the length turns out negative.
        BodyReader framing(held(5).subspan(1));
        int32_t length = 0;
        framing.i32(&length);
        const RecordKind* kind = recordByCode(code);
        const std::string name = kind ? std::string(kind->name) : "record " + std::to_string(code);
        std::string note = "@" + std::to_string(start) + " code=" + std::to_string(code) +
                           " length=" + std::to_string(length);
        if (length < 0) {
            rawRest("record " + std::to_string(code) + " has a negative length (" +
                    std::to_string(length) + "): nothing after it can be framed");
            return false;
        }
        checkOpening(code, length, start);
        // From here on pos_ stands at the body. The name and note were built beforehand and hold
        // copies, so the next fill() may move the buffer.
        pos_ += 5;
        const size_t available = fill(static_cast<size_t>(length));
        // The claimed length goes into the line as length=N, since the assembler would otherwise
        // write the size of the blob. A record that claims 100 bytes with 40 left is listed with
        // those 40 and length=100.
        if (static_cast<size_t>(length) > available) {
            line(name + " raw " + blob(held(available)) + " length=" + std::to_string(length),
                 note);
            pos_ += available;
            readError();
            error(start, name + " needs " + std::to_string(length) + " bytes of body, only " +
                             std::to_string(available) + " remain");
            return false;
        }
        const auto body = held(static_cast<size_t>(length));
        if (code == kCodeEnd) sawEnd_ = true;
        // A code outside the catalogue has no field list and takes the raw path too.
        std::optional<std::string> fields = kind ? decodeBody(*kind, body) : std::nullopt;
        if (fields) {
            // 134 is the catalogue's code for Bitmap.
            if (code == 134) note += describeRaster(body);
            line(name + *fields, note);
        } else {
            if (kind) note += " (body does not hold " + name + "'s fields exactly)";
            // Named records say raw even when empty, so that the fields are not expected.
            const bool sayRaw = kind != nullptr || !body.empty();
            line(name + (sayRaw ? " raw" : "") + (body.empty() ? "" : " " + blob(body)), note);
        }
        // Passed over only now, as body is a view of these bytes and was needed for the line.
        pos_ += body.size();
        return true;
    }

    // The first two records must be Version and PictureSize.
    void checkOpening(uint8_t code, int32_t length, size_t start) {
        // Counts the records whose length is not negative. A wrong opening is only reported; the
        // dump goes on with the record as it is.
        ++records_;
        if (records_ == 1 && (code != kCodeVersion || length != 1))
            error(start, "the first record is not a Version record of length 1");
        if (records_ == 2 && (code != kCodePictureSize || length != 16))
            error(start, "the second record is not a PictureSize record of length 16");
    }

    // Serves as the size of one read, as the amount of finished bytes that triggers a trim of the
    // buffer, and as the listing size that triggers a write.
    static constexpr size_t kChunk = 1 << 16;
    const DuvSource& read_;
    const DuvSink& write_;
    std::vector<uint8_t> buffer_;
    size_t offset_ = 0;  // of buffer_[0] in the file
    size_t pos_ = 0;
    bool ended_ = false;
    bool readFailed_ = false;
    int records_ = 0;
    bool sawEnd_ = false;
    std::string listing_;
    std::vector<std::string> errors_;
};

}  // namespace

std::vector<std::string> dumpDuv(const DuvSource& read, const DuvSink& write) {
    return Dumper(read, write).run();
}

// Runs the streaming dump over memory. The reader returns 0 once at has reached the end, which
// Dumper takes for the end of the file.
DumpResult dumpDuv(std::span<const uint8_t> file) {
    DumpResult result;
    size_t at = 0;
    const DuvSource read = [&](uint8_t* into, size_t size) {
        const size_t n = std::min(size, file.size() - at);
        std::copy_n(file.begin() + static_cast<long>(at), n, into);
        at += n;
        return static_cast<long>(n);
    };
    result.errors = dumpDuv(read, [&](std::string_view text) { result.listing += text; });
    return result;
}

// ---------------------------------------------------------------------------
// Assembling

namespace {

enum class TokenKind { Word, String, Blob, Point, Key };

// Only the members for the token's kind are filled. Numbers stay text, because the record's field
// list decides later whether a word such as 12 is a byte, a long or a fixed value.
struct Token {
    TokenKind kind;
    std::string text;           // Word, String (decoded bytes), Key (name)
    std::vector<uint8_t> data;  // Blob
    std::string x, y;           // Point
    std::string value;          // Key's value
};

// Splits one line into tokens without knowing about records. It keeps a view of the line and a
// reference to the directory, so both must outlive it.
class LineParser {
public:
    LineParser(std::string_view line, const std::filesystem::path& baseDir)
        : s_(line), baseDir_(baseDir) {}

    // A blank line or one with only a comment succeeds with no tokens. A # inside a quoted string
    // is part of the text, since quoted() has consumed it before this test sees it.
    bool tokens(std::vector<Token>* out, std::string* error) {
        for (;;) {
            skipSpace();
            if (at_ >= s_.size() || s_[at_] == '#') return true;
            Token t;
            if (!next(&t, error)) return false;
            out->push_back(std::move(t));
        }
    }

private:
    void skipSpace() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }

    // Returns an empty string, without moving, when it starts at one of the stop characters; the
    // callers have to check for that.
    std::string word() {
        const size_t begin = at_;
        while (at_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[at_])) &&
               s_[at_] != '(' && s_[at_] != ')' && s_[at_] != ',' && s_[at_] != '#' &&
               s_[at_] != '"' && s_[at_] != '<')
            ++at_;
        return std::string(s_.substr(begin, at_ - begin));
    }

    // Starts on the opening quote and ends behind the closing one. The result is bytes, not
    // characters: \x00 puts a zero byte into the string.
    bool quoted(std::string* out, std::string* error) {
        ++at_;  // opening quote
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash at the very end of the line leaves the loop and is reported as a string
            // that is not closed.
            if (at_ >= s_.size()) break;
            const char e = s_[at_++];
            switch (e) {
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case '\\': *out += '\\'; break;
            case '"': *out += '"'; break;
            case 'x': {
                if (at_ + 2 > s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[at_])) ||
                    !std::isxdigit(static_cast<unsigned char>(s_[at_ + 1]))) {
                    *error = "\\x needs two hexadecimal digits";
                    return false;
                }
                *out += static_cast<char>(std::stoi(std::string(s_.substr(at_, 2)), nullptr, 16));
                at_ += 2;
                break;
            }
            default: *error = std::string("unknown escape \\") + e; return false;
            }
        }
        if (at_ >= s_.size()) {
            *error = "a string is not closed";
            return false;
        }
        ++at_;  // closing quote
        return true;
    }

    // pending holds the first digit of a pair, or -1 between pairs. Spaces are skipped even inside
    // a pair, so <4 1> is the single byte 0x41.
    bool hexBlob(std::vector<uint8_t>* out, std::string* error) {
        ++at_;  // '<'
        int pending = -1;
        while (at_ < s_.size() && s_[at_] != '>') {
            const char c = s_[at_++];
            if (std::isspace(static_cast<unsigned char>(c))) continue;
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                *error = std::string("'") + c + "' in a hexadecimal blob";
                return false;
            }
            const int digit =
                std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
            if (pending < 0) {
                pending = digit;
            } else {
                out->push_back(static_cast<uint8_t>(pending << 4 | digit));
                pending = -1;
            }
        }
        if (at_ >= s_.size()) {
            *error = "a blob is not closed with '>'";
            return false;
        }
        ++at_;
        // A digit still waiting for its partner is an error, not half a byte.
        if (pending >= 0) {
            *error = "a blob has an odd number of hexadecimal digits";
            return false;
        }
        return true;
    }

    // Puts the contents of a file where a hexadecimal blob could stand. The path is written as a
    // quoted string with the same escapes.
    bool fileBlob(std::vector<uint8_t>* out, std::string* error) {
        ++at_;  // '@'
        if (at_ >= s_.size() || s_[at_] != '"') {
            *error = "@ must be followed by a quoted path";
            return false;
        }
        std::string path;
        if (!quoted(&path, error)) return false;
        // A relative path is taken from baseDir_; an absolute one replaces it, as the / operator
        // of std::filesystem defines.
        const std::filesystem::path full = baseDir_ / path;
        // Only a regular file whose size fits a record's body is read: a
        // folder, a device or an endless file is refused before any byte.
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            *error = "cannot read " + full.string() + ": " + std::strerror(errno);
            if (fd >= 0) ::close(fd);
            return false;
        }
        // Closes the descriptor on each return from here on. The failure above comes before this
        // guard exists and closes by hand.
        std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
            ::close(*f);
            delete f;
        });
        if (S_ISDIR(info.st_mode)) {
            *error = full.string() + ": is a directory";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = full.string() + ": not a regular file";
            return false;
        }
        if (static_cast<uint64_t>(info.st_size) > INT32_MAX) {
            *error = full.string() + ": " + std::to_string(info.st_size) +
                     " bytes, more than the 2147483647 of a record's body";
            return false;
        }
        // The size is fixed at this point, so bytes added to the file later are not read.
        out->resize(static_cast<size_t>(info.st_size));
        size_t have = 0;
        while (have < out->size()) {
            const ssize_t got = ::read(fd, out->data() + have, out->size() - have);
            if (got < 0 && errno == EINTR) continue;
            // A result of 0 before the buffer is full means the file shrank after fstat; going on
            // would leave zero bytes that were never in it.
            if (got <= 0) {
                *error = "cannot read " + full.string() + ": " +
                         (got < 0 ? std::strerror(errno) : "it became shorter");
                return false;
            }
            have += static_cast<size_t>(got);
        }
        return true;
    }

    // Called with at_ on a character that is neither space nor #. That first character decides the
    // kind of token, and only what remains is read as a word.
    bool next(Token* t, std::string* error) {
        const char c = s_[at_];
        if (c == '"') {
            t->kind = TokenKind::String;
            return quoted(&t->text, error);
        }
        if (c == '<') {
            t->kind = TokenKind::Blob;
            return hexBlob(&t->data, error);
        }
        if (c == '@') {
            t->kind = TokenKind::Blob;
            return fileBlob(&t->data, error);
        }
        if (c == '(') {
            ++at_;
            skipSpace();
            t->kind = TokenKind::Point;
            t->x = word();
            skipSpace();
            if (at_ < s_.size() && s_[at_] == ',') ++at_;
            skipSpace();
            t->y = word();
            skipSpace();
            if (at_ >= s_.size() || s_[at_] != ')' || t->x.empty() || t->y.empty()) {
                *error = "a point is written (x, y)";
                return false;
            }
            ++at_;
            return true;
        }
        std::string w = word();
        // word() does not move on a stray ')' or ','. Without this error tokens() would collect
        // empty words at the same place forever.
        if (w.empty()) {
            *error = std::string("unexpected '") + c + "'";
            return false;
        }
        // The first = splits the word, so a value may itself contain one.
        if (const size_t eq = w.find('='); eq != std::string::npos) {
            t->kind = TokenKind::Key;
            t->text = w.substr(0, eq);
            t->value = w.substr(eq + 1);
            return true;
        }
        t->kind = TokenKind::Word;
        t->text = std::move(w);
        return true;
    }

    std::string_view s_;
    const std::filesystem::path& baseDir_;
    size_t at_ = 0;
};

// Base 0 lets strtoll read 0x1F as hexadecimal and a leading zero as octal, so 010 is 8. A number
// too large for long long comes back as its limit, which the range test refuses for the 32-bit
// bounds used here.
bool parseInteger(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (end != text.c_str() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void putU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

// Encodes the arguments of one record into its body.
class BodyWriter {
public:
    // The arguments are only viewed, and body and error are the caller's own objects, filled in
    // place.
    BodyWriter(std::span<const Token> args, std::vector<uint8_t>* body, std::string* error)
        : args_(args), body_(*body), error_(*error) {}

    // The counterpart of decodeBody: the fields consume the arguments in order, and an argument
    // left over is an error just as a byte left over is there.
    bool encode(const RecordKind& kind) {
        for (Field field : kind.fields)
            if (!field_(field)) return false;
        if (at_ < args_.size()) return fail("too many fields for " + std::string(kind.name));
        return true;
    }

private:
    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }

    // Moves on only when the next argument has the wanted kind. The pointer refers to the caller's
    // tokens.
    const Token* take(TokenKind kind, const char* what) {
        if (at_ >= args_.size() || args_[at_].kind != kind) {
            fail(std::string("expected ") + what);
            return nullptr;
        }
        return &args_[at_++];
    }

    bool number(long long lo, long long hi, const char* what, long long* v) {
        const Token* t = take(TokenKind::Word, what);
        if (!t) return false;
        if (!parseInteger(t->text, lo, hi, v))
            return fail(std::string("bad ") + what + " " + t->text);
        return true;
    }

    bool fixed(const std::string& text) {
        int32_t raw;
        if (!parseFixed(text, &raw)) return fail("bad fixed value " + text);
        putU32(body_, static_cast<uint32_t>(raw));
        return true;
    }

    // The length field has 16 bits, so a longer text is refused before anything of it is written.
    bool string() {
        const Token* t = take(TokenKind::String, "a quoted string");
        if (!t) return false;
        if (t->text.size() > 0xFFFF) return fail("a string is longer than 65535 bytes");
        putU16(body_, static_cast<uint32_t>(t->text.size()));
        body_.insert(body_.end(), t->text.begin(), t->text.end());
        return true;
    }

    bool field_(Field field) {
        long long v = 0;
        switch (field) {
        case Field::Byte:
            if (!number(0, 255, "byte", &v)) return false;
            body_.push_back(static_cast<uint8_t>(v));
            return true;
        case Field::Short:
            // Takes signed and unsigned spellings alike: -1 and 65535 both become FF FF.
            if (!number(-32768, 65535, "16-bit value", &v)) return false;
            putU16(body_, static_cast<uint32_t>(v) & 0xFFFF);
            return true;
        case Field::Long:
            // As with 16 bits, -1 and 4294967295 give the same four bytes; the dumper prints them
            // as -1.
            if (!number(INT32_MIN, UINT32_MAX, "long", &v)) return false;
            putU32(body_, static_cast<uint32_t>(v));
            return true;
        case Field::Fixed: {
            const Token* t = take(TokenKind::Word, "fixed value");
            return t && fixed(t->text);
        }
        case Field::String: return string();
        case Field::PointList: {
            // The number of points is known only after the loop, so zeros hold the place and are
            // overwritten below. An index is kept, not a pointer, because body_ may be reallocated
            // as it grows.
            const size_t countAt = body_.size();
            putU32(body_, 0);
            uint32_t n = 0;
            for (; at_ < args_.size() && args_[at_].kind == TokenKind::Point; ++at_, ++n)
                if (!fixed(args_[at_].x) || !fixed(args_[at_].y)) return false;
            for (int i = 0; i < 4; ++i)
                body_[countAt + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
            return true;
        }
        case Field::DashList: {
            const size_t countAt = body_.size();
            putU16(body_, 0);
            uint32_t n = 0;
            for (; at_ < args_.size() && args_[at_].kind == TokenKind::Word; ++at_, ++n)
                if (!fixed(args_[at_].text)) return false;
            // Refused before the count is stored, as the field would keep only its low 16 bits:
            // 65536 would be written as 0.
            if (n > 0xFFFF) return fail("more than 65535 dash lengths");
            body_[countAt] = static_cast<uint8_t>(n >> 8);
            body_[countAt + 1] = static_cast<uint8_t>(n);
            return true;
        }
        case Field::FontNames: {
            if (!number(0, 255, "font flag byte", &v)) return false;
            body_.push_back(static_cast<uint8_t>(v));
            // The comparisons add as 0 or 1: flag 3 needs 1 + 1 + 1 strings, flag 2 needs two, and
            // flag 0 or 7 needs one.
            const int strings = 1 + (v == 1 || v == 3) + (v == 2 || v == 3);
            for (int i = 0; i < strings; ++i)
                if (!string())
                    return fail("flag " + std::to_string(v) + " needs " + std::to_string(strings) +
                                " strings");
            return true;
        }
        case Field::Raster:
            // The blob may be missing, which leaves the field empty.
            if (at_ < args_.size() && args_[at_].kind == TokenKind::Blob) {
                const auto& data = args_[at_++].data;
                body_.insert(body_.end(), data.begin(), data.end());
            }
            return true;
        }
        return false;
    }

    std::span<const Token> args_;
    std::vector<uint8_t>& body_;
    std::string& error_;
    size_t at_ = 0;
};

// Needs at least one token, which Assembler::line ensures. out is touched only once the line has
// been accepted, so a bad line adds nothing to it.
bool assembleLine(std::vector<Token>& tokens, std::vector<uint8_t>& out, std::string* error) {
    const std::string& head = tokens[0].text;
    if (tokens[0].kind != TokenKind::Word) {
        *error = "a line starts with a record name, 'record', 'header' or 'bytes'";
        return false;
    }
    if (head == "header" || head == "bytes") {
        const TokenKind want = head == "header" ? TokenKind::String : TokenKind::Blob;
        if (tokens.size() != 2 || tokens[1].kind != want) {
            *error = head == "header" ? "header takes one quoted string" : "bytes takes one blob";
            return false;
        }
        if (want == TokenKind::String)
            out.insert(out.end(), tokens[1].text.begin(), tokens[1].text.end());
        else
            out.insert(out.end(), tokens[1].data.begin(), tokens[1].data.end());
        return true;
    }

    size_t at = 1;
    const RecordKind* kind = nullptr;
    long long code = 0;
    if (head == "record") {
        if (tokens.size() < 2 || tokens[1].kind != TokenKind::Word ||
            !parseInteger(tokens[1].text, 0, 255, &code)) {
            *error = "record takes a code from 0 to 255";
            return false;
        }
        at = 2;
    } else {
        // A named record leaves at on 1, right behind the name; the record form has its code there
        // and starts one token later.
        kind = recordByName(head);
        if (kind == nullptr) {
            *error = "unknown record " + head;
            return false;
        }
        code = kind->code;
    }

    // A trailing length=N overrides the length field.
    std::optional<long long> length;
    // The token is taken off the list so that BodyWriter does not count it as a field too many.
    // Since the size is greater than at, tokens[0], which head refers to, stays in place.
    if (tokens.size() > at && tokens.back().kind == TokenKind::Key) {
        long long v;
        if (tokens.back().text != "length" ||
            !parseInteger(tokens.back().value, INT32_MIN, UINT32_MAX, &v)) {
            *error = "only length=N may follow the fields (N from -2147483648 to 4294967295)";
            return false;
        }
        length = v;
        tokens.pop_back();
    }

    std::vector<uint8_t> body;
    const bool raw =
        tokens.size() > at && tokens[at].kind == TokenKind::Word && tokens[at].text == "raw";
    // A record given by its code alone has no field list, so its body is a blob with or without
    // the word raw. Leaving the blob out means an empty body.
    if (raw || kind == nullptr) {
        const size_t blobAt = raw ? at + 1 : at;
        if (tokens.size() > blobAt + 1 ||
            (tokens.size() == blobAt + 1 && tokens[blobAt].kind != TokenKind::Blob)) {
            *error = "a raw body is one blob";
            return false;
        }
        if (tokens.size() == blobAt + 1) body = tokens[blobAt].data;
    } else {
        BodyWriter writer(std::span<const Token>(tokens).subspan(at), &body, error);
        if (!writer.encode(*kind)) return false;
    }
    out.push_back(static_cast<uint8_t>(code));
    // Normally the size of the body. An override is written as given and need not match, which is
    // how the listing of a record cut short gets its claimed length back. Negative values wrap to
    // 32 bits: length=-1 becomes FF FF FF FF.
    putU32(out, static_cast<uint32_t>(length.value_or(static_cast<long long>(body.size()))));
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

}  // namespace

// Blank and comment lines are counted too, so that the number in an error message matches the
// text. On failure *out is as it was before the line.
bool Assembler::line(std::string_view text, std::vector<uint8_t>* out) {
    ++lineNo_;
    std::vector<Token> tokens;
    std::string error;
    LineParser parser(text, baseDir_);
    if (!parser.tokens(&tokens, &error) ||
        (!tokens.empty() && !assembleLine(tokens, *out, &error))) {
        error_ = "line " + std::to_string(lineNo_) + ": " + error;
        return false;
    }
    return true;
}

AssembleResult assembleDuv(std::string_view text, const std::filesystem::path& baseDir) {
    AssembleResult result;
    Assembler assembler(baseDir);
    // Each round cuts one line off the front. A last line without a newline is still assembled,
    // and a newline at the very end does not produce an extra empty line.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!assembler.line(line, &result.bytes)) {
            result.error = assembler.error();
            // The lines before the bad one have already added their bytes; they are dropped so
            // that a failure never comes with partial output.
            result.bytes.clear();
            return result;
        }
    }
    return result;
}

}  // namespace duvtext

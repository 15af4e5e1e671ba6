// The record reader: framing, typed reads and the step after each record.
#include "records.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "device.h"
#include "duv/winmem.h"
#include "duv/zelio.h"
#include "import.h"

namespace zel::duv {

void RecordReader::fail(int32_t code, Report report) {
    if (result_ == 0) result_ = code;
    if (report == Report::kReported) zelgen_error(structure_, code);
}

bool RecordReader::rebuffer(int32_t count) {
    release();
    window_ = zel::io::readWindow(stream_);
    at_ = window_.begin;
    if (at_ == nullptr) window_.end = nullptr;
    return at_ != nullptr && available() >= count;
}

ZelHandle RecordReader::release() {
    if (at_ != nullptr) zel::io::consumeWindow(stream_, window_, at_);
    window_ = {nullptr, nullptr, 0};
    at_ = nullptr;
    progressEnd_ = nullptr;
    return stream_;
}

bool RecordReader::streamRead(void* out, int32_t count, Report report) {
    release();
    if (zelRead(stream_, out, count) == count) return true;
    fail(ZEL_ERR_READ, report);
    return false;
}

bool RecordReader::headerFromStream(uint8_t* code, int32_t* length, Report report) {
    if (buffered(5)) return header(code, length, report);
    // The code and the length are two reads, as a host stream sees them.
    uint8_t raw[4];
    if (zelRead(release(), code, 1) == 1 && zelRead(stream_, raw, 4) == 4) {
        *length = static_cast<int32_t>(bigEndian32(raw));
        return true;
    }
    fail(ZEL_ERR_READ, report);
    return false;
}

bool RecordReader::bytes(void* out, int32_t count, Report report) {
    if (!buffered(count)) return streamRead(out, count, report);
    std::memcpy(out, at_, static_cast<size_t>(count));
    at_ += count;
    return true;
}

namespace {

// A big-endian value of the size of T at p.
template <typename T>
T decode(const uint8_t* p) {
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(bigEndian16(p));
    else
        return static_cast<T>(bigEndian32(p));
}

}  // namespace

template <typename T>
bool RecordReader::values(T* out, int32_t count, Report report) {
    constexpr auto kSize = static_cast<int32_t>(sizeof(T));
    if (count <= 0) return true;
    if (buffered(kSize * count)) {
        for (int32_t i = 0; i < count; ++i, at_ += kSize) out[i] = decode<T>(at_);
        return true;
    }
    // In place: each value's bytes are read before the value is stored over them.
    if (!streamRead(out, kSize * count, report)) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(out);
    for (int32_t i = 0; i < count; ++i) out[i] = decode<T>(p + kSize * i);
    return true;
}

template bool RecordReader::values(int32_t* out, int32_t count, Report report);

bool RecordReader::shorts(int16_t* out, int32_t count, Report report) {
    return values(out, count, report);
}

char* RecordReader::string() {
    char* text = nullptr;
    int32_t code = 0;
    if (buffered(2) && available() >= 2 + bigEndian16(at_)) {
        const uint16_t count = bigEndian16(at_);
        text = static_cast<char*>(memalloc(size_t{count} + 1));
        if (text == nullptr) {
            at_ += 2;  // the length was read; the text is not
            code = ZEL_ERR_MEMORY;
            zelgen_error(structure_, code);
        } else {
            std::memcpy(text, at_ + 2, count);
            at_ += 2 + count;
        }
    } else {
        code = ReadStringT(structure_, release(), &text);
    }
    if (code != 0 && result_ == 0) result_ = code;
    return text;
}

char* RecordReader::shortStringFromStream(char* buffer, int32_t size, OwnedText& spill) {
    if (buffered(2) && shortInPlace(buffer, size)) return buffer;
    spill.reset(string());
    return spill.get();
}

bool RecordReader::skipInStream(int32_t count, Report report) {
    if (count >= 0 && buffered(count)) {
        at_ += count;
        return true;
    }
    if (count >= 0 && zelSeek(release(), count, ZEL_SEEK_CUR) >= 0) return true;
    fail(ZEL_ERR_READ, report);
    return false;
}

int32_t RecordReader::streamPosition() { return zelSeek(stream_, 0, ZEL_SEEK_CUR); }

// The progress value as Get_Percent_Zelio gives it, worked out afresh only
// when the position leaves the hundredth it was in or the buffer it was read
// from.
void RecordReader::measureProgress() {
    const int32_t position = this->position();
    const int64_t size = structure_->nFileSize;
    percent_ = percentDone(position, static_cast<int32_t>(size));
    progressEnd_ = nullptr;
    if (size <= 0 || position <= 0 || at_ == nullptr) return;
    // The first position past this hundredth.
    const int64_t next = percent_ == 100 ? INT64_MAX : ((int64_t{percent_} + 1) * size + 99) / 100;
    progressEnd_ =
        window_.begin + std::min<int64_t>(next - window_.offset, window_.end - window_.begin);
}

void RecordReader::reportResult() { zelgen_error(structure_, result_); }

}  // namespace zel::duv

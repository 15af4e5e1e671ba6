// Helpers shared by the stream tests: scratch files and memory sources.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "duv/winmem.h"
#include "duv/zelio.h"
#include "iocb.h"

namespace ziotest {

// A fresh directory per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zelio-test-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from their neighbours, so that misplaced reads show.
inline std::string pattern(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline ZelIO* controlBlock(ZelHandle stream) { return zel::io::lockIO(stream); }

// A memory block as callers hand it to zelOpen: a handle, its locked address
// in a variable that the stream keeps up to date, and the descriptor.
class MemoryBlock {
public:
    explicit MemoryBlock(const std::string& bytes, uint32_t size = UINT32_MAX,
                         uint32_t growBy = 0) {
        if (size == UINT32_MAX) size = static_cast<uint32_t>(bytes.size());
        handle_ = GlobalAlloc(ZEL_GMEM_FLAGS, size);
        data_ = GlobalLock(handle_);
        std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), size),
                  static_cast<char*>(data_));
        source_.lpData = reinterpret_cast<ZelWord>(&data_);
        source_.dwSize = size;
        source_.dwGrowBy = growBy;
    }
    ~MemoryBlock() { GlobalFree(GlobalHandle(data_)); }
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    ZelIOSource* source() { return &source_; }
    ZelHandle open(int32_t mode) { return zelOpen(nullptr, &source_, mode); }
    // The block as it is now (after growth the variable names the new one).
    uint32_t size() const { return GlobalSize(GlobalHandle(data_)); }
    std::string bytes() const { return std::string(static_cast<const char*>(data_), size()); }
    void* data() const { return data_; }

private:
    ZelHandle handle_ = 0;
    void* data_ = nullptr;
    ZelIOSource source_{};
};

inline std::string readAll(ZelHandle stream, int32_t chunk) {
    std::string all;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (;;) {
        const int32_t n = zelRead(stream, buffer.data(), chunk);
        if (n <= 0) break;
        all.append(buffer.data(), static_cast<size_t>(n));
        if (n < chunk) break;
    }
    return all;
}

}  // namespace ziotest

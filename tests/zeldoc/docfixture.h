// Documents for the compound-document tests: written with the library's own
// writer into temporary files, patched where a test needs damage, and read
// back through the library's reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duv/zeldoc.h"
#include "duv/zelio.h"

namespace doctest {

using Bytes = std::vector<uint8_t>;

Bytes pattern(size_t size, uint32_t seed);
Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);

uint32_t le32(const Bytes& b, size_t at);
uint16_t le16(const Bytes& b, size_t at);
void put32(Bytes& b, size_t at, uint32_t value);
void put16(Bytes& b, size_t at, uint16_t value);

// A file under the test's temporary directory, removed at the end.
class TempPath {
public:
    explicit TempPath(const std::string& name);
    ~TempPath();
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    const std::string& str() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// One item of a document: a storage (no content) or a stream, by path.
struct Item {
    std::string path;  // names separated by "/"
    std::optional<Bytes> content;
};

// Writes the items in order (storages before what they hold) into a new
// document at `path`. False when any call of the writer failed.
bool writeDocument(const std::string& path, const std::vector<Item>& items);

// The bytes of the stream at `path` ("a/b/c"), read through the library's
// reader, or nothing when a storage or the stream cannot be opened.
std::optional<Bytes> readStream(const std::string& file, const std::string& path);

// Opens the root storage of a file: the file stream and the storage handle,
// closed together.
class OpenDoc {
public:
    explicit OpenDoc(const std::string& path);
    ~OpenDoc();
    OpenDoc(const OpenDoc&) = delete;
    OpenDoc& operator=(const OpenDoc&) = delete;
    ZelHandle file() const { return file_; }
    ZelHandle root() const { return root_; }

private:
    ZelHandle file_ = 0;
    ZelHandle root_ = 0;
};

// Reads what a stream handle gives until its end.
Bytes drain(ZelHandle stream, int32_t chunk = 1000);

// The header's first directory sector, and the file offset of entry `index`.
size_t entryOffset(const Bytes& doc, uint32_t index);

}  // namespace doctest

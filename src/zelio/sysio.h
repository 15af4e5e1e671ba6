// The one place where the stream library calls the C library's file
// functions. Tests link a replacement that can make any call fail; the module
// links the plain one in sysio.cpp.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zel::sys {

// fopen; null when the file cannot be opened.
std::FILE* fileOpen(const char* path, const char* mode);
// fclose; 0, or EOF when the close failed (the file is released either way).
int fileClose(std::FILE* file);
// fread of up to size bytes: the count read (short only at end of file), or
// -1 when the read failed.
std::ptrdiff_t fileRead(std::FILE* file, void* buffer, std::size_t size);
// fwrite of size bytes, pushed through the C library's buffer so that a
// failure shows here: the count written, short or -1 when it failed.
std::ptrdiff_t fileWrite(std::FILE* file, const void* buffer, std::size_t size);
// fseek; 0, or -1 when the seek failed.
int fileSeek(std::FILE* file, long offset, int origin);
// ftell; -1 when the position cannot be told (pipes, terminals).
long fileTell(std::FILE* file);
// remove; 0 when the file was removed.
int fileRemove(const char* path);

}  // namespace zel::sys

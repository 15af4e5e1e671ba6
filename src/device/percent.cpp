// The input's size and the share of it consumed.
#include "device.h"
#include "duv/zelio.h"

int32_t FileLengthZelio(ZelHandle stream) {
    const int32_t position = zelSeek(stream, 0, ZEL_SEEK_CUR);
    if (position == -1) return -1;
    const int32_t size = zelSeek(stream, 0, ZEL_SEEK_END);
    zelSeek(stream, position, ZEL_SEEK_SET);
    return size;
}

void Get_File_Size_Zelio(ZelHandle stream, InterpretStructure* structure) {
    structure->nFileSize = FileLengthZelio(stream);
}

int32_t percentDone(int32_t position, int32_t size) {
    // 64-bit arithmetic: position * 100 overflows 32 bits from 21474837 on.
    // A position the stream cannot tell (-1) counts as nothing consumed, one
    // beyond the size as all of it.
    if (size <= 0 || position <= 0) return 0;
    const int64_t percent = int64_t{position} * 100 / size;
    return static_cast<int32_t>(percent < 100 ? percent : 100);
}

void Get_Percent_Zelio(ZelHandle stream, InterpretStructure* structure) {
    structure->nPercentDone = percentDone(zelSeek(stream, 0, ZEL_SEEK_CUR), structure->nFileSize);
}

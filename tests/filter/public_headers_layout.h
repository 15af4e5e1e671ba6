/* Sizes and offsets of the public records as a C compiler lays them out. */
#ifndef DUV_TEST_PUBLIC_HEADERS_LAYOUT_H
#define DUV_TEST_PUBLIC_HEADERS_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One measured number: the size of a record, or the offset of a field in it. The name is the key
   by which the C and C++ results are matched. */
typedef struct DuvLayoutItem {
    const char* name;
    size_t value;
} DuvLayoutItem;

/* Gives the list as measured by the C compiler and writes its length to count. The array is
   static, so the caller must not free it. The C linkage around it lets the C++ test link to the C
   definition. */
const DuvLayoutItem* duv_c_layout(size_t* count);

/* Every record and field compared, as X_SIZE(type) and X_FIELD(type, field). */
#define DUV_LAYOUT_ITEMS(X_SIZE, X_FIELD) \
    X_SIZE(ZelBlockHeader) \
    X_FIELD(ZelBlockHeader, lpData) \
    X_FIELD(ZelBlockHeader, bDataOffset) \
    X_SIZE(ZelLibrary) \
    X_FIELD(ZelLibrary, nExports) \
    X_FIELD(ZelLibrary, lpExports) \
    X_SIZE(ZelExport) \
    X_FIELD(ZelExport, wOrdinal) \
    X_FIELD(ZelExport, lpItem) \
    X_SIZE(HostImportRecord) \
    X_FIELD(HostImportRecord, lpStatus) \
    X_SIZE(HostStatusBlock) \
    X_FIELD(HostStatusBlock, hMemoryCopy) \
    X_SIZE(InterpretStructure) \
    X_FIELD(InterpretStructure, lpDriver) \
    X_FIELD(InterpretStructure, szSection) \
    X_FIELD(InterpretStructure, lpStatus) \
    X_FIELD(InterpretStructure, dwHostValue) \
    X_FIELD(InterpretStructure, lpImportRecord) \
    X_FIELD(InterpretStructure, Options) \
    X_SIZE(ZelFileInfo) \
    X_FIELD(ZelFileInfo, dwPresent) \
    X_SIZE(ZelResource) \
    X_FIELD(ZelResource, lpData) \
    X_SIZE(ZelStringEntry) \
    X_SIZE(ZelIOSource) \
    X_FIELD(ZelIOSource, lpFile) \
    X_FIELD(ZelIOSource, lpContext) \
    X_SIZE(DriverColour) \
    X_FIELD(DriverColour, bGreen) \
    X_FIELD(DriverColour, bBlue) \
    X_SIZE(DriverCoord) \
    X_SIZE(DriverPoint) \
    X_FIELD(DriverPoint, y) \
    X_SIZE(DriverRect) \
    X_FIELD(DriverRect, y1) \
    X_SIZE(DriverIndexCell) \
    X_FIELD(DriverIndexCell, nSecond) \
    X_SIZE(DriverErrorRecord) \
    X_FIELD(DriverErrorRecord, nDetail) \
    X_SIZE(DriverFontName) \
    X_FIELD(DriverFontName, szName) \
    X_SIZE(DriverBinding) \
    X_FIELD(DriverBinding, lpContext) \
    X_FIELD(DriverBinding, lpTable) \
    X_SIZE(CgiContext) \
    X_SIZE(ZelDocHeader) \
    X_FIELD(ZelDocHeader, dwFATSectors) \
    X_SIZE(ZelDocEntry) \
    X_FIELD(ZelDocEntry, dwStart)

/* The trailing comma lets the entries follow each other directly inside an initializer's braces,
   in C for an array and in C++ for a map. */
#define DUV_LAYOUT_SIZE(type) {#type, sizeof(type)},
/* Neighbouring literals join into one key: DriverPoint and y give "DriverPoint.y", which can't
   clash with the size entry "DriverPoint". */
#define DUV_LAYOUT_FIELD(type, field) {#type "." #field, offsetof(type, field)},

#ifdef __cplusplus
}
#endif

#endif

/* Sizes and offsets of the public records as a C compiler lays them out. */
#ifndef DUV_TEST_PUBLIC_HEADERS_LAYOUT_H
#define DUV_TEST_PUBLIC_HEADERS_LAYOUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuvLayoutItem {
    const char* name;
    size_t value;
} DuvLayoutItem;

const DuvLayoutItem* duv_c_layout(size_t* count);

#ifdef __cplusplus
}
#endif

#endif

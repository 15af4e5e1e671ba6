/* Compiled as C99: the public headers must serve C hosts and drivers too. */
#include "duv/filter.h"
#include "duv/gdsf.h"
#include "duv/host.h"
#include "duv/resmgr.h"
#include "duv/results.h"
#include "duv/sharelib.h"
#include "duv/winmem.h"
#include "duv/winprof.h"
#include "duv/winstrs.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"

#include "public_headers_layout.h"

static const DuvLayoutItem items[] = {DUV_LAYOUT_ITEMS(DUV_LAYOUT_SIZE, DUV_LAYOUT_FIELD)};

const DuvLayoutItem* duv_c_layout(size_t* count) {
    *count = sizeof items / sizeof items[0];
    return items;
}

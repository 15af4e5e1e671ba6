// C and C++ translation units see the same layout of every shared record.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "duv/filter.h"
#include "duv/gdsf.h"
#include "duv/host.h"
#include "duv/resmgr.h"
#include "duv/results.h"
#include "duv/winmem.h"
#include "duv/zeldoc.h"
#include "duv/zelio.h"
#include "public_headers_layout.h"

// The same list is expanded twice, here by the C++ compiler and behind duv_c_layout by the C
// compiler, so a difference comes from the compilation.
TEST(PublicHeaders, CAndCxxAgreeOnLayout) {
    const std::map<std::string, size_t> cxx = {DUV_LAYOUT_ITEMS(DUV_LAYOUT_SIZE, DUV_LAYOUT_FIELD)};
    size_t count = 0;
    const DuvLayoutItem* c = duv_c_layout(&count);
    // A map drops repeated keys, so a record or field listed twice also fails here.
    ASSERT_EQ(count, cxx.size());
    for (size_t i = 0; i < count; ++i) {
        auto it = cxx.find(c[i].name);
        ASSERT_NE(it, cxx.end()) << c[i].name;
        EXPECT_EQ(c[i].value, it->second) << c[i].name;
    }
}

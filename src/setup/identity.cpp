// The filter's identity variables, exported by symbol name. The setup code is
// their only user: it names the profile section after the filter, keeps the
// host's instance value and finds the profile beside the module.
#include "duv/filter.h"

namespace {
// Writable: setup creation upper-cases the name in place.
char filterName[] = "ir_duv";
}  // namespace

extern "C" {
char* szIM_Filter = filterName;
int16_t IM_FilterVersion = 1;
int32_t FileType = 1;
int32_t nTitle = 0x1407;
ZelWord hDLLModule = 0;
ZelWord hInst = 0;
ZelWord hAppAnchorBlock = 0;
ZelWord lpCommon = 0;
ZelWord lpDlgInterp = 0;
char import_szDLLName[ZEL_DLLNAME_LEN] = "";
}

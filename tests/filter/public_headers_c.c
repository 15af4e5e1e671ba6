/* Compiled as C99: the public headers must serve C hosts and drivers too. */
#include "duv/filter.h"
#include "duv/gdsf.h"
#include "duv/results.h"
#include "duv/host.h"
#include "duv/sharelib.h"
#include "duv/resmgr.h"
#include "duv/winmem.h"
#include "duv/winprof.h"
#include "duv/winstrs.h"
#include "duv/zelio.h"
#include "duv/zeldoc.h"

#include "public_headers_layout.h"

#define FIELD(type, field) {#type "." #field, offsetof(type, field)}

static const DuvLayoutItem items[] = {
    {"ZelBlockHeader", sizeof(ZelBlockHeader)},
    FIELD(ZelBlockHeader, lpData),
    FIELD(ZelBlockHeader, bDataOffset),
    {"ZelLibrary", sizeof(ZelLibrary)},
    FIELD(ZelLibrary, nExports),
    FIELD(ZelLibrary, lpExports),
    {"ZelExport", sizeof(ZelExport)},
    FIELD(ZelExport, wOrdinal),
    FIELD(ZelExport, lpItem),
    {"HostImportRecord", sizeof(HostImportRecord)},
    FIELD(HostImportRecord, lpStatus),
    {"HostStatusBlock", sizeof(HostStatusBlock)},
    FIELD(HostStatusBlock, hMemoryCopy),
    {"InterpretStructure", sizeof(InterpretStructure)},
    FIELD(InterpretStructure, lpDriver),
    FIELD(InterpretStructure, szSection),
    FIELD(InterpretStructure, lpStatus),
    FIELD(InterpretStructure, dwHostValue),
    FIELD(InterpretStructure, lpImportRecord),
    FIELD(InterpretStructure, Options),
    {"ZelFileInfo", sizeof(ZelFileInfo)},
    FIELD(ZelFileInfo, dwPresent),
    {"ZelResource", sizeof(ZelResource)},
    FIELD(ZelResource, lpData),
    {"ZelStringEntry", sizeof(ZelStringEntry)},
    {"ZelIOSource", sizeof(ZelIOSource)},
    FIELD(ZelIOSource, lpFile),
    FIELD(ZelIOSource, lpContext),
    {"DriverColour", sizeof(DriverColour)},
    FIELD(DriverColour, bGreen),
    FIELD(DriverColour, bBlue),
    {"DriverCoord", sizeof(DriverCoord)},
    {"DriverPoint", sizeof(DriverPoint)},
    FIELD(DriverPoint, y),
    {"DriverRect", sizeof(DriverRect)},
    FIELD(DriverRect, y1),
    {"DriverIndexCell", sizeof(DriverIndexCell)},
    FIELD(DriverIndexCell, nSecond),
    {"DriverErrorRecord", sizeof(DriverErrorRecord)},
    FIELD(DriverErrorRecord, nDetail),
    {"DriverFontName", sizeof(DriverFontName)},
    FIELD(DriverFontName, szName),
    {"DriverBinding", sizeof(DriverBinding)},
    FIELD(DriverBinding, lpContext),
    FIELD(DriverBinding, lpTable),
    {"CgiContext", sizeof(CgiContext)},
    {"ZelDocHeader", sizeof(ZelDocHeader)},
    FIELD(ZelDocHeader, dwFATSectors),
    {"ZelDocEntry", sizeof(ZelDocEntry)},
    FIELD(ZelDocEntry, dwStart),
};

const DuvLayoutItem* duv_c_layout(size_t* count) {
    *count = sizeof items / sizeof items[0];
    return items;
}

// The module as a host sees it: its dynamic symbols, its export table and its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "hostlib/filter_module.h"

namespace {

// An ASSERT cannot be used in a function that returns a value, so a failed load is recorded here
// and null returned. Each caller must check the pointer before using it.
std::unique_ptr<duvhost::FilterModule> loadFilter() {
    std::string error;
    auto module = duvhost::FilterModule::load(DUV_FILTER_MODULE, &error);
    EXPECT_NE(module, nullptr) << error;
    return module;
}

// Names that the module's dynamic symbol table defines.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    // The listing tool runs through the shell, and the path goes into the command unquoted, so it
    // must hold no spaces.
    const std::string command = std::string(DUV_NM) + " -D --defined-only " + path;
    std::FILE* pipe = popen(command.c_str(), "r");
    // An empty set can't equal the expected names, so a listing that did not start fails the test.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], kind[8], name[400];
        // The widths are one less than the arrays, leaving room for the terminating null. Lines
        // without all three fields are skipped.
        if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
    }
    // pclose gives the command's wait status, so a listing that broke off with an error is
    // reported even if some names were read.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(ExportTable, DynamicSymbolsAreExactlyTheExportedNames) {
    // The sets are compared whole: a missing name fails and so does an extra one. A symbol newly
    // made visible in the module has to be added here.
    const std::set<std::string> expected = {
        "fltLoadPointers", "SetDriverMode",
        // identity variables
        "szIM_Filter", "IM_FilterVersion", "FileType", "nTitle", "hDLLModule", "hInst",
        "hAppAnchorBlock", "lpCommon", "lpDlgInterp", "import_szDLLName",
        // memory handles
        "GlobalAlloc", "GlobalLock", "GlobalUnlock", "GlobalFree", "GlobalReAlloc", "GlobalHandle",
        "GlobalSize", "GlobalCompact", "GlobalPointerToHandle", "zelPtrGlobalAlloc",
        "zelPtrGlobalFree", "zelPtrGlobalReAlloc", "zelPtrGlobalHandle", "memalloc", "if_free",
        // search path, libraries and temporary names
        "FindFilter", "TokenizePath", "NextPathToken", "FreePathMem", "UnxLoadSharedLib",
        "UnxGetProcAddr", "UnxFreeSharedLib", "ZELGetTempFileName",
        // INI profiles
        "GetPrivateProfileString", "GetPrivateProfileInt", "WritePrivateProfileString",
        "GetProfileString", "GetProfileInt", "WriteProfileString", "INIopen", "INIclose",
        "GetProfileDirectory", "StrIsAnInteger", "StrIsHexDigit", "stripChars", "stripComments",
        "stripLdgTrlg",
        // resources and string tables
        "zelPathOpen", "zelLoadResource", "zelAddResource", "zelWriteResource", "zelCreateResource",
        "zelListResource", "zelFreeResource", "zelFreeResList", "zelRemoveResources",
        "String2ResType", "ResType2String", "zelCompileStringTable", "ParseString", "STAddNode",
        "zelLoadStringTable", "zelFreeStringTable", "zelListStringTable", "zelStripStringTable",
        "zelNextStringEntry",
        // streams
        "zelOpen", "zelClose", "zelRead", "zelWrite", "zelSeek", "zelCopy", "FillZelIOBuf",
        "FlushZelIO", "unxSeek", "s_getname",
        // typed and structured data
        "zelSetDataFormat", "zelGetDataFormat", "zelReadChar", "zelReadShort", "zelReadLong",
        "zelReadFloat", "zelReadDouble", "zelWriteChar", "zelWriteShort", "zelWriteLong",
        "zelWriteFloat", "zelWriteDouble", "zelReadStruct", "zelWriteStruct", "GetPadWidth",
        "GetUnionSize", "zelReadLine", "zelWriteLine", "zelSetLineFormat", "zelGetLineFormat",
        "zelNativeToLE", "zelNativeToBE",
        // compound documents
        "zelOpenStorage", "zelOpenStream", "zelCloseStream", "ZEL_DocCallback", "docRead",
        "docSeek", "CreateDocIOStruct", "DeleteDocIOStruct", "zelGetSect", "zelGetEndSect",
        "GetDIFList", "GetFATList", "GetMiniFATList", "GetDirEntry", "FindDirEntry",
        "zelCreateStorage", "zelCreateStream", "zelCloseStorage", "zelSetDocHeader", "docWrite",
        "zelDocWriteToFAT", "zelDocWriteToMiniFAT", "WriteToFAT", "AddToTree", "docClose",
        "closeStream", "SIGNATURE", "ROOT_CLASSID", "STORAGE_CLASSID",
        // strings and numbers
        "strupr", "strlwr", "strlower", "stricmp", "strnicmp", "dabs", "roundd", "lroundd"};
    EXPECT_EQ(definedDynamicSymbols(DUV_FILTER_MODULE), expected);
}

// The table is checked by position as well as by name, so reordering its entries fails even if
// every lookup still works.
TEST(ExportTable, HoldsEightNamedEntriesAndANullNamedNinth) {
    auto module = loadFilter();
    ASSERT_NE(module, nullptr);
    // Stops before the loop and the look at index 8, which read nine entries without a further
    // bound.
    ASSERT_EQ(module->library().nExports, 9);
    const char* names[] = {"ImportFile",  "CreateSetup",         "DestroySetup", "EditSetup",
                           "EscapeSetup", "ZELGetFilterVersion", "GetFileInfo",  "szDLLName"};
    auto exports = module->exports();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(exports[i].lpszName, nullptr);
        EXPECT_STREQ(exports[i].lpszName, names[i]);
        // Ordinals follow the position: ImportFile is 1001 and szDLLName, the eighth, 1008.
        EXPECT_EQ(exports[i].wOrdinal, 1001 + i);
        EXPECT_EQ(exports[i].wSpare, 0);
        EXPECT_NE(exports[i].lpItem, nullptr);
        // Lookup by name must lead to the very item that the table holds.
        EXPECT_EQ(module->find(names[i]), exports[i].lpItem);
    }
    EXPECT_EQ(exports[8].lpszName, nullptr);
    // Lookup goes by the export table and not by the dynamic symbols: fltLoadPointers is among the
    // latter and still isn't found. Case counts, and an empty name matches nothing, the null-named
    // entry included.
    EXPECT_EQ(module->find("fltLoadPointers"), nullptr);
    EXPECT_EQ(module->find("importfile"), nullptr);
    EXPECT_EQ(module->find(""), nullptr);
}

TEST(ExportTable, LoaderHandleIsLeftAsTheLoaderSetIt) {
    auto module = loadFilter();
    ASSERT_NE(module, nullptr);
    // RTLD_NOLOAD gives a handle only if the module is loaded already, so this can't pass by
    // loading a second time. The loader returns the same handle for the same module, which makes
    // the comparison below valid.
    void* self = dlopen(DUV_FILTER_MODULE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(module->library().hModule, self);
    // Gives back the reference that dlopen added; the module object keeps its own.
    dlclose(self);
}

TEST(ExportTable, VersionAndVariables) {
    auto module = loadFilter();
    ASSERT_NE(module, nullptr);
    auto version = module->function<ZelGetFilterVersionProc>("ZELGetFilterVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 0x07000007u);

    // szDLLName is the exported variable, and the host wrote its load path there.
    void* handle = module->library().hModule;
    // One variable under two names: szDLLName in the export table is import_szDLLName among the
    // dynamic symbols.
    EXPECT_EQ(module->find("szDLLName"), dlsym(handle, "import_szDLLName"));
    // The exported item is the character array itself, so its address is already the string.
    // szIM_Filter below is a pointer variable, and dlsym gives the address of that pointer, which
    // takes one more dereference.
    EXPECT_STREQ(static_cast<const char*>(module->find("szDLLName")), DUV_FILTER_MODULE);

    EXPECT_STREQ(*static_cast<char**>(dlsym(handle, "szIM_Filter")), "ir_duv");
    // Each variable is read at its own width, 16 bits here and 32 for the next two; a changed type
    // in the module needs the matching cast.
    EXPECT_EQ(*static_cast<int16_t*>(dlsym(handle, "IM_FilterVersion")), 1);
    EXPECT_EQ(*static_cast<int32_t*>(dlsym(handle, "FileType")), 1);
    // The id under which LoadString finds "DUV Import".
    EXPECT_EQ(*static_cast<int32_t*>(dlsym(handle, "nTitle")), 0x1407);
    // Loading through the host must leave these variables at zero.
    for (const char* zero : {"hDLLModule", "hInst", "hAppAnchorBlock", "lpCommon", "lpDlgInterp"})
        EXPECT_EQ(*static_cast<ZelWord*>(dlsym(handle, zero)), 0u) << zero;
}

}  // namespace

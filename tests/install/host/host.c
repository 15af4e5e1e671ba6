/* A host in C: load the filter, find "ImportFile" in its export table and import
 * INPUT onto the driver's trace device, which writes OUTPUT. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "duv/filter.h"
#include "duv/winmem.h"

int main(int argc, char** argv) {
    if (argc != 3) return fprintf(stderr, "usage: host INPUT OUTPUT\n"), 2;
    setenv("LD_LIBRARY_PATH", DUV_MODULE_DIR, 1); /* the filter finds zlunx2.flt along it */
    void* module = dlopen(DUV_MODULE_DIR "/ir_duv.flt", RTLD_NOW);
    if (module == NULL) return fprintf(stderr, "%s\n", dlerror()), 1;
    ZelLibrary library = {0};
    ((ZelLoadPointersProc)dlsym(module, ZEL_LOAD_POINTERS_SYMBOL))(&library);
    ZelImportFileProc import = NULL;
    for (int i = 0; i < library.nExports; ++i) {
        const ZelExport* entry = &library.lpExports[i];
        if (entry->lpszName != NULL && strcmp(entry->lpszName, ZEL_EXPORT_IMPORTFILE) == 0)
            import = (ZelImportFileProc)entry->lpItem;
    }
    /* The interpret structure is a memory handle: the filter's own GlobalAlloc makes one. */
    ZelHandle (*alloc)(uint32_t, uint32_t) =
        (ZelHandle(*)(uint32_t, uint32_t))dlsym(module, "GlobalAlloc");
    ZelHandle (*release)(ZelHandle) = (ZelHandle(*)(ZelHandle))dlsym(module, "GlobalFree");
    HostStatusBlock status = {0}; /* no callback: no progress, no questions */
    HostImportRecord record = {0};
    record.hInterpret = alloc(ZEL_GMEM_FLAGS, sizeof(InterpretStructure));
    record.lpStatus = &status;
    const int32_t result = import(0, "trace", argv[2], argv[1], &record);
    release(record.hInterpret);
    dlclose(module);
    if (result != 0) fprintf(stderr, "import failed: code %d\n", (int)result);
    return result != 0;
}

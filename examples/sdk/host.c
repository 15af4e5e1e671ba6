/*
 * A minimal host: loads the import filter, finds its entries by name in the
 * export table, asks for a setup record, reads the file information and
 * imports one DUV file onto a device of the output driver, showing progress
 * and stopping when asked to.
 *
 *   host [-d DEVICE] [-s PERCENT] INPUT OUTPUT
 *
 * DEVICE is the driver's device string (default "trace"); with -s the host
 * asks the filter to stop once PERCENT of the input is read. The modules are
 * looked for in DUV_MODULE_DIR, given when the host is built (pkg-config's
 * `moduledir` variable of duv, or duv_MODULE_DIR of the CMake package).
 *
 * Exit status: 0 when the import succeeded, 1 when it failed or stopped (the
 * result code is printed), 2 for bad usage.
 */
#define _POSIX_C_SOURCE 200809L /* setenv, getopt, mkstemp, fdopen */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "duv/filter.h"
#include "duv/results.h"
#include "duv/version.h"

#ifndef DUV_MODULE_DIR
#error "build with -DDUV_MODULE_DIR=\"...\": the directory of ir_duv.flt"
#endif

/* What the status callback sees of the host: its context word points here. */
typedef struct Progress {
    int stopAt;  /* ask to stop at this percentage; above 100: never */
    int reports; /* progress reports received */
    int last;    /* the last percentage shown */
} Progress;

/* The filter calls this on the importing thread, after every record and at
 * each phase; it must not start another import. */
static int32_t status(ZelWord context, int32_t kind, int32_t code, int32_t a, int32_t b, int32_t c,
                      int32_t* block) {
    Progress* progress = (Progress*)context;
    (void)b;
    (void)block;
    if (kind == ZEL_STATUS_PROGRESS && code == 0) {
        ++progress->reports;
        if (a != progress->last) printf("progress %d%%\n", (int)a);
        progress->last = a;
        return a >= progress->stopAt; /* non-zero asks to stop ... */
    }
    if (kind == ZEL_STATUS_PROGRESS) {
        printf("phase %d\n", (int)code);
        return 0;
    }
    if (kind == ZEL_STATUS_QUESTION && code == ZEL_ERR_STOPPED) {
        printf("stop confirmed\n");
        return 1; /* ... and the confirmation makes it so */
    }
    if (kind == ZEL_STATUS_ERROR) printf("error %d (severity %d)\n", (int)code, (int)c);
    return 0;
}

/* The item of the export table with that name, or null. Functions come as
 * object pointers, cast back to their types, which POSIX allows as it does
 * for dlsym. */
static void* entry(const ZelLibrary* library, const char* name) {
    for (int i = 0; i < library->nExports; ++i) {
        const ZelExport* item = &library->lpExports[i];
        if (item->lpszName != NULL && strcmp(item->lpszName, name) == 0) return item->lpItem;
    }
    return NULL;
}

/* The filter finds its driver along LD_LIBRARY_PATH: the module directory
 * goes last, so that a driver folder the user put first wins. */
static void addModuleDirToLibraryPath(void) {
    const char* old = getenv("LD_LIBRARY_PATH");
    if (old == NULL || *old == '\0') {
        setenv("LD_LIBRARY_PATH", DUV_MODULE_DIR, 1);
        return;
    }
    size_t size = strlen(old) + sizeof DUV_MODULE_DIR + 1;
    char* path = malloc(size);
    if (path == NULL) return;
    snprintf(path, size, "%s:%s", old, DUV_MODULE_DIR);
    setenv("LD_LIBRARY_PATH", path, 1);
    free(path);
}

int main(int argc, char** argv) {
    const char* device = "trace";
    Progress progress = {101, 0, -1};
    for (int option; (option = getopt(argc, argv, "d:s:")) != -1;) {
        if (option == 'd')
            device = optarg;
        else if (option == 's')
            progress.stopAt = atoi(optarg);
        else
            return 2;
    }
    if (argc - optind != 2) {
        fprintf(stderr, "usage: host [-d DEVICE] [-s PERCENT] INPUT OUTPUT\n");
        return 2;
    }
    const char* input = argv[optind];
    const char* output = argv[optind + 1];
    printf("SDK %s\n", DUV_VERSION_STRING);

    /* 1. Load the module; fltLoadPointers is the one symbol looked up by name. */
    void* module = dlopen(DUV_MODULE_DIR "/ir_duv.flt", RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "host: %s\n", dlerror());
        return 1;
    }
    ZelLibrary library = {module, 0, 0, NULL};
    ZelLoadPointersProc loadPointers = (ZelLoadPointersProc)dlsym(module, ZEL_LOAD_POINTERS_SYMBOL);
    if (loadPointers == NULL) {
        fprintf(stderr, "host: ir_duv.flt has no %s\n", ZEL_LOAD_POINTERS_SYMBOL);
        dlclose(module);
        return 1;
    }
    loadPointers(&library);

    /* 2. Every other entry through the export table. */
    ZelImportFileProc importFile = (ZelImportFileProc)entry(&library, ZEL_EXPORT_IMPORTFILE);
    ZelCreateSetupProc createSetup = (ZelCreateSetupProc)entry(&library, ZEL_EXPORT_CREATESETUP);
    ZelDestroySetupProc destroySetup =
        (ZelDestroySetupProc)entry(&library, ZEL_EXPORT_DESTROYSETUP);
    ZelGetFileInfoProc getFileInfo = (ZelGetFileInfoProc)entry(&library, ZEL_EXPORT_GETFILEINFO);
    ZelGetFilterVersionProc version = (ZelGetFilterVersionProc)entry(&library, ZEL_EXPORT_VERSION);
    char* dllName = (char*)entry(&library, ZEL_EXPORT_DLLNAME);
    if (!importFile || !createSetup || !destroySetup || !getFileInfo || !version || !dllName) {
        fprintf(stderr, "host: ir_duv.flt lacks an entry of its export table\n");
        dlclose(module);
        return 1;
    }
    printf("filter version %08x\n", (unsigned)version());
    /* Where the module lies: setup creation looks for its profile beside it. */
    snprintf(dllName, ZEL_DLLNAME_LEN, "%s", DUV_MODULE_DIR "/ir_duv.flt");
    addModuleDirToLibraryPath();

    /* 3. The file information: the record is ours, its first word its size. */
    ZelFileInfo info;
    memset(&info, 0, sizeof info);
    info.nSize = (int32_t)sizeof info;
    const int32_t infoResult = getFileInfo(input, &info, 0, NULL);
    printf("file information: result %d, items present %#x\n", (int)infoResult,
           (unsigned)info.dwPresent);

    /* 4. A setup record from the module's own profile (ir_duv.ini); it is
     *    the interpret structure of the import, and ours to destroy. */
    ZelHandle setup = createSetup(0, NULL, NULL, 0);
    if (setup == 0) {
        fprintf(stderr, "host: the filter made no setup record\n");
        dlclose(module);
        return 1;
    }

    /* 5. Import, with the status callback in the status block. */
    HostStatusBlock block;
    memset(&block, 0, sizeof block);
    block.dwContext = (ZelWord)&progress;
    block.lpfnStatus = status;
    HostImportRecord record;
    memset(&record, 0, sizeof record);
    record.hInterpret = setup;
    record.lpStatus = &block;
    const int32_t result = importFile(0, device, output, input, &record);

    destroySetup(setup);
    dlclose(module);
    printf("%d progress reports\n", progress.reports);
    if (result != ZEL_OK) {
        printf("import failed: result %d%s\n", (int)result,
               result == ZEL_ERR_STOPPED ? " (stopped)" : "");
        return 1;
    }
    printf("imported %s into %s\n", input, output);
    return 0;
}

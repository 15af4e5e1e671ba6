/*
 * A library planted where the driver must never be loaded from: loading it
 * runs its constructor, which creates the file that DUV_PLANTED_MARK names.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
    const char* mark = getenv("DUV_PLANTED_MARK");
    if (mark == NULL) return;
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

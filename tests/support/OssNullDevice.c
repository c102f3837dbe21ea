/* Preloaded into the player by a test: opening /dev/dsp opens /dev/null
   instead, a device that takes writes but refuses every sound request. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>

typedef int (*OpenFunction)(const char*, int, ...);

static int openRedirected(const char* name, const char* path, int flags, va_list rest) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(rest, mode_t) : 0;
    const OpenFunction realOpen = (OpenFunction)dlsym(RTLD_NEXT, name);
    return realOpen(strcmp(path, "/dev/dsp") == 0 ? "/dev/null" : path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = openRedirected("open", path, flags, rest);
    va_end(rest);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const int fd = openRedirected("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

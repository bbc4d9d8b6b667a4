// Preloaded into a program to make one folder behave as a full disk where a test may not mount a
// small file system: once FULL_DISK_BYTES bytes in all have been written to files under
// FULL_DISK_DIR (an absolute path without symbolic links), further writes there fail with
// ENOSPC, the last one cut short as a real disk cuts it. Writes elsewhere are untouched.
//
// Unbuffered writes are caught at write(); stdio writes to the folder would reach the kernel
// through the C library's internal write, out of reach, so fopen() of a file there for writing
// returns a stream whose writes come back through the same accounting.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static ssize_t (*real_write)(int, const void*, size_t);
static FILE* (*real_fopen)(const char*, const char*);
static size_t bytes_written;

// POSIX lets dlsym's object pointer hold a function; ISO C has no conversion for it.
static void look_up(const char* name, void* function) {
  void* symbol = dlsym(RTLD_NEXT, name);
  memcpy(function, &symbol, sizeof symbol);
}

static void look_up_real_functions(void) {
  if (real_write == NULL) look_up("write", &real_write);
  if (real_fopen == NULL) look_up("fopen", &real_fopen);
}

static int is_in_full_folder(const char* path) {
  const char* folder = getenv("FULL_DISK_DIR");
  if (folder == NULL || folder[0] != '/') return 0;
  const size_t length = strlen(folder);
  return strncmp(path, folder, length) == 0 && path[length] == '/';
}

static int writes_to_full_folder(int fd) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return is_in_full_folder(path);
}

static size_t capacity(void) {
  const char* bytes = getenv("FULL_DISK_BYTES");
  return bytes != NULL ? strtoul(bytes, NULL, 10) : 0;
}

ssize_t write(int fd, const void* data, size_t size) {
  look_up_real_functions();
  if (size == 0 || !writes_to_full_folder(fd)) return real_write(fd, data, size);
  const size_t room = capacity() > bytes_written ? capacity() - bytes_written : 0;
  if (room == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t written = real_write(fd, data, size < room ? size : room);
  if (written > 0) bytes_written += (size_t)written;
  return written;
}

// A stream's write returns how much it wrote, short on an error (errno tells it): the C library
// takes a negative count for a large one.
static ssize_t write_stream(void* cookie, const char* data, size_t size) {
  const int fd = (int)(intptr_t)cookie;
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done);
    if (written < 0) break;
    done += (size_t)written;
  }
  return (ssize_t)done;
}

static int seek_stream(void* cookie, off64_t* offset, int whence) {
  const off64_t position = lseek64((int)(intptr_t)cookie, *offset, whence);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

static int close_stream(void* cookie) {
  return close((int)(intptr_t)cookie);
}

static FILE* open_counted_stream(const char* path, const char* mode) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  const int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return NULL;
  const cookie_io_functions_t functions = {NULL, write_stream, seek_stream, close_stream};
  FILE* stream = fopencookie((void*)(intptr_t)fd, mode, functions);
  if (stream == NULL) close(fd);
  return stream;
}

// Relative names are judged by the working folder they are opened from.
static int names_file_in_full_folder(const char* path) {
  if (path[0] == '/') return is_in_full_folder(path);
  char absolute[4096];
  if (getcwd(absolute, sizeof absolute) == NULL) return 0;
  const size_t length = strlen(absolute);
  if (length + 1 + strlen(path) >= sizeof absolute) return 0;
  absolute[length] = '/';
  strcpy(absolute + length + 1, path);
  return is_in_full_folder(absolute);
}

static FILE* open_stream(const char* path, const char* mode) {
  look_up_real_functions();
  const int writes_only = (mode[0] == 'w' || mode[0] == 'a') && strchr(mode, '+') == NULL;
  if (writes_only && names_file_in_full_folder(path)) return open_counted_stream(path, mode);
  return real_fopen(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  return open_stream(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  return open_stream(path, mode);
}

/*
 * Loads libraries with dlopen, resolving every symbol at load time and keeping them out of the
 * global namespace.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>

#include "SharedLibrary.h"

namespace host {

void* OpenLibrary(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    // dlerror may answer null, so a fixed text stands in.
    throw std::runtime_error(reason != nullptr ? reason : "unknown reason");
  }
  return library;
}

void* LibrarySymbol(void* library, const char* name) {
  return dlsym(library, name);
}

void CloseLibrary(void* library) {
  dlclose(library);
}

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

}  // namespace host

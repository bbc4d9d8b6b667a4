// The operating system's loading of shared libraries, as every host here needs it: dlopen on
// Linux, LoadLibrary on Windows.
#pragma once

#include <string>

namespace host {

// Loads the library at path, binding every symbol now; throws std::runtime_error with the
// system's reason on failure.
void* OpenLibrary(const std::string& path);
// The address of an exported symbol, or null.
void* LibrarySymbol(void* library, const char* name);
void CloseLibrary(void* library);
// Tells apart the private copies of a library that processes running side by side load.
unsigned long CurrentProcessId();

}  // namespace host

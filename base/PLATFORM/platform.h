// The few host services whose calls differ between POSIX hosts and Windows: loading a plug-in
// library and finding its entry points, the identity of a file, the host's memory size, the
// free space of a file system and the flag that keeps file data byte for byte. Each has one form per host, chosen when building.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>

// open() flag for data read and written unchanged (Windows would otherwise translate line ends).
#ifdef O_BINARY
constexpr int PLATFORM_O_BINARY = O_BINARY;
#else
constexpr int PLATFORM_O_BINARY = 0;
#endif

// The names of the host's two calls, for messages ("dlopen"/"dlsym", "LoadLibraryA"/"GetProcAddress").
extern const char* const platform_library_open_call;
extern const char* const platform_library_symbol_call;

// A loaded library, or null; the reason of the last failure is platform_library_error(). Exactly
// the named file is opened: a name without a directory is one in the current directory, never one
// found along the host's library search path.
void* platform_library_open(const char* name);
// An entry point of a loaded library, or null.
void* platform_library_symbol(void* library, const char* name);
// The host's text for the last failed open or lookup (empty when it gives none).
std::string platform_library_error();

// Which file an open stream reads, or a path names: equal device and index name the same file,
// whatever the names (links, relative and absolute paths). `regular`: a file of data, not a
// device, a pipe or a directory. False when the system cannot say (a path: no such file).
struct PlatformFileId {
  uint64_t device;
  uint64_t index;
  bool regular;
};
bool platform_file_id(std::FILE* stream, PlatformFileId* id);
bool platform_path_id(const char* path, PlatformFileId* id);
inline bool platform_same_file(const PlatformFileId& a, const PlatformFileId& b) {
  return a.device == b.device && a.index == b.index;
}

// The host's physical memory in bytes (0 when the system does not say).
uint64_t platform_memory_bytes();
// The bytes this process may still write to the file system that holds `directory` (0 when the
// system does not say).
uint64_t platform_free_disk_bytes(const char* directory);

// The few host services whose calls differ between POSIX hosts and Windows: loading a plug-in
// library and finding its entry points, the identity of a file, the host's memory size, the
// free space of a file system, the flag that keeps file data byte for byte, and the steps of
// writing a file that replaces another (a new file made only if none has its name, the data synced
// to the disk, the rename over the old file), and the signals that stop a program from outside.
// Each has one form per host, chosen when building.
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
// The folder part of a path, with its last separator ("" for a bare name), and the name part.
void platform_split_path(const std::string& path, std::string* folder, std::string* name);
// Whether two names in one folder name one file: the same text on POSIX hosts; on Windows, whose
// file systems take the case of a letter as no difference, the same text but for that.
bool platform_same_name(const std::string& a, const std::string& b);

// The host's physical memory in bytes (0 when the system does not say).
uint64_t platform_memory_bytes();
// The bytes this process may still write to the file system that holds `directory` (0 when the
// system does not say).
uint64_t platform_free_disk_bytes(const char* directory);

// Creates `path` as a new, empty file that only its owner may read and write, failing when any file
// has that name: 0, or the system's error number.
int platform_create_new_file(const char* path);
// Writes what the stream holds for the file through to the disk: 0, or the system's error number.
int platform_sync_file(std::FILE* stream);
// Gives `from` the name `to`, replacing the file of that name in one step: 0, or the system's error
// number. On hosts that cannot rename an open file, `from` must be closed.
int platform_replace_file(const char* from, const char* to);
// The file a name leads to: the file a symbolic link names (when that file exists), else the name.
std::string platform_final_path(const char* name);
// 0 when this process may write the existing file `path`, else the system's error number.
int platform_write_access(const char* path);
// Gives the file open on `stream` the permissions of the file `like` (its mode, and its owner and
// group where the system lets this process set them), or those a new file gets when `like` is
// null: 0, or the system's error number.
int platform_give_permissions(std::FILE* stream, const char* like);

// The signals that stop a program from outside: SIGINT, SIGTERM and, where the host has it,
// SIGHUP (one the program was started ignoring stays ignored). Each runs `cleanup` inside its
// handler and then ends the program as the signal would have. `cleanup` may do only what a signal
// handler may: no allocation, no stdio.
void platform_catch_stop_signals(void (*cleanup)());
// A write past the process's file-size limit fails with EFBIG ("File too large") where the host
// would otherwise end the program with SIGXFSZ.
void platform_ignore_file_size_signal();
// Removes the file `path` with the one system call, as a signal handler may.
void platform_remove_file_in_handler(const char* path);

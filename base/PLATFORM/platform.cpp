/*
 * Gives the program one set of calls for paths, file identity, safe replacement of files, shared
 * libraries, machine limits and stop signals, with a Windows and a POSIX body chosen at compile
 * time. The steps that create, sync and replace a file answer 0 or an errno value, so a caller can
 * turn the result into text with strerror. Replacing a file takes them in order: resolve the final
 * path, create a new file beside it, write and flush, sync, give permissions, rename. The stop
 * handlers share one cleanup function, kept in stop_cleanup, and then let the signal end the
 * program.
 */
#include "base/PLATFORM/platform.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The folder keeps its slash, so folder + name gives the path again: "dir/a.out" splits into
// "dir/" and "a.out", and "a.out" has an empty folder. Neither result may be the string passed as
// path, because folder is written before name is cut from it.
void platform_split_path(const std::string& path, std::string* folder, std::string* name) {
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

namespace {
// What the stop signals run before the program ends (platform_catch_stop_signals).
void (*volatile stop_cleanup)() = nullptr;
}  // namespace

#ifdef _WIN32

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

const char* const platform_library_open_call = "LoadLibraryA";
const char* const platform_library_symbol_call = "GetProcAddress";

void* platform_library_open(const char* name) {
  // A full path: LoadLibraryA searches its directories for a bare or relative name.
  char full[MAX_PATH];
  const DWORD n = GetFullPathNameA(name, sizeof full, full, nullptr);
  // On success n is the length without the NUL; when the buffer is too small it is the size
  // needed, so n >= sizeof full means the path did not fit.
  if (n == 0 || n >= sizeof full) return nullptr;
  return reinterpret_cast<void*>(LoadLibraryA(full));
}

void* platform_library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string platform_library_error() {
  // Read this before any other system call, which could replace the code of the failure being
  // reported.
  const DWORD code = GetLastError();
  if (code == 0) return std::string();
  char text[512] = "";
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                 sizeof text, nullptr);
  // System messages end in a line break, which is trimmed so that the text fits inside a caller's
  // message. With no text for the code, the number itself is given.
  std::string s(text, n);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = "error " + std::to_string(code);
  return s;
}

namespace {
bool handle_id(HANDLE handle, PlatformFileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  id->device = info.dwVolumeSerialNumber;
  // The index comes as two 32-bit halves; together with the volume's serial number it tells
  // whether two names or streams are the same file.
  id->index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id->regular = GetFileType(handle) == FILE_TYPE_DISK && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  return true;
}
}  // namespace

bool platform_file_id(std::FILE* stream, PlatformFileId* id) {
  return handle_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

bool platform_path_id(const char* path, PlatformFileId* id) {
  // No access asked: the file is neither read nor changed (a directory needs the backup flag).
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = handle_id(handle, id);
  CloseHandle(handle);
  return known;
}

uint64_t platform_memory_bytes() {
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is filled in first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullTotalPhys) : 0;
}

uint64_t platform_free_disk_bytes(const char* directory) {
  ULARGE_INTEGER available;
  // The first result is what this user may still take, quotas included. A failure also gives 0, so
  // 0 can mean full or unknown.
  return GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr) ? uint64_t(available.QuadPart) : 0;
}

int platform_create_new_file(const char* path) {
  const int fd = _open(path, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno;
  return _close(fd) == 0 ? 0 : errno;
}

int platform_sync_file(std::FILE* stream) { return _commit(_fileno(stream)) == 0 ? 0 : errno; }

int platform_replace_file(const char* from, const char* to) {
  // Without MOVEFILE_REPLACE_EXISTING the move would fail whenever the destination exists. The
  // system's error is reduced to two errno values that strerror can describe.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

std::string platform_final_path(const char* name) { return name; }

bool platform_same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower needs the unsigned value: a negative char other than EOF is outside its range.
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

int platform_write_access(const char* path) { return _access(path, 2) == 0 ? 0 : errno; }

// Nothing is carried over on this host; the 0 lets the caller go on to the rename.
int platform_give_permissions(std::FILE*, const char*) { return 0; }

namespace {
void stop_handler(int signal_number) {
  if (stop_cleanup) stop_cleanup();
  // The default action must be back before the raise, or the signal would enter this handler again
  // instead of ending the program.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}
}  // namespace

void platform_catch_stop_signals(void (*cleanup)()) {
  stop_cleanup = cleanup;
  // signal returns the earlier setting, so a signal that was ignored when the program started is
  // put back to ignored.
  for (int signal_number : {SIGINT, SIGTERM, SIGBREAK})
    if (std::signal(signal_number, stop_handler) == SIG_IGN) std::signal(signal_number, SIG_IGN);
}

void platform_ignore_file_size_signal() {}  // no such signal: a write past a limit fails

void platform_remove_file_in_handler(const char* path) { _unlink(path); }

#else

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

const char* const platform_library_open_call = "dlopen";
const char* const platform_library_symbol_call = "dlsym";

void* platform_library_open(const char* name) {
  // dlopen searches the library path for a name without a slash.
  const std::string path = std::strchr(name, '/') ? std::string(name) : "./" + std::string(name);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_GLOBAL
  // offers the library's symbols to libraries loaded later.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

void* platform_library_symbol(void* library, const char* name) {
  // Clears an older error, so that platform_library_error afterwards speaks of this lookup only.
  dlerror();
  return dlsym(library, name);
}

std::string platform_library_error() {
  // dlerror also clears the message, so a second call in a row gives an empty string.
  const char* why = dlerror();
  return why ? why : "";
}

namespace {
void stat_id(const struct stat& st, PlatformFileId* id) {
  id->device = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  id->regular = S_ISREG(st.st_mode);
}
}  // namespace

bool platform_file_id(std::FILE* stream, PlatformFileId* id) {
  struct stat st;
  // Asks through the descriptor, so a file renamed or unlinked since it was opened is still
  // identified.
  if (fstat(fileno(stream), &st) != 0) return false;
  stat_id(st, id);
  return true;
}

bool platform_path_id(const char* path, PlatformFileId* id) {
  struct stat st;
  // stat follows symbolic links, so a link and the file it names get the same id.
  if (stat(path, &st) != 0) return false;
  stat_id(st, id);
  return true;
}

uint64_t platform_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 for an unknown value. Both factors are widened first: 2097152 pages of 4096
  // bytes are 8 GiB, too much for a 32-bit long.
  return pages > 0 && page_size > 0 ? uint64_t(pages) * uint64_t(page_size) : 0;
}

uint64_t platform_free_disk_bytes(const char* directory) {
  struct statvfs fs;
  if (statvfs(directory, &fs) != 0) return 0;
  // f_bavail leaves out the blocks reserved for privileged users and is counted in units of
  // f_frsize, not f_bsize.
  return uint64_t(fs.f_bavail) * uint64_t(fs.f_frsize);
}

int platform_create_new_file(const char* path) {
  // O_EXCL makes the check and the creation one step and refuses a symbolic link at that name;
  // OUTPUT_FILE::open answers EEXIST with another name. Mode 0600 keeps the file to its owner
  // until platform_give_permissions sets the final mode.
  const int fd = open(path, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  return close(fd) == 0 ? 0 : errno;
}

// fsync covers only what has reached the descriptor; bytes still in the stream's buffer must be
// flushed first, as commit() does.
int platform_sync_file(std::FILE* stream) { return fsync(fileno(stream)) == 0 ? 0 : errno; }

// The switch is atomic: another process opening the name finds the old file or the new one. Both
// names must be on one file system, or rename fails with EXDEV.
int platform_replace_file(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

std::string platform_final_path(const char* name) {
  struct stat st;
  // Only a symbolic link is resolved; an ordinary or missing name comes back as given, and so does
  // a link whose target realpath cannot find.
  if (lstat(name, &st) != 0 || !S_ISLNK(st.st_mode)) return name;
  char* target = realpath(name, nullptr);
  if (!target) return name;
  std::string path(target);
  std::free(target);
  return path;
}

bool platform_same_name(const std::string& a, const std::string& b) { return a == b; }

int platform_write_access(const char* path) { return access(path, W_OK) == 0 ? 0 : errno; }

int platform_give_permissions(std::FILE* stream, const char* like) {
  const int fd = fileno(stream);
  struct stat st;
  mode_t mode;
  if (like) {
    if (stat(like, &st) != 0) return errno;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100755
    // becomes 0755.
    mode = st.st_mode & 07777;
    // Only a privileged process may give a file away; others keep it as their own, with the
    // group where they belong to it. Neither is a reason to fail.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) errno = 0;
  } else {
    // The mask can be read only by setting it, so it is put back at once. A new file then gets
    // what fopen would have given it: with mask 022, 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // Comes after fchown, because a change of owner or group can clear the setuid and setgid bits.
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

namespace {
void stop_handler(int signal_number) {
  // The signal may have interrupted code that is about to read errno, and the cleanup's calls can
  // change it.
  const int saved = errno;
  if (stop_cleanup) stop_cleanup();
  errno = saved;
  // The disposition went back to the default action as the handler was entered: the signal raised
  // again ends the program as it would have without the handler.
  raise(signal_number);
}
}  // namespace

void platform_catch_stop_signals(void (*cleanup)()) {
  // Stored before a handler is installed, so the first signal already finds it.
  stop_cleanup = cleanup;
  struct sigaction action = {};
  action.sa_handler = stop_handler;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before;
    // A signal the parent had set to be ignored stays ignored, as SIGHUP is under nohup.
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// With the signal ignored, a write past the limit fails with EFBIG and goes through the ordinary
// error path.
void platform_ignore_file_size_signal() { signal(SIGXFSZ, SIG_IGN); }

// unlink is among the calls POSIX allows in a signal handler; std::remove is not.
void platform_remove_file_in_handler(const char* path) { unlink(path); }

#endif

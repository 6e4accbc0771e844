/*
 * Lets a program keep more files open than it has stream slots. Each managed file sits in the
 * files table by index and, while it has a stream, in open_files by slot. When slots run out, the
 * least recently used file that is not persistent is closed with its position saved, and fp()
 * opens it again on the next use. Callers should therefore fetch the stream through fp() each time
 * instead of keeping it, as opening another file may close it.
 */
#include "base/FILEIO/fhm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

FHM_FILE::FHM_FILE(FILE_HANDLE_MANAGER *manager, const char *name, const char *mode, int index)
    : manager(manager), file_name(name ? strdup(name) : nullptr), mode(mode), position(), index(index) {}

FHM_FILE::~FHM_FILE() { std::free(file_name); }

FILE *FHM_FILE::fp() { return manager->fp(this); }

// An open stream is not touched; the new name counts at the next reopen and when the file is
// removed on closing.
void FHM_FILE::set_name(const char *name) {
  std::free(file_name);
  file_name = name ? strdup(name) : nullptr;
}

void FHM_FILE::set_persistent(bool on) { manager->set_persistent(this, on); }

int FHM_FILE::evict() { return manager->evict(this); }

namespace {

// Orders by the field from largest to smallest with null entries last. qsort passes pointers to
// the array elements, which are pointers themselves.
template <class Field>
int compare_entries(const void *a, const void *b, Field FHM_FILE::*field) {
  const FHM_FILE *fa = *static_cast<FHM_FILE *const *>(a);
  const FHM_FILE *fb = *static_cast<FHM_FILE *const *>(b);
  if (fa == nullptr || fb == nullptr) return (fa == nullptr) - (fb == nullptr);
  if (fa->*field > fb->*field) return -1;
  if (fa->*field < fb->*field) return 1;
  return 0;
}

}  // namespace

int FHM_FILE::compar_open(const void *a, const void *b) { return compare_entries(a, b, &FHM_FILE::reopens); }

int FHM_FILE::compar_access(const void *a, const void *b) {
  return compare_entries(a, b, &FHM_FILE::last_access);
}

FILE_HANDLE_MANAGER::FILE_HANDLE_MANAGER()
    : files(static_cast<size_t>(max_files), nullptr), open_files(static_cast<size_t>(max_open), nullptr) {
  // The standard streams stay out of both tables, so they use no slot; their index of 0 is not a
  // place in files.
  std_in = new FHM_FILE(this, "(stdin)", "r", 0);
  std_out = new FHM_FILE(this, "(stdout)", "w", 0);
  std_err = new FHM_FILE(this, "(stderr)", "w", 0);
  std_in->stream = stdin;
  std_out->stream = stdout;
  std_err->stream = stderr;
}

FILE_HANDLE_MANAGER::~FILE_HANDLE_MANAGER() {
  // Every managed file goes, open or evicted.
  for (int i = 0; i < n_files; i++) {
    // close clears the entry without shifting the others, so walking by index stays valid.
    if (files[i] != nullptr) close(files[i]);
  }
  delete std_in;
  delete std_out;
  delete std_err;
}

FILE_HANDLE_MANAGER *FILE_HANDLE_MANAGER::FHM() {
  static FILE_HANDLE_MANAGER *manager = new FILE_HANDLE_MANAGER;
  return manager;
}

FHM_FILE *FILE_HANDLE_MANAGER::open(const char *name, const char *mode) {
  // Holes left by close are squeezed out first, and the table grows only if it is truly full. This
  // must come before the index is taken from n_files.
  if (n_files >= max_files) defragment_file_handles();
  if (n_files >= max_files) grow_file_handles();
  FHM_FILE *file = new FHM_FILE(this, name, mode, n_files);
  if (open_FILE(file) == nullptr) {
    delete file;
    return nullptr;
  }
  files[static_cast<size_t>(n_files++)] = file;
  return file;
}

int FILE_HANDLE_MANAGER::close(FHM_FILE *file) {
  if (file == nullptr || is_std(file)) return 0;
  int result = 0;
  // An evicted file's slot number is stale and may now belong to another file, so the slot is
  // cleared only while a stream is open.
  if (file->stream != nullptr) {
    result = std::fclose(file->stream);
    open_files[static_cast<size_t>(file->slot)] = nullptr;
  }
  files[static_cast<size_t>(file->index)] = nullptr;
  if (file->remove_when_closed && file->file_name) std::remove(file->file_name);
  delete file;
  fragmented = true;
  return result;
}

// Gives null if the file had been evicted and cannot be reopened. The stamp taken here is what
// eviction compares.
FILE *FILE_HANDLE_MANAGER::fp(FHM_FILE *file) {
  if (file->stream == nullptr) reopen(file);
  file->last_access = access_clock++;
  return file->stream;
}

// Searches round from next_slot: with 4 slots and next_slot 3 it tries 3, 0, 1, 2. Returns -1 when
// all are taken.
int FILE_HANDLE_MANAGER::unused_file_handle() {
  for (int i = 0; i < max_open; i++) {
    int slot = (next_slot + i) % max_open;
    if (open_files[static_cast<size_t>(slot)] == nullptr) {
      next_slot = (slot + 1) % max_open;
      return slot;
    }
  }
  return -1;
}

int FILE_HANDLE_MANAGER::evict_file_handle() {
  FHM_FILE *oldest = nullptr;
  for (FHM_FILE *file : open_files) {
    if (file == nullptr || file->persistent) continue;
    if (oldest == nullptr || file->last_access < oldest->last_access) oldest = file;
  }
  return oldest ? evict(oldest) : -1;
}

int FILE_HANDLE_MANAGER::evict(FHM_FILE *file) {
  if (file->stream == nullptr || file->persistent || is_std(file)) return -1;
  if (file->stream == stdin || file->stream == stdout || file->stream == stderr) return -1;
  // The position has to be read before fclose, as reopen restores it from these fields.
  file->offset = std::ftell(file->stream);
  std::fgetpos(file->stream, &file->position);
  int result = std::fclose(file->stream);
  file->stream = nullptr;
  open_files[static_cast<size_t>(file->slot)] = nullptr;
  return result;
}

// Picks the mode for later openings: "w" becomes "r+" and "wb" becomes "r+b", while "a" stays "a".
// Feeding a result back in gives the same mode, so repeated reopening is stable.
const char *FILE_HANDLE_MANAGER::detect_reopen_mode(const char *mode) {
  if (mode == nullptr || mode[0] == '\0') return "r";
  int kind;  // 0 read, 1 write, 2 append
  switch (mode[0]) {
    case 'r': kind = 0; break;
    case 'w': kind = 1; break;
    case 'a': kind = 2; break;
    default: return "r";
  }
  // The third character is looked at only when the second is not the terminator.
  bool binary = mode[1] == 'b' || (mode[1] != '\0' && mode[2] == 'b');
  bool update = mode[1] == '+' || (mode[1] != '\0' && mode[2] == '+');
  if (kind == 1) {  // never truncate a file that is being written
    kind = 0;
    update = true;
  }
  static const char *const modes[2][2][3] = {
      {{"r", "w", "a"}, {"r+", "w+", "a+"}},
      {{"rb", "wb", "ab"}, {"r+b", "w+b", "a+b"}},
  };
  return modes[binary][update][kind];
}

FHM_FILE *FILE_HANDLE_MANAGER::open_FILE(FHM_FILE *file) {
  int slot;
  while ((slot = unused_file_handle()) == -1) {
    if (evict_file_handle() == -1) return nullptr;
  }
  FILE *stream;
  while ((stream = std::fopen(file->file_name ? file->file_name : "", file->mode)) == nullptr) {
    // ENFILE means the system's file table is full, so closing one of our streams may make room;
    // other failures are final.
    if (errno != ENFILE || evict_file_handle() == -1) return nullptr;
  }
  file->slot = slot;
  file->stream = stream;
  file->last_access = access_clock++;
  // Changed only after the first successful opening, so that one still creates or empties a "w"
  // file and later ones keep its contents.
  file->mode = detect_reopen_mode(file->mode);
  open_files[static_cast<size_t>(slot)] = file;
  return file;
}

FHM_FILE *FILE_HANDLE_MANAGER::reopen(FHM_FILE *file) {
  if (file->stream != nullptr) return file;
  if (open_FILE(file) == nullptr) return nullptr;
  std::fsetpos(file->stream, &file->position);
  std::fseek(file->stream, file->offset, SEEK_SET);
  file->reopens++;
  return file;
}

// Moves live entries down in order and renumbers them: A, null, C becomes A, C, null, with C's
// index going from 2 to 1 and n_files from 3 to 2. Slots in open_files are not affected.
void FILE_HANDLE_MANAGER::defragment_file_handles() {
  if (!fragmented) return;
  int n = 0;
  for (int i = 0; i < n_files; i++) {
    FHM_FILE *file = files[static_cast<size_t>(i)];
    if (file == nullptr) continue;
    file->index = n;
    files[static_cast<size_t>(n++)] = file;
  }
  for (int i = n; i < n_files; i++) files[static_cast<size_t>(i)] = nullptr;
  n_files = n;
  fragmented = false;
}

void FILE_HANDLE_MANAGER::grow_file_handles() {
  max_files *= 2;
  files.resize(static_cast<size_t>(max_files), nullptr);
}

void FILE_HANDLE_MANAGER::stats(FILE *out) {
  // After this n_files counts live files only.
  defragment_file_handles();
  int n_open = 0;
  for (FHM_FILE *file : open_files) n_open += file != nullptr;
  std::fprintf(out, " File Manager Statistics\n");
  std::fprintf(out, " -----------------------\n");
  std::fprintf(out, "    # Managed Files    %d\n", n_files);
  std::fprintf(out, "    # Open Files:      %d\n", n_open);
  std::fprintf(out, "    Max # Open Files:  %d\n", max_open);
  std::fprintf(out, "\n");

  std::fprintf(out, " Open Files (most recently accessed first)\n");
  std::fprintf(out, " -----------------------------------------\n");
  // Sorts a copy, since the order of open_files must keep matching each file's slot; files is
  // copied below for the same reason with index.
  std::vector<FHM_FILE *> by_access(open_files);
  std::qsort(by_access.data(), by_access.size(), sizeof(FHM_FILE *), FHM_FILE::compar_access);
  for (FHM_FILE *file : by_access) {
    if (file != nullptr) std::fprintf(out, "    %s\n", file->name());
  }
  std::fprintf(out, "\n");

  std::fprintf(out, " File Access Statistics (most thrashed first)\n");
  std::fprintf(out, " --------------------------------------------\n");
  std::vector<FHM_FILE *> by_reopens(files);
  std::qsort(by_reopens.data(), by_reopens.size(), sizeof(FHM_FILE *), FHM_FILE::compar_open);
  for (int i = 0; i < n_files; i++) {
    FHM_FILE *file = by_reopens[static_cast<size_t>(i)];
    if (file != nullptr && file->reopens != 0)
      std::fprintf(out, "    %s was reopened %ld times\n", file->name(), static_cast<long>(file->reopens));
  }
  std::fprintf(out, "\n");
}

FHM_FILE *fhm_open(const char *name, const char *mode) { return FILE_HANDLE_MANAGER::FHM()->open(name, mode); }
int fhm_close(FHM_FILE *file) { return FILE_HANDLE_MANAGER::FHM()->close(file); }
void fhm_stats(FILE *out) { FILE_HANDLE_MANAGER::FHM()->stats(out); }
FHM_FILE *fhm_stdin() { return FILE_HANDLE_MANAGER::FHM()->std_in; }
FHM_FILE *fhm_stdout() { return FILE_HANDLE_MANAGER::FHM()->std_out; }
FHM_FILE *fhm_stderr() { return FILE_HANDLE_MANAGER::FHM()->std_err; }

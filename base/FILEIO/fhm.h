#pragma once
// File-handle manager: any number of named files in use, at most 12 C streams
// open. Users ask the file for its stream (FHM_FILE::fp) before every use; a
// file whose stream was closed to make room is reopened at the same position.

#include <cstdint>
#include <cstdio>
#include <vector>

class FILE_HANDLE_MANAGER;

class FHM_FILE {
 public:
  FHM_FILE(FILE_HANDLE_MANAGER *manager, const char *name, const char *mode, int index);
  ~FHM_FILE();
  FHM_FILE(const FHM_FILE &) = delete;
  FHM_FILE &operator=(const FHM_FILE &) = delete;

  // The stream to use now (reopened if it was evicted); null when it cannot
  // be reopened.
  FILE *fp();
  const char *name() const { return file_name ? file_name : ""; }
  // The file was renamed: a reopen opens it by its new name.
  void set_name(const char *name);
  bool is_open() const { return stream != nullptr; }
  void set_persistent(bool on);
  int evict();

  // qsort comparators of two FHM_FILE* entries: non-null first, then larger
  // reopens / later access first.
  static int compar_open(const void *a, const void *b);
  static int compar_access(const void *a, const void *b);

  FILE_HANDLE_MANAGER *manager;
  FILE *stream = nullptr;
  char *file_name = nullptr;
  const char *mode;
  long offset = 0;
  fpos_t position;
  bool persistent = false;
  // A file whose name goes when the file is closed (an output that was not kept, on hosts where
  // an open file keeps its name).
  bool remove_when_closed = false;
  int reopens = 0;
  uint64_t last_access = 0;
  int index;
  int slot = -1;
};

class FILE_HANDLE_MANAGER {
 public:
  FILE_HANDLE_MANAGER();
  ~FILE_HANDLE_MANAGER();
  FILE_HANDLE_MANAGER(const FILE_HANDLE_MANAGER &) = delete;
  FILE_HANDLE_MANAGER &operator=(const FILE_HANDLE_MANAGER &) = delete;

  // The process-wide manager.
  static FILE_HANDLE_MANAGER *FHM();

  FHM_FILE *open(const char *name, const char *mode);
  int close(FHM_FILE *file);
  FILE *fp(FHM_FILE *file);
  void set_persistent(FHM_FILE *file, bool on) { file->persistent = on; }
  void stats(FILE *out);

  FHM_FILE *open_FILE(FHM_FILE *file);
  FHM_FILE *reopen(FHM_FILE *file);
  int evict(FHM_FILE *file);
  int evict_file_handle();
  int unused_file_handle();
  static const char *detect_reopen_mode(const char *mode);
  void defragment_file_handles();
  void grow_file_handles();

  int max_files = 1024;
  int max_open = 12;
  std::vector<FHM_FILE *> files;
  std::vector<FHM_FILE *> open_files;
  int n_files = 0;
  // Counts every access; 64 bits so that the oldest file stays the oldest in long runs.
  uint64_t access_clock = 0;
  int next_slot = 0;
  bool fragmented = false;
  FHM_FILE *std_in;
  FHM_FILE *std_out;
  FHM_FILE *std_err;

 private:
  bool is_std(const FHM_FILE *file) const { return file == std_in || file == std_out || file == std_err; }
};

FHM_FILE *fhm_open(const char *name, const char *mode);
int fhm_close(FHM_FILE *file);
void fhm_stats(FILE *out);
FHM_FILE *fhm_stdin();
FHM_FILE *fhm_stdout();
FHM_FILE *fhm_stderr();

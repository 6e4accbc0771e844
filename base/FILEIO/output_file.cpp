#include "base/FILEIO/output_file.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "base/FILEIO/fhm.h"
#include "base/PLATFORM/platform.h"

namespace {

// A new name for each try: a process-wide count and the clock, so that two processes writing the
// same destination at once take different names (the creation refuses a name already taken).
std::string temporary_suffix() {
  static unsigned long count = 0;
  const unsigned long long now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[48];
  std::snprintf(text, sizeof text, ".%lx%llx.tmp", ++count, now & 0xffffffffffull);
  return text;
}

}  // namespace

// The temporaries being written, in a list that a signal handler may walk at any moment: an entry's
// name is complete before the entry is marked live, an entry is never freed (a later temporary
// takes it over once it is no longer live) and the list only grows at its head. A program that
// ends through exit() while one is open (a fatal error on the way), or that a signal stops, leaves
// none behind.
struct OUTPUT_FILE::LIVE_TEMPORARY {
  std::atomic<bool> live{false};
  std::string name;  // changed only while the entry is not live
  LIVE_TEMPORARY* next = nullptr;
};

std::atomic<OUTPUT_FILE::LIVE_TEMPORARY*> OUTPUT_FILE::live_temporaries_{nullptr};

OUTPUT_FILE::LIVE_TEMPORARY* OUTPUT_FILE::note_temporary(const std::string& name) {
  static const bool removed_at_exit = std::atexit(remove_temporaries) == 0;
  (void)removed_at_exit;
  LIVE_TEMPORARY* entry = live_temporaries_.load();
  while (entry && entry->live.load()) entry = entry->next;
  if (!entry) {
    entry = new LIVE_TEMPORARY;  // not live yet: a handler passes over it
    entry->next = live_temporaries_.load();
    live_temporaries_.store(entry);
  }
  entry->name = name;
  entry->live.store(true);
  return entry;
}

void OUTPUT_FILE::forget_temporary(LIVE_TEMPORARY*& entry) {
  if (entry) entry->live.store(false);
  entry = nullptr;
}

void OUTPUT_FILE::remove_temporaries() {
  for (LIVE_TEMPORARY* entry = live_temporaries_.load(); entry; entry = entry->next)
    if (entry->live.load()) platform_remove_file_in_handler(entry->name.c_str());
}

void OUTPUT_FILE::guard_signals() {
  platform_ignore_file_size_signal();
  platform_catch_stop_signals(remove_temporaries);
}

OUTPUT_FILE::OUTPUT_FILE(const char* destination) : destination_(destination ? destination : "") {}

OUTPUT_FILE::~OUTPUT_FILE() {
  if (!committed_) discard();
  close_stream();
}

std::FILE* OUTPUT_FILE::stream() const { return file_ ? file_->fp() : nullptr; }

bool OUTPUT_FILE::open(const char* mode) {
  if (file_ || committed_) return false;
  if (destination_.empty()) {
    fail(ENOENT);
    return false;
  }
  target_ = platform_final_path(destination_.c_str());
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    exists_ = true;
    if (S_ISDIR(st.st_mode)) {
      fail(EISDIR);
      return false;
    }
    direct_ = !S_ISREG(st.st_mode);
    // A file the process may not write stays as it is, though its folder would let it be replaced.
    if (!direct_) {
      if (int error = platform_write_access(target_.c_str())) {
        fail(error);
        return false;
      }
    }
  } else if (errno != ENOENT) {
    fail(errno);
    return false;
  }
  if (direct_) {
    file_ = fhm_open(target_.c_str(), mode);
    if (!file_) {
      fail(errno);
      return false;
    }
  } else {
    std::string folder, base;
    platform_split_path(target_, &folder, &base);
    // Hidden beside the destination, in its folder and so on its file system; a long name is cut
    // so that the temporary's stays within the limit a folder sets.
    const std::string stem = folder + "." + base.substr(0, 200);
    int error = EEXIST;
    for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
      temporary_ = stem + temporary_suffix();
      error = platform_create_new_file(temporary_.c_str());
    }
    if (error) {
      temporary_.clear();
      fail(error);
      return false;
    }
    live_ = note_temporary(temporary_);
    file_ = fhm_open(temporary_.c_str(), mode);
    if (!file_) {
      fail(errno);
      discard();
      return false;
    }
  }
  // Never closed to make room for another stream: a close would flush, and nobody would see its
  // result.
  file_->set_persistent(true);
  return true;
}

void OUTPUT_FILE::fail(int error) {
  if (reason_.empty()) reason_ = std::strerror(error ? error : EIO);
}

void OUTPUT_FILE::write_failed(int error) { fail(error); }

bool OUTPUT_FILE::commit() {
  if (committed_) return true;
  if (!file_) {
    fail(EBADF);
    return false;
  }
  std::FILE* fp = file_->fp();
  int error = 0;
  if (failed()) {
    error = -1;
  } else if (!fp) {
    error = EBADF;
  } else if (std::fflush(fp) != 0) {
    error = errno;
  } else if (std::ferror(fp)) {
    // A write failed earlier and the writer did not say why. Where the C library dropped what it
    // could not write (the flush then succeeds), one more byte written to the file, which is
    // dropped anyway, finds the reason; a device or a pipe is written no such byte.
    error = EIO;
    if (!direct_) {
      std::clearerr(fp);
      errno = 0;
      if ((std::fputc(0, fp) == EOF || std::fflush(fp) != 0) && errno != 0) error = errno;
    }
  } else if (!direct_) {
    // A device or a pipe has nothing to sync and keeps its permissions.
    if ((error = platform_sync_file(fp)) == 0) error = platform_give_permissions(fp, exists_ ? target_.c_str() : nullptr);
  }
#ifdef _WIN32
  // Windows renames no open file: the stream closes here and reopens by its new name.
  if (error == 0 && !direct_) {
    file_->set_persistent(false);
    if (file_->evict() != 0) error = errno;
  }
#endif
  if (error == 0 && !direct_) error = platform_replace_file(temporary_.c_str(), target_.c_str());
  if (error != 0) {
    if (error > 0) fail(error);
    discard();
    return false;
  }
  if (!direct_) file_->set_name(target_.c_str());
  forget_temporary(live_);
  temporary_.clear();
  file_->set_persistent(false);
  committed_ = true;
  return true;
}

void OUTPUT_FILE::discard() {
  close_stream();
  if (temporary_.empty()) return;
  std::remove(temporary_.c_str());
  forget_temporary(live_);
  temporary_.clear();
}

void OUTPUT_FILE::close_stream() {
  if (file_) fhm_close(file_);
  file_ = nullptr;
}

FHM_FILE* OUTPUT_FILE::release() {
  FHM_FILE* f = file_;
  if (f && !committed_ && !temporary_.empty()) {
#ifdef _WIN32
    f->remove_when_closed = true;
#else
    std::remove(temporary_.c_str());
    forget_temporary(live_);
#endif
    temporary_.clear();
  }
  file_ = nullptr;
  return f;
}

int OUTPUT_FILE::write_whole(const char* destination, const char* mode, const std::function<int(FHM_FILE*)>& write,
                             std::string* message) {
  OUTPUT_FILE out(destination);
  if (!out.open(mode)) {
    *message = std::string("failed to open \"") + out.name() + "\" for writing: " + out.reason();
    return -1;
  }
  if (int status = write(out.file())) return status;
  if (!out.commit()) {
    *message = std::string("an error occurred while writing \"") + out.name() + "\": " + out.reason();
    return -1;
  }
  return 0;
}

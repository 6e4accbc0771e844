#pragma once
// A file written so that a failure leaves what was there. The writers write a new file in the
// destination's folder; commit() flushes it, syncs it to the disk, gives it the destination's
// permissions and renames it over the destination, each step checked. Until then the destination
// keeps its bytes, and an output that is not committed is removed: after a failed write or a
// failed step of the writer (discard), when the object goes without a commit, when the program
// ends through exit() while it is being written, and when a signal stops the program (a program
// that writes files calls guard_signals() first).
//
// A destination that is not a regular file (a device such as /dev/full, a pipe) cannot be replaced
// by a rename: it is written directly, and every write, the flush and the close still count. The
// rename gives the destination's name a new file: a symbolic link is followed (the file it names is
// replaced), while other hard links to the old file keep its bytes.
//
//   OUTPUT_FILE out("prog.out");
//   if (!out.open("wb")) report(out.reason());          // "Permission denied", ...
//   ... write to out.stream(); a failed write: out.write_failed(errno) ...
//   if (!out.commit()) report(out.reason());            // the destination is as it was
//
// The stream belongs to the file-handle manager and is never evicted while the output is open.

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

class FHM_FILE;

class OUTPUT_FILE {
 public:
  explicit OUTPUT_FILE(const char* destination);
  ~OUTPUT_FILE();
  OUTPUT_FILE(const OUTPUT_FILE&) = delete;
  OUTPUT_FILE& operator=(const OUTPUT_FILE&) = delete;

  // Opens the file that the writers write, with an fopen mode ("wb", "wb+", "w"): true, or false
  // with reason(). A destination this process may not write, a folder and a folder that takes no
  // new file fail here.
  bool open(const char* mode);
  FHM_FILE* file() const { return file_; }
  std::FILE* stream() const;
  // The name the messages give: the destination as the caller named it.
  const char* name() const { return destination_.c_str(); }
  // Whether what was written can be read back from the file (not so from a device or a pipe).
  bool readable() const { return !direct_; }

  // A write the writer saw fail, with the system's error number: the first one's reason is kept
  // and the output is not committed.
  void write_failed(int error);
  bool failed() const { return !reason_.empty(); }
  const std::string& reason() const { return reason_; }

  // Makes the written file the destination: true, or false with reason(), the destination as it
  // was and nothing of the output left. The stream stays open on the destination.
  bool commit();
  // Drops the output: the destination stays as it was.
  void discard();
  // Hands the stream over, open, to a new owner that closes it with fhm_close: after commit() the
  // file is the destination (named so when the stream must be reopened); after a failure the
  // output's bytes stay readable through the stream while its name is gone (at once where the
  // host lets an open file lose its name, else when the stream closes).
  FHM_FILE* release();

  // A whole file at once: `write` writes it through the managed file and answers 0 on success.
  // The answer is `write`'s when it was not 0 (the file is dropped); -1 when the file could not be
  // opened or written, with *message naming the destination and the system's reason ("failed to
  // open \"%s\" for writing: ...", "an error occurred while writing \"%s\": ..."); 0 when the file
  // took the destination's place.
  static int write_whole(const char* destination, const char* mode, const std::function<int(FHM_FILE*)>& write,
                         std::string* message);

  // What every program that writes files calls first: a write past the file-size limit fails
  // ("File too large": reported, the destination kept) instead of ending the program, and SIGINT,
  // SIGTERM or SIGHUP removes the files being written before the program ends as the signal ends it.
  static void guard_signals();
  // Removes the files being written; safe inside a signal handler (it only removes names made
  // before). For a program's own handlers that end it with _exit().
  static void remove_temporaries();

 private:
  struct LIVE_TEMPORARY;
  static std::atomic<LIVE_TEMPORARY*> live_temporaries_;
  static LIVE_TEMPORARY* note_temporary(const std::string& name);
  static void forget_temporary(LIVE_TEMPORARY*& entry);
  void fail(int error);
  void close_stream();

  std::string destination_;  // as the caller named it
  std::string target_;       // the file it leads to (through a symbolic link)
  std::string temporary_;    // the file written, until commit; empty when written directly
  LIVE_TEMPORARY* live_ = nullptr;  // its entry among the files being written
  bool exists_ = false;      // a file had the target's name at open
  bool direct_ = false;
  bool committed_ = false;
  FHM_FILE* file_ = nullptr;
  std::string reason_;
};

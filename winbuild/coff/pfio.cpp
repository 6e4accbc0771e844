/*
 * Wraps the C stream calls one for one, keeping no state of its own between calls. A wrapper first
 * tests its arguments and returns early if one is bad, so the C library never sees a null stream.
 * That report ignores the quiet flag, which silences only failures of the C call itself.
 */
#include "winbuild/coff/pfio.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {
USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// The argument checks shared by pfread and pfwrite; false when one failed.
bool transfer_args_ok(const char* op, const void* buf, size_t size, size_t count, FILE* fp) {
  // The tests run in order and the first match wins, so one bad call yields one message even if
  // several arguments are wrong.
  const char* what = nullptr;
  if (!buf)
    what = "called with a NULL buffer pointer";
  else if (size == 0)
    what = "called requesting zero-size elements";
  else if (count == 0)
    what = "called requesting zero elements";
  else if (!fp)
    what = "called with a NULL FILE pointer";
  if (!what) return true;
  umsg()->apperror("%s %s", op, what);
  return false;
}
}  // namespace

FILE* pfopen(const char* name, const char* mode, bool quiet) {
  if (!name) {
    umsg()->apperror("pfopen called with a NULL filename pointer");
    return nullptr;
  }
  if (!mode) {
    umsg()->apperror("pfopen called with a NULL mode pointer");
    return nullptr;
  }
  FILE* fp = std::fopen(name, mode);
  if (!fp && !quiet) {
    std::string how;
    // Only the first letter counts: "rb" and "r+" both give " for reading".
    if (mode[0] == 'r')
      how = " for reading";
    else if (mode[0] == 'w')
      how = " for writing";
    else if (mode[0] == 'a')
      how = " for appending";
    else
      how = std::string("(mode string = \"") + mode + "\")";
    umsg()->error("cannot open %s%s:  %s", name, how.c_str(), std::strerror(errno));
  }
  return fp;
}

int pfclose(FILE* fp, bool quiet) {
  if (!fp) {
    umsg()->apperror("pfclose called with a NULL FILE pointer");
    return -1;
  }
  // fclose flushes buffered output, so a failed write may first show here. The stream is gone even
  // on failure and must not be closed again.
  int r = std::fclose(fp);
  if (r != 0 && !quiet) umsg()->apperror("call to pfclose failed:  %s", std::strerror(errno));
  return r;
}

long pftell(FILE* fp, bool quiet) {
  if (!fp) {
    umsg()->apperror("pftell called with a NULL FILE pointer");
    return -1;
  }
  long r = std::ftell(fp);
  if (r < 0 && !quiet) umsg()->apperror("call to pftell failed:  %s", std::strerror(errno));
  return r;
}

int pfseek(FILE* fp, long offset, int whence, bool quiet) {
  if (!fp) {
    umsg()->apperror("pfseek called with a NULL FILE pointer");
    return -1;
  }
  // Only SEEK_SET rejects a negative offset; -4 with SEEK_END passes.
  if (whence == SEEK_SET && offset < 0) {
    umsg()->apperror("pfseek called with SEEK_SET, but offset is negative");
    return -1;
  }
  int r = std::fseek(fp, offset, whence);
  if (r != 0) {
    if (!quiet) umsg()->apperror("call to pfseek failed:  %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

size_t pfread(void* buf, size_t size, size_t count, FILE* fp, bool quiet) {
  if (!transfer_args_ok("pfread", buf, size, count, fp)) return 0;
  // Counts are whole elements: with size 4, count 3 and 10 bytes left, n is 2. End of file and a
  // read error give the same message.
  size_t n = std::fread(buf, size, count, fp);
  if (n != count && !quiet)
    umsg()->apperror("pfread read %lu elements; %lu requested", static_cast<unsigned long>(n),
                     static_cast<unsigned long>(count));
  return n;
}

size_t pfwrite(const void* buf, size_t size, size_t count, FILE* fp, bool quiet) {
  if (!transfer_args_ok("pfwrite", buf, size, count, fp)) return 0;
  // A full count may still sit in the stream's buffer.
  size_t n = std::fwrite(buf, size, count, fp);
  if (n != count && !quiet)
    umsg()->apperror("pfwrite only wrote %lu elements; %lu were requested", static_cast<unsigned long>(n),
                     static_cast<unsigned long>(count));
  return n;
}

}  // namespace VARNEL

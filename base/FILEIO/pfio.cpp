/*
 * Wraps four stdio calls so that bad arguments and failures become application error messages.
 * Each function checks its arguments before touching the stream, makes one C library call and
 * passes its result back, without a retry and without clearing the stream's error state. The quiet
 * and allow_short flags silence only a failure or short count of the library call, not the
 * argument checks.
 */
#include "base/FILEIO/pfio.h"

#include <cerrno>
#include <cstring>

#include "base/DIAG/user_msg_api.h"

long pftell(FILE *fp, bool quiet) {
  if (fp == nullptr) {
    USER_MSG::get_umsg_obj()->apperror("pftell called with a NULL FILE pointer");
    return -1;
  }
  long r = std::ftell(fp);
  if (r != -1 || quiet) return r;
  USER_MSG::get_umsg_obj()->apperror("call to pftell failed:  %s", std::strerror(errno));
  return r;
}

int pfseek(FILE *fp, long offset, int origin, bool quiet) {
  if (fp == nullptr) {
    USER_MSG::get_umsg_obj()->apperror("pfseek called with a NULL FILE pointer");
    return -1;
  }
  // Checked for SEEK_SET alone: with SEEK_CUR or SEEK_END a negative offset is a legal move
  // backwards, so fseek judges it.
  if (origin == SEEK_SET && offset < 0) {
    USER_MSG::get_umsg_obj()->apperror("pfseek called with SEEK_SET, but offset is negative");
    return -1;
  }
  int r = std::fseek(fp, offset, origin);
  if (r != -1 || quiet) return r;
  USER_MSG::get_umsg_obj()->apperror("call to pfseek failed:  %s", std::strerror(errno));
  return r;
}

size_t pfread(void *buf, size_t size, size_t count, FILE *fp, bool allow_short) {
  USER_MSG *umsg = USER_MSG::get_umsg_obj();
  if (buf == nullptr) {
    umsg->apperror("pfread called with a NULL buffer pointer");
    return 0;
  }
  if (size == 0) {
    umsg->apperror("pfread called requesting zero-size elements");
    return 0;
  }
  // With a count of zero fread would return 0, which equals count and would pass below for a full
  // read.
  if (count == 0) {
    umsg->apperror("pfread called requesting zero elements");
    return 0;
  }
  if (fp == nullptr) {
    umsg->apperror("pfread called with a NULL FILE pointer");
    return 0;
  }
  size_t n = std::fread(buf, size, count, fp);
  // n counts whole elements: with size 4, count 10 and 22 bytes left, n is 5 and the last 2 bytes
  // are consumed but not counted. End of file and a read error look alike here; a caller that
  // allows short reads needs feof or ferror to tell them apart.
  if (n == count || allow_short) return n;
  umsg->apperror("pfread read %lu elements; %lu requested", static_cast<unsigned long>(n),
                 static_cast<unsigned long>(count));
  return n;
}

size_t pfwrite(const void *buf, size_t size, size_t count, FILE *fp, bool allow_short) {
  USER_MSG *umsg = USER_MSG::get_umsg_obj();
  if (buf == nullptr) {
    umsg->apperror("pfwrite called with a NULL buffer pointer");
    return 0;
  }
  if (size == 0) {
    umsg->apperror("pfwrite called requesting zero-size elements");
    return 0;
  }
  if (count == 0) {
    umsg->apperror("pfwrite called requesting zero elements");
    return 0;
  }
  if (fp == nullptr) {
    umsg->apperror("pfwrite called with a NULL FILE pointer");
    return 0;
  }
  size_t n = std::fwrite(buf, size, count, fp);
  // A full count means only that stdio took the data; buffered bytes can still fail at a later
  // flush or close.
  if (n == count || allow_short) return n;
  umsg->apperror("pfwrite only wrote %lu elements; %lu were requested", static_cast<unsigned long>(n),
                 static_cast<unsigned long>(count));
  return n;
}

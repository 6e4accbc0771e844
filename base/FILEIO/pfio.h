#pragma once
// Checked stdio calls: argument checks and failures are reported as
// application errors through USER_MSG; the caller gets the C library's result
// (or -1 / 0 after a failed check) and goes on.

#include <cstddef>
#include <cstdio>

// ftell; -1 on failure (reported unless quiet).
long pftell(FILE *fp, bool quiet);
// fseek; 0, or -1 on failure (reported unless quiet; bad arguments always).
int pfseek(FILE *fp, long offset, int origin, bool quiet);
// fread; the number of elements read. A short count is reported unless
// allow_short.
size_t pfread(void *buf, size_t size, size_t count, FILE *fp, bool allow_short);
// fwrite; the number of elements written. A short count is reported unless
// allow_short.
size_t pfwrite(const void *buf, size_t size, size_t count, FILE *fp, bool allow_short);

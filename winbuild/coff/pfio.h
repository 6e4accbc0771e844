#pragma once
// Checked stdio of Varnel's library: argument checks and failures are
// reported as application errors through the library's reporter, and the
// caller gets the C library's result (or -1 / 0 / null after a failed check).

#include <cstddef>
#include <cstdio>

namespace VARNEL {

// fopen; null on failure (reported unless quiet).
FILE* pfopen(const char* name, const char* mode, bool quiet);
// fclose; its result, or -1 for a null stream.
int pfclose(FILE* fp, bool quiet);
// ftell; -1 on failure (reported unless quiet).
long pftell(FILE* fp, bool quiet);
// fseek; 0, or -1 on failure (reported unless quiet; bad arguments always).
int pfseek(FILE* fp, long offset, int whence, bool quiet);
// fread and fwrite: the number of elements moved; a short count is reported
// unless quiet.
size_t pfread(void* buf, size_t size, size_t count, FILE* fp, bool quiet);
size_t pfwrite(const void* buf, size_t size, size_t count, FILE* fp, bool quiet);

}  // namespace VARNEL

/* Time stamps from the C library's clock. */
#include <time.h>

#include "yvo/runtime/System.h"

/* Takes both stamp widths from clock() cut to 32 bits, so the 64-bit form has no more range than
   the 32-bit one. */
Bits32 yvo_runtime_TimestampStd_get32__E(void)
{
    return (Bits32)clock();
}

void yvo_runtime_TimestampStd_get64__E(yvo_runtime_Types_Timestamp64 *result)
{
    result->hi = 0;
    result->lo = (Bits32)clock();
}

void yvo_runtime_TimestampStd_getFreq__E(yvo_runtime_Types_FreqHz *freq)
{
    freq->hi = 0;
    freq->lo = 1;
}

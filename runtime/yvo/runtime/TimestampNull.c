/* A time-stamp provider without time: every stamp is all ones, the frequency 0. */
#include "yvo/runtime/System.h"

Bits32 yvo_runtime_TimestampNull_get32__E(void)
{
    return 0xFFFFFFFFu;
}

void yvo_runtime_TimestampNull_get64__E(yvo_runtime_Types_Timestamp64 *result)
{
    result->hi = 0xFFFFFFFFu;
    result->lo = 0xFFFFFFFFu;
}

void yvo_runtime_TimestampNull_getFreq__E(yvo_runtime_Types_FreqHz *freq)
{
    freq->hi = 0;
    freq->lo = 0;
}

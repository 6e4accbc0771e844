/* A heap on the C library's malloc and free, with a byte budget per instance
 * and a global budget shared by all instances.
 *
 * Block layout inside the malloc'ed area (realBuf):
 *   word 0 of realBuf       the number of bytes asked of malloc (realSize)
 *   word before the block   the distance from realBuf to the block
 *   block                   aligned to the requested alignment
 */
#include <stdlib.h>

#include "yvo/runtime/Memory.h"

#define module (&yvo_runtime_HeapStd_Module__state__V)

Int yvo_runtime_HeapStd_Instance_init__E(yvo_runtime_HeapStd_Object *obj, const yvo_runtime_HeapStd_Params *prms,
                                         yvo_runtime_Error_Block *eb)
{
    YVO_ASSERT(yvo_runtime_HeapStd, 38, yvo_runtime_HeapStd_A_zeroSize__C, prms->size != 0);

    if (prms->size != yvo_runtime_HeapStd_NO_BUDGET) {
        if (module->remainRTSSize < prms->size) {
            yvo_runtime_Error_raiseX__E(eb, yvo_runtime_HeapStd_Module__id__C, NULL, 42,
                                        yvo_runtime_HeapStd_E_noRTSMemory__C, 0, 0);
            /* The instance gets no budget, so it can hand out nothing. */
            obj->remainSize = 0;
            obj->startSize = 0;
            return 1;
        }
        module->remainRTSSize -= prms->size;
    }
    obj->remainSize = prms->size;
    obj->startSize = prms->size;
    return 0;
}

Ptr yvo_runtime_HeapStd_alloc__E(yvo_runtime_HeapStd_Object *obj, SizeT size, SizeT align,
                                 yvo_runtime_Error_Block *eb)
{
    (void)eb;
    YVO_ASSERT(yvo_runtime_HeapStd, 70, yvo_runtime_HeapStd_A_zeroSize__C, size != 0);
    YVO_ASSERT(yvo_runtime_HeapStd, 73, yvo_runtime_HeapStd_A_align__C, (align & (align - 1)) == 0);
    /* Rounding down to an alignment that is not a power of two could put the
     * block over its header words; such a request fails like an oversized one. */
    if ((align & (align - 1)) != 0) {
        return NULL;
    }

    SizeT maxAlign = yvo_runtime_Memory_getMaxDefaultTypeAlign__E();
    if (align < maxAlign) {
        align = maxAlign;
    }
    SizeT extra = maxAlign < 8 ? maxAlign : 0;

    /* A request so large that the header and alignment bytes would wrap fails. */
    SizeT overhead = align + extra;
    if (overhead < align || size > 0xFFFFFFFFu - overhead) {
        return NULL;
    }
    SizeT realSize = size + overhead;

    IArg key = yvo_runtime_Gate_enterSystem__E();
    if (obj->remainSize < realSize) {
        yvo_runtime_Gate_leaveSystem__E(key);
        return NULL;
    }
    obj->remainSize -= realSize;
    yvo_runtime_Gate_leaveSystem__E(key);

    Char *realBuf = malloc(realSize);
    if (realBuf == NULL) {
        key = yvo_runtime_Gate_enterSystem__E();
        obj->remainSize += realSize;
        yvo_runtime_Gate_leaveSystem__E(key);
        return NULL;
    }

    UArg at = ((UArg)realBuf + align + extra) & ~(UArg)(align - 1);
    Char *block = (Char *)at;
    ((UArg *)block)[-1] = (UArg)(block - realBuf);
    *(UArg *)realBuf = realSize;
    return block;
}

void yvo_runtime_HeapStd_free__E(yvo_runtime_HeapStd_Object *obj, Ptr block, SizeT size)
{
    (void)size;
    if (block == NULL) {
        return;
    }
    Char *realBuf = (Char *)block - ((UArg *)block)[-1];
    SizeT realSize = *(UArg *)realBuf;
    free(realBuf);

    IArg key = yvo_runtime_Gate_enterSystem__E();
    obj->remainSize += realSize;
    YVO_ASSERT(yvo_runtime_HeapStd, 165, yvo_runtime_HeapStd_A_invalidTotalFreeSize__C, obj->remainSize <= obj->startSize);
    yvo_runtime_Gate_leaveSystem__E(key);
}

Bool yvo_runtime_HeapStd_isBlocking__E(yvo_runtime_HeapStd_Object *obj)
{
    (void)obj;
    return TRUE;
}

void yvo_runtime_HeapStd_getStats__E(yvo_runtime_HeapStd_Object *obj, yvo_runtime_Memory_Stats *stats)
{
    stats->totalSize = obj->startSize;
    stats->totalFreeSize = obj->remainSize;
    stats->largestFreeSize = 0;
}

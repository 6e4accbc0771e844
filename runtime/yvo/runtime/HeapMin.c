/* A grow-only heap: blocks are carved from one buffer and never given back. */
#include "yvo/runtime/Memory.h"


/* Hands out aligned blocks from a single buffer by moving its start pointer forward and shrinking
   the remaining size by the same amount. Allocation changes both fields between entering and
   leaving the system gate, so they stay in step. A request that does not fit returns NULL and
   changes neither. */
void yvo_runtime_HeapMin_Instance_init__E(yvo_runtime_HeapMin_Object *obj, const yvo_runtime_HeapMin_Params *prms)
{
    YVO_ASSERT(yvo_runtime_HeapMin, 33, yvo_runtime_HeapMin_A_zeroSize__C, prms->size != 0);
    obj->buf = prms->buf;
    obj->remainSize = prms->size;
    obj->startSize = prms->size;
}

Ptr yvo_runtime_HeapMin_alloc__E(yvo_runtime_HeapMin_Object *obj, SizeT size, SizeT align,
                                 yvo_runtime_Error_Block *eb)
{
    (void)eb;
    Ptr block = NULL;
    IArg key = yvo_runtime_Gate_enterSystem__E();

    /* The mask works only if align is a nonzero power of two. With buf at 0x1006, align 8, size 10
       and 32 bytes left, offset is first 6, then 2; the block is at 0x1008 and 20 bytes remain. */
    SizeT offset = (UArg)obj->buf & (align - 1);
    if (offset != 0) {
        offset = align - offset;
    }
    /* Compared without forming offset + size, which could wrap. */
    if (offset <= obj->remainSize && size <= obj->remainSize - offset) {
        block = obj->buf + offset;
        obj->buf += offset + size;
        obj->remainSize -= offset + size;
    }

    yvo_runtime_Gate_leaveSystem__E(key);
    return block;
}

void yvo_runtime_HeapMin_free__E(yvo_runtime_HeapMin_Object *obj, Ptr block, SizeT size)
{
    (void)obj;
    (void)block;
    (void)size;
    if (yvo_runtime_HeapMin_freeError__C == TRUE) {
        yvo_runtime_Error_raiseX__E(NULL, yvo_runtime_HeapMin_Module__id__C, NULL, 85,
                                    yvo_runtime_HeapMin_E_freeError__C, 0, 0);
    }
}

Bool yvo_runtime_HeapMin_isBlocking__E(yvo_runtime_HeapMin_Object *obj)
{
    (void)obj;
    return FALSE;
}

void yvo_runtime_HeapMin_getStats__E(yvo_runtime_HeapMin_Object *obj, yvo_runtime_Memory_Stats *stats)
{
    stats->totalSize = obj->startSize;
    stats->totalFreeSize = obj->remainSize;
    stats->largestFreeSize = obj->remainSize;
}

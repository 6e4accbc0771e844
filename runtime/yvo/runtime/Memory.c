/* Memory front end: picks the heap, fills in the default alignment and raises
 * the memory error when a heap fails without raising one itself. */
#include <string.h>

#include "yvo/runtime/Memory.h"

/* Routes allocation, freeing and queries to a heap through HeapProxy, with a NULL handle standing
   for the default heap. The filling variants go through alloc, so they share its default alignment
   and its error handling. They return NULL when it does, without touching memory. */
static yvo_runtime_IHeap_Handle heapOrDefault(yvo_runtime_IHeap_Handle heap)
{
    return heap != NULL ? heap : yvo_runtime_Memory_defaultHeapInstance__C;
}

Ptr yvo_runtime_Memory_alloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align, yvo_runtime_Error_Block *eb)
{
    /* Taken before the heap runs, because afterwards an older error in eb could not be told from
       one the heap raised. */
    Bool priorError = yvo_runtime_Error_check__E(eb);
    if (align == 0) {
        align = yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign;
    }
    Ptr block = yvo_runtime_Memory_HeapProxy_alloc__E(heapOrDefault(heap), size, align, eb);
    /* Raises when the heap failed silently, or when eb already held an error and so cannot show
       whether the heap raised its own. */
    if (block == NULL && (priorError || !yvo_runtime_Error_check__E(eb))) {
        yvo_runtime_Error_raiseX__E(eb, yvo_runtime_Memory_Module__id__C, NULL, 52, yvo_runtime_Error_E_memory__C,
                                    (IArg)heap, (IArg)size);
    }
    return block;
}

Ptr yvo_runtime_Memory_valloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align, Char value,
                                 yvo_runtime_Error_Block *eb)
{
    Ptr block = yvo_runtime_Memory_alloc__E(heap, size, align, eb);
    if (block != NULL) {
        memset(block, (unsigned char)value, size);
    }
    return block;
}

Ptr yvo_runtime_Memory_calloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align, yvo_runtime_Error_Block *eb)
{
    return yvo_runtime_Memory_valloc__E(heap, size, align, 0, eb);
}

void yvo_runtime_Memory_free__E(yvo_runtime_IHeap_Handle heap, Ptr block, SizeT size)
{
    yvo_runtime_Memory_HeapProxy_free__E(heapOrDefault(heap), block, size);
}

void yvo_runtime_Memory_getStats__E(yvo_runtime_IHeap_Handle heap, yvo_runtime_Memory_Stats *stats)
{
    yvo_runtime_Memory_HeapProxy_getStats__E(heapOrDefault(heap), stats);
}

Bool yvo_runtime_Memory_query__E(yvo_runtime_IHeap_Handle heap, Int qual)
{
    if (qual == yvo_runtime_Memory_Q_BLOCKING) {
        return yvo_runtime_Memory_HeapProxy_isBlocking__E(heapOrDefault(heap));
    }
    /* Qualifiers other than Q_BLOCKING get FALSE without the heap being asked. */
    return FALSE;
}

SizeT yvo_runtime_Memory_getMaxDefaultTypeAlign__E(void)
{
    return yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign;
}

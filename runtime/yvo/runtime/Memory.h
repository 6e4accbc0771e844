/* Heaps and the memory front end. */
#ifndef YVO_RUNTIME_MEMORY_H
#define YVO_RUNTIME_MEMORY_H

#include "yvo/runtime/diags.h"

/* Defines the shape that heaps share and two heaps built on it. A caller passes a handle to the
   front end, which replaces NULL by the default heap and calls the proxy; the proxy reaches the
   heap's own functions through the table pointer at the start of the instance. Both heaps keep a
   starting and a remaining size, but HeapStd charges them for malloc'ed memory while HeapMin
   carves from a supplied buffer. Allocation reports failure by NULL, which the front end turns
   into an error. */
typedef UInt yvo_runtime_Memory_Size;

typedef struct yvo_runtime_Memory_Stats {
    yvo_runtime_Memory_Size totalSize;
    yvo_runtime_Memory_Size totalFreeSize;
    /* HeapStd reports 0 here; HeapMin reports its whole remainder, as its free space is one run. */
    yvo_runtime_Memory_Size largestFreeSize;
} yvo_runtime_Memory_Stats;

#define yvo_runtime_Memory_Q_BLOCKING 1

/* Every heap instance begins with the address of its module's table, of this shape. */
typedef struct yvo_runtime_IHeap_Fxns__ {
    const yvo_runtime_Types_Base *__base;
    const yvo_runtime_Types_SysFxns2 *__sysp;
    /* NULL means failure. HeapStd and HeapMin leave eb alone here, so the memory error comes from
       the front end. */
    Ptr (*alloc)(void *heap, SizeT size, SizeT align, yvo_runtime_Error_Block *eb);
    void (*free)(void *heap, Ptr block, SizeT size);
    Bool (*isBlocking)(void *heap);
    void (*getStats)(void *heap, yvo_runtime_Memory_Stats *stats);
    yvo_runtime_Types_SysFxns2 __sfxns;
} yvo_runtime_IHeap_Fxns__;

typedef struct yvo_runtime_IHeap_Object {
    /* Must stay the first field of every heap object, so that a pointer to the object can serve as
       a handle. */
    const yvo_runtime_IHeap_Fxns__ *__fxns;
} yvo_runtime_IHeap_Object;

typedef yvo_runtime_IHeap_Object *yvo_runtime_IHeap_Handle;

typedef struct yvo_runtime_Memory_Module_State {
    /* Replaces an alignment of 0 in the front end and is the least alignment HeapStd gives. It
       must be a power of two, because HeapStd builds an address mask from it. */
    SizeT maxDefaultTypeAlign;
} yvo_runtime_Memory_Module_State;

extern yvo_runtime_Memory_Module_State yvo_runtime_Memory_Module__state__V;
extern YVO_CONFIG_CONST yvo_runtime_IHeap_Handle yvo_runtime_Memory_defaultHeapInstance__C;
extern YVO_CONFIG_CONST yvo_runtime_Types_ModuleId yvo_runtime_Memory_Module__id__C;
extern YVO_CONFIG_CONST yvo_runtime_Error_Id yvo_runtime_Error_E_memory__C;

extern Ptr yvo_runtime_Memory_alloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align,
                                       yvo_runtime_Error_Block *eb);
extern Ptr yvo_runtime_Memory_calloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align,
                                        yvo_runtime_Error_Block *eb);
extern Ptr yvo_runtime_Memory_valloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align, Char value,
                                        yvo_runtime_Error_Block *eb);
extern void yvo_runtime_Memory_free__E(yvo_runtime_IHeap_Handle heap, Ptr block, SizeT size);
extern void yvo_runtime_Memory_getStats__E(yvo_runtime_IHeap_Handle heap, yvo_runtime_Memory_Stats *stats);
extern Bool yvo_runtime_Memory_query__E(yvo_runtime_IHeap_Handle heap, Int qual);
extern SizeT yvo_runtime_Memory_getMaxDefaultTypeAlign__E(void);

/* The configured heap proxy: dispatches through the heap's table. */
extern Ptr yvo_runtime_Memory_HeapProxy_alloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align,
                                                 yvo_runtime_Error_Block *eb);
extern void yvo_runtime_Memory_HeapProxy_free__E(yvo_runtime_IHeap_Handle heap, Ptr block, SizeT size);
extern Bool yvo_runtime_Memory_HeapProxy_isBlocking__E(yvo_runtime_IHeap_Handle heap);
extern void yvo_runtime_Memory_HeapProxy_getStats__E(yvo_runtime_IHeap_Handle heap,
                                                     yvo_runtime_Memory_Stats *stats);

/* HeapStd: a heap on the C library's malloc and free, with budgets. */
#define yvo_runtime_HeapStd_NO_BUDGET 0xFFFFFFFFu

typedef struct yvo_runtime_HeapStd_Object {
    const yvo_runtime_IHeap_Fxns__ *__fxns;
    /* Counts whole malloc requests, header and alignment bytes included. With a default alignment
       of 8, a 100-byte request aligned to 8 takes 100 + 8 = 108. */
    yvo_runtime_Memory_Size remainSize;
    /* Stays fixed after init; HeapStd's free asserts that remainSize does not exceed it. */
    yvo_runtime_Memory_Size startSize;
} yvo_runtime_HeapStd_Object;

typedef struct yvo_runtime_HeapStd_Params {
    SizeT __size;
    const void *__self;
    void *__fxns;
    yvo_runtime_IInstance_Params *instance;
    /* NO_BUDGET skips the charge to the global budget; the instance then starts with 0xFFFFFFFF
       bytes to spend. */
    yvo_runtime_Memory_Size size;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_HeapStd_Params;

typedef struct yvo_runtime_HeapStd_Module_State {
    /* What is left of the global budget. Init takes an instance's size from it unless that size is
       NO_BUDGET. */
    yvo_runtime_Memory_Size remainRTSSize;
} yvo_runtime_HeapStd_Module_State;

extern yvo_runtime_HeapStd_Module_State yvo_runtime_HeapStd_Module__state__V;
YVO_DECLARE_MODULE_DIAGS(yvo_runtime_HeapStd);
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_zeroSize__C;
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_align__C;
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_invalidTotalFreeSize__C;
extern YVO_CONFIG_CONST yvo_runtime_Error_Id yvo_runtime_HeapStd_E_noRTSMemory__C;

/* Returns 0 on success. When the global budget is too small it raises an error, sets both sizes to
   0 and returns 1, so later allocations from that instance fail. */
extern Int yvo_runtime_HeapStd_Instance_init__E(yvo_runtime_HeapStd_Object *obj,
                                                const yvo_runtime_HeapStd_Params *prms,
                                                yvo_runtime_Error_Block *eb);
extern Ptr yvo_runtime_HeapStd_alloc__E(yvo_runtime_HeapStd_Object *obj, SizeT size, SizeT align,
                                        yvo_runtime_Error_Block *eb);
extern void yvo_runtime_HeapStd_free__E(yvo_runtime_HeapStd_Object *obj, Ptr block, SizeT size);
extern Bool yvo_runtime_HeapStd_isBlocking__E(yvo_runtime_HeapStd_Object *obj);
extern void yvo_runtime_HeapStd_getStats__E(yvo_runtime_HeapStd_Object *obj, yvo_runtime_Memory_Stats *stats);

/* HeapMin: a grow-only heap in one configured buffer. */
typedef struct yvo_runtime_HeapMin_Object {
    const yvo_runtime_IHeap_Fxns__ *__fxns;
    /* The next free byte; each successful allocation moves it past the padding and the block. */
    Char *buf;
    yvo_runtime_Memory_Size remainSize;
    yvo_runtime_Memory_Size startSize;
} yvo_runtime_HeapMin_Object;

typedef struct yvo_runtime_HeapMin_Params {
    SizeT __size;
    const void *__self;
    void *__fxns;
    yvo_runtime_IInstance_Params *instance;
    /* Kept by pointer, so the memory must outlive the heap. */
    Ptr buf;
    yvo_runtime_Memory_Size size;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_HeapMin_Params;

YVO_DECLARE_MODULE_DIAGS(yvo_runtime_HeapMin);
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_HeapMin_A_zeroSize__C;
extern YVO_CONFIG_CONST yvo_runtime_Error_Id yvo_runtime_HeapMin_E_freeError__C;
/* When TRUE, calling free raises an error; otherwise free does nothing. */
extern YVO_CONFIG_CONST Bool yvo_runtime_HeapMin_freeError__C;

extern void yvo_runtime_HeapMin_Instance_init__E(yvo_runtime_HeapMin_Object *obj,
                                                 const yvo_runtime_HeapMin_Params *prms);
extern Ptr yvo_runtime_HeapMin_alloc__E(yvo_runtime_HeapMin_Object *obj, SizeT size, SizeT align,
                                        yvo_runtime_Error_Block *eb);
extern void yvo_runtime_HeapMin_free__E(yvo_runtime_HeapMin_Object *obj, Ptr block, SizeT size);
extern Bool yvo_runtime_HeapMin_isBlocking__E(yvo_runtime_HeapMin_Object *obj);
extern void yvo_runtime_HeapMin_getStats__E(yvo_runtime_HeapMin_Object *obj, yvo_runtime_Memory_Stats *stats);

#endif

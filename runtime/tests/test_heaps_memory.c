/* HeapStd, HeapMin and the Memory front end. */
#include "layer.h"

/* Checks two heaps and the Memory front end by exact numbers: the size that reaches malloc, the
   bytes left, the words kept in front of a block and the errors raised. HeapStd objects take their
   budget from one module-wide counter, remainRTSSize, so a test sets that counter before it makes
   heaps. The malloc hook records the last size asked for and can be told to fail; setting the
   record to 0 first shows whether a call reached malloc at all. Errors raised without an error
   block are read from the tl_policy variables, which need a tl_errorReset beforehand. The macro
   turns a concrete heap into the handle type that Memory takes. */
#define HANDLE(h) ((yvo_runtime_IHeap_Handle)(h))

/* The size fields start as 0x5555, so a 0 seen after a failed init was written by init. The object
   is returned by value, which works only as long as init keeps no pointer to it. */
static yvo_runtime_HeapStd_Object newHeapStd(SizeT budget, Int *status, yvo_runtime_Error_Block *eb)
{
    yvo_runtime_HeapStd_Object obj = {&yvo_runtime_HeapStd_Module__FXNS__C, 0x5555, 0x5555};
    yvo_runtime_HeapStd_Params prms;
    memset(&prms, 0, sizeof prms);
    prms.size = budget;
    *status = yvo_runtime_HeapStd_Instance_init__E(&obj, &prms, eb);
    return obj;
}

/* A depth of 0 means that each enter was matched by a leave, also on the paths that fail early. */
static void checkGateClean(void)
{
    CHECK_EQ(tl_gateDepth, 0);
    CHECK_EQ(tl_gateFaults, 0);
}

/* Expects exactly one raise since the last tl_errorReset, so callers must reset before the step
   under test. The line tells one assertion of a module from another. */
static void checkAssert(Int line, yvo_runtime_Types_ModuleId mod)
{
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_ASSERT);
    CHECK_EQ(tl_policyError.mod, mod);
    CHECK_EQ(tl_policyError.line, line);
    CHECK_STR((const char *)tl_policyError.arg1, ": ");
}

static void testHeapStdInit(void)
{
    yvo_runtime_Error_Block eb;
    Int status;
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 5000;

    tl_errorInit(&eb);
    yvo_runtime_HeapStd_Object h = newHeapStd(1000, &status, &eb);
    CHECK_EQ(status, 0);
    CHECK_EQ(eb.raised, 0);
    CHECK_EQ(h.remainSize, 1000);
    CHECK_EQ(h.startSize, 1000);
    CHECK_EQ(yvo_runtime_HeapStd_Module__state__V.remainRTSSize, 4000);

    /* A budget of 0xFFFFFFFF is not charged to the module: only 4000 bytes are left, yet init
       succeeds and the counter stays at 4000. */
    h = newHeapStd(0xFFFFFFFF, &status, &eb);
    CHECK_EQ(status, 0);
    CHECK_EQ(h.startSize, 0xFFFFFFFF);
    CHECK_EQ(yvo_runtime_HeapStd_Module__state__V.remainRTSSize, 4000);

    /* A budget beyond what is left fails, and says so. */
    h = newHeapStd(4001, &status, &eb);
    CHECK(status != 0);
    CHECK_EQ(eb.raised, 1);
    CHECK_EQ(eb.id, TL_E_NORTS);
    CHECK_EQ(eb.mod, TL_MID_HEAPSTD);
    CHECK_EQ(eb.line, 42);
    CHECK(eb.file == NULL);
    CHECK_EQ(eb.arg1, 0);
    CHECK_EQ(eb.arg2, 0);
    CHECK_EQ(yvo_runtime_HeapStd_Module__state__V.remainRTSSize, 4000);
    /* The failed heap is left with no bytes, so an allocation from it returns NULL before malloc
       is asked. */
    CHECK_EQ(h.remainSize, 0);
    tl_lastMallocSize = 0;
    CHECK(yvo_runtime_HeapStd_alloc__E(&h, 8, 0, NULL) == NULL);
    CHECK_EQ(tl_lastMallocSize, 0);

    /* Exactly what is left is still granted, while 4001 was refused just above. */
    h = newHeapStd(4000, &status, &eb);
    CHECK_EQ(status, 0);
    CHECK_EQ(yvo_runtime_HeapStd_Module__state__V.remainRTSSize, 0);

    /* A zero budget fails the assertion. */
    tl_errorReset();
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 100;
    newHeapStd(0, &status, NULL);
    checkAssert(38, TL_MID_HEAPSTD);
    CHECK_STR((const char *)tl_policyError.arg2, "assertion one failed");
    tl_errorReset();
}

static void testHeapStdAlloc(void)
{
    Int status;
    /* The test before set this counter to 100, too little for the budget of 1000. */
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 0x100000;
    yvo_runtime_HeapStd_Object h = newHeapStd(1000, &status, NULL);

    /* maxAlign 8: 10 bytes cost 18, the block 8 bytes into realBuf. */
    yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign = 8;
    /* The -1 marks that malloc has not run. Finding 0 afterwards shows that it ran, and with the
       system gate not held. */
    tl_mallocDepthAtCall = -1;
    Char *b = yvo_runtime_HeapStd_alloc__E(&h, 10, 0, NULL);
    CHECK(b != NULL);
    CHECK_EQ(tl_lastMallocSize, 18);
    CHECK_EQ(tl_mallocDepthAtCall, 0);
    CHECK_EQ((UArg)b % 8, 0);
    /* Two words sit in front of the block: the one just before it holds the distance back to
       realBuf, here 8, and the first word of realBuf holds the whole cost, 18. */
    CHECK_EQ(((UArg *)b)[-1], 8);
    CHECK_EQ(*(UArg *)(b - 8), 18);
    CHECK_EQ(h.remainSize, 1000 - 18);
    yvo_runtime_Memory_Stats st;
    yvo_runtime_HeapStd_getStats__E(&h, &st);
    CHECK_EQ(st.totalSize, 1000);
    CHECK_EQ(st.totalFreeSize, 982);
    CHECK_EQ(st.largestFreeSize, 0);
    /* The heap gets back the 18 bytes it charged, not the 10 passed in. The free with size 0
       further down shows again that the stored total counts. */
    yvo_runtime_HeapStd_free__E(&h, b, 10);
    CHECK_EQ(h.remainSize, 1000);
    checkGateClean();

    /* maxAlign 4 with alignment 4: 4 extra bytes. */
    yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign = 4;
    b = yvo_runtime_HeapStd_alloc__E(&h, 10, 4, NULL);
    CHECK_EQ(tl_lastMallocSize, 18);
    CHECK_EQ((UArg)b % 4, 0);
    /* The distance may not fall below 8, or the two words in front of the block would not fit. */
    CHECK(((UArg *)b)[-1] >= 8);
    yvo_runtime_HeapStd_free__E(&h, b, 10);
    yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign = 8;

    /* Alignment 64: the distance before the block leads back to realBuf. */
    b = yvo_runtime_HeapStd_alloc__E(&h, 100, 64, NULL);
    CHECK(b != NULL);
    CHECK_EQ((UArg)b % 64, 0);
    CHECK_EQ(tl_lastMallocSize, 164);
    UArg dist = ((UArg *)b)[-1];
    /* At least 8 leaves room for the two words; at most 64 keeps the block inside the buffer, as
       64 + 100 = 164. */
    CHECK(dist >= 8 && dist <= 64);
    CHECK_EQ(*(UArg *)(b - dist), 164);
    CHECK_EQ(h.remainSize, 1000 - 164);
    /* Filling all 100 bytes must leave the words in front intact, since the free that follows
       depends on them. */
    memset(b, 0x5A, 100);
    yvo_runtime_HeapStd_free__E(&h, b, 0);
    CHECK_EQ(h.remainSize, 1000);
    checkGateClean();

    /* Beyond the budget: NULL, no error, no malloc. */
    tl_errorReset();
    tl_lastMallocSize = 0;
    /* With its 8 extra bytes the request costs 1008, more than the budget of 1000. */
    CHECK(yvo_runtime_HeapStd_alloc__E(&h, 1000, 0, NULL) == NULL);
    CHECK_EQ(tl_lastMallocSize, 0);
    CHECK_EQ(h.remainSize, 1000);
    CHECK_EQ(tl_policyRaises, 0);

    /* malloc failing: the budget is given back. */
    tl_mallocFail = 1;
    CHECK(yvo_runtime_HeapStd_alloc__E(&h, 100, 0, NULL) == NULL);
    tl_mallocFail = 0;
    /* malloc was asked for 100 + 8 bytes, so the request had passed the budget check; the full
       1000 afterwards shows the charge was undone. */
    CHECK_EQ(tl_lastMallocSize, 108);
    CHECK_EQ(h.remainSize, 1000);
    checkGateClean();

    /* Sizes whose header and alignment bytes would wrap fail cleanly. */
    yvo_runtime_HeapStd_Object big = newHeapStd(0xFFFFFFFF, &status, NULL);
    /* Each size is paired with the alignment at the same index. In 32 bits 0xFFFFFFF8 + 8 wraps to
       0 and 0xFFFFFFC1 + 64 wraps to 1, tiny costs that would pass the budget check if the wrap
       went unnoticed. */
    static const SizeT huge[] = {0xFFFFFFFF, 0xFFFFFFF8, 0x80000000, 0xFFFFFFC1};
    static const SizeT hugeAlign[] = {0, 0, 0x80000000, 64};
    for (size_t i = 0; i < 4; i++) {
        tl_lastMallocSize = 0;
        CHECK(yvo_runtime_HeapStd_alloc__E(&big, huge[i], hugeAlign[i], NULL) == NULL);
        CHECK_EQ(tl_lastMallocSize, 0);
        CHECK_EQ(big.remainSize, 0xFFFFFFFF);
    }
    /* The largest size that does not wrap reaches malloc, which fails. */
    tl_lastMallocSize = 0;
    /* 0xFFFFFFF7 + 8 is 0xFFFFFFFF, which just fits both the type and the budget. */
    CHECK(yvo_runtime_HeapStd_alloc__E(&big, 0xFFFFFFF7, 0, NULL) == NULL);
    CHECK_EQ(tl_lastMallocSize, 0xFFFFFFFF);
    CHECK_EQ(big.remainSize, 0xFFFFFFFF);
    checkGateClean();

    CHECK(yvo_runtime_HeapStd_isBlocking__E(&h) == TRUE);
}

static void testHeapStdAssertions(void)
{
    Int status;
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 0x1000;
    yvo_runtime_HeapStd_Object h = newHeapStd(1000, &status, NULL);

    tl_errorReset();
    /* While malloc fails, the calls below leave no block behind that would have to be freed. */
    tl_mallocFail = 1;
    yvo_runtime_HeapStd_alloc__E(&h, 0, 0, NULL);
    checkAssert(70, TL_MID_HEAPSTD);
    tl_errorReset();
    yvo_runtime_HeapStd_alloc__E(&h, 8, 12, NULL);
    checkAssert(73, TL_MID_HEAPSTD);
    tl_errorReset();
    /* 16 is a power of two, so unlike 12 it passes the alignment assertion. The failed malloc
       raises nothing either. */
    yvo_runtime_HeapStd_alloc__E(&h, 8, 16, NULL);
    CHECK_EQ(tl_policyRaises, 0);
    tl_mallocFail = 0;

    /* Giving back more than was taken. */
    Char *b = yvo_runtime_HeapStd_alloc__E(&h, 8, 0, NULL);
    /* The counter is set to full by hand while a block costing 8 + 8 bytes is still out. Freeing
       it would lift remainSize to 1016, above startSize, which the assertion catches. */
    h.remainSize = h.startSize;
    yvo_runtime_HeapStd_free__E(&h, b, 8);
    checkAssert(165, TL_MID_HEAPSTD);

    /* With the assertion category off nothing is raised. */
    tl_errorReset();
    tl_heapStdMask = 0;
    yvo_runtime_HeapStd_alloc__E(&h, 0, 0, NULL);
    CHECK_EQ(tl_policyRaises, 0);
    /* An alignment that is not a power of two fails like an oversized request,
     * asking nothing of malloc or the budget, also with the assertion off. */
    yvo_runtime_HeapStd_Object fresh = newHeapStd(500, &status, NULL);
    /* Each value has two bits set, such as 12 = 8 + 4, and so is no power of two. */
    static const SizeT badAlign[] = {3, 12, 24, 0x30000000};
    for (size_t i = 0; i < sizeof badAlign / sizeof badAlign[0]; i++) {
        tl_lastMallocSize = 0;
        CHECK(yvo_runtime_HeapStd_alloc__E(&fresh, 8, badAlign[i], NULL) == NULL);
        CHECK_EQ(tl_lastMallocSize, 0);
        CHECK_EQ(fresh.remainSize, 500);
    }
    CHECK_EQ(tl_policyRaises, 0);
    /* Freeing NULL gives nothing back and touches nothing. */
    yvo_runtime_HeapStd_free__E(&fresh, NULL, 8);
    CHECK_EQ(fresh.remainSize, 500);
    CHECK_EQ(tl_policyRaises, 0);
    /* The mask is shared by all HeapStd objects, so it is turned back on for whatever runs next. */
    tl_heapStdMask = yvo_runtime_Diags_ASSERT;
    checkGateClean();
    tl_errorReset();
}

static void testHeapMin(void)
{
    static unsigned long long store[16];
    Char *buf = (Char *)store + 4; /* ends in 0x4 */
    yvo_runtime_HeapMin_Object h = {&yvo_runtime_HeapMin_Module__FXNS__C, NULL, 0, 0};
    yvo_runtime_HeapMin_Params prms;
    memset(&prms, 0, sizeof prms);
    prms.buf = buf;
    prms.size = 100;
    yvo_runtime_HeapMin_Instance_init__E(&h, &prms);
    CHECK(h.buf == buf);
    CHECK_EQ(h.remainSize, 100);
    CHECK_EQ(h.startSize, 100);

    /* The buffer starts 4 bytes past an 8-byte boundary, so this one byte costs 4 bytes of padding
       plus itself: 100 - 5 = 95. */
    Char *b = yvo_runtime_HeapMin_alloc__E(&h, 1, 8, NULL);
    CHECK(b == buf + 4);
    yvo_runtime_Memory_Stats st;
    yvo_runtime_HeapMin_getStats__E(&h, &st);
    CHECK_EQ(st.totalSize, 100);
    CHECK_EQ(st.totalFreeSize, 95);
    CHECK_EQ(st.largestFreeSize, 95);

    b = yvo_runtime_HeapMin_alloc__E(&h, 3, 1, NULL);
    /* Alignment 1 needs no padding, so the block follows directly at offset 5 and leaves 92. */
    CHECK(b == buf + 5);
    CHECK_EQ(h.remainSize, 92);

    /* Too big, and so big that offset plus size would wrap. */
    CHECK(yvo_runtime_HeapMin_alloc__E(&h, 93, 1, NULL) == NULL);
    /* The size is 0xFFFFFFFD and the next 8-byte boundary is 4 bytes away. Their 32-bit sum wraps
       to 1, which would seem to fit into 92, so the test for room must not rely on the plain sum. */
    CHECK(yvo_runtime_HeapMin_alloc__E(&h, 0xFFFFFFFF - 4 + 2, 8, NULL) == NULL);
    CHECK(yvo_runtime_HeapMin_alloc__E(&h, 0xFFFFFFFF, 1, NULL) == NULL);
    CHECK_EQ(h.remainSize, 92);
    /* A refused request must move neither the counter nor the buffer pointer. */
    CHECK(h.buf == buf + 8);

    /* Exactly what is left. */
    b = yvo_runtime_HeapMin_alloc__E(&h, 92, 4, NULL);
    CHECK(b == buf + 8);
    CHECK_EQ(h.remainSize, 0);
    CHECK(yvo_runtime_HeapMin_alloc__E(&h, 1, 1, NULL) == NULL);
    checkGateClean();

    tl_errorReset();
    yvo_runtime_HeapMin_free__E(&h, b, 92);
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_FREE);
    CHECK_EQ(tl_policyError.mod, TL_MID_HEAPMIN);
    CHECK_EQ(tl_policyError.line, 85);
    tl_errorReset();
    /* The switch decides whether a free on this heap is an error or is silently ignored. It is
       global, hence set back to TRUE after the check. */
    yvo_runtime_HeapMin_freeError__C = FALSE;
    yvo_runtime_HeapMin_free__E(&h, b, 92);
    CHECK_EQ(tl_policyRaises, 0);
    yvo_runtime_HeapMin_freeError__C = TRUE;
    CHECK(yvo_runtime_HeapMin_isBlocking__E(&h) == FALSE);

    prms.size = 0;
    yvo_runtime_HeapMin_Instance_init__E(&h, &prms);
    checkAssert(33, TL_MID_HEAPMIN);
    tl_errorReset();
}

/* A heap that raises its own error when it fails. */
static Ptr ownErrorAlloc(void *heap, SizeT size, SizeT align, yvo_runtime_Error_Block *eb)
{
    (void)align;
    /* Raises its own error id before returning NULL, so the tests can tell whether Memory keeps
       that error or puts its own in its place. */
    yvo_runtime_Error_raiseX__E(eb, 0x4242, NULL, 1, TL_E_HEAPOWN, (IArg)heap, (IArg)size);
    return NULL;
}
/* Only the alloc entry is filled, so this heap may be used for allocation and nothing else. */
static const yvo_runtime_IHeap_Fxns__ ownErrorFxns = {NULL, NULL, ownErrorAlloc, NULL, NULL, NULL, {0, 0, 0, 0}};
static yvo_runtime_IHeap_Object ownErrorHeap = {&ownErrorFxns};

static void testMemory(void)
{
    yvo_runtime_Error_Block eb;
    yvo_runtime_Memory_Module__state__V.maxDefaultTypeAlign = 8;
    CHECK_EQ(yvo_runtime_Memory_getMaxDefaultTypeAlign__E(), 8);

    /* The default heap, with the default alignment. */
    yvo_runtime_Memory_Stats st;
    tl_lastMallocSize = 0;
    /* A NULL heap selects the default heap and alignment 0 the default alignment of 8, so 16 bytes
       cost 24. */
    Char *b = yvo_runtime_Memory_alloc__E(NULL, 16, 0, NULL);
    CHECK(b != NULL);
    CHECK_EQ(tl_lastMallocSize, 24);
    CHECK_EQ((UArg)b % 8, 0);
    yvo_runtime_Memory_getStats__E(NULL, &st);
    CHECK_EQ(st.totalFreeSize, 0xFFFFFFFF - 24);
    yvo_runtime_Memory_free__E(NULL, b, 16);
    yvo_runtime_Memory_getStats__E(NULL, &st);
    CHECK_EQ(st.totalFreeSize, 0xFFFFFFFF);

    /* A failing heap: the memory error, with the heap as the caller gave it. */
    Int status;
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 0x1000;
    yvo_runtime_HeapStd_Object small = newHeapStd(32, &status, NULL);
    tl_errorInit(&eb);
    CHECK(yvo_runtime_Memory_alloc__E(HANDLE(&small), 100, 0, &eb) == NULL);
    CHECK_EQ(eb.raised, 1);
    CHECK_EQ(eb.id, TL_E_MEMORY);
    CHECK_EQ(eb.mod, TL_MID_MEMORY);
    CHECK_EQ(eb.line, 52);
    CHECK(eb.file == NULL);
    /* The error carries the handle as it was passed in. For the default heap that means 0, as
       checked below, not the address of the heap that was used. */
    CHECK_EQ(eb.arg1, (IArg)&small);
    CHECK_EQ(eb.arg2, 100);

    tl_errorReset();
    tl_mallocFail = 1;
    CHECK(yvo_runtime_Memory_alloc__E(NULL, 100, 0, NULL) == NULL);
    tl_mallocFail = 0;
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_MEMORY);
    CHECK_EQ(tl_policyError.arg1, 0);

    /* A heap that raised its own error keeps it... */
    tl_errorInit(&eb);
    CHECK(yvo_runtime_Memory_alloc__E(&ownErrorHeap, 8, 0, &eb) == NULL);
    CHECK_EQ(eb.id, TL_E_HEAPOWN);
    /* ... unless the block held an error already before the call. */
    CHECK(yvo_runtime_Memory_alloc__E(&ownErrorHeap, 8, 0, &eb) == NULL);
    CHECK_EQ(eb.id, TL_E_MEMORY);
    CHECK_EQ(eb.arg1, (IArg)&ownErrorHeap);

    /* calloc and valloc fill the block; HeapMin gets the default alignment. */
    static unsigned long long store[8];
    memset(store, 0xAA, sizeof store);
    yvo_runtime_HeapMin_Object hm = {&yvo_runtime_HeapMin_Module__FXNS__C, NULL, 0, 0};
    yvo_runtime_HeapMin_Params prms;
    memset(&prms, 0, sizeof prms);
    /* The buffer starts one byte past an 8-byte boundary and ends with store, as 1 + 63 = 64.
       Default alignment thus puts the first block at offset 8. */
    prms.buf = (Char *)store + 1;
    prms.size = 63;
    yvo_runtime_HeapMin_Instance_init__E(&hm, &prms);
    Char *z = yvo_runtime_Memory_calloc__E(HANDLE(&hm), 20, 0, NULL);
    CHECK(z == (Char *)store + 8);
    int zeros = 0;
    for (int i = 0; i < 20; i++) {
        zeros += z[i] == 0;
    }
    CHECK_EQ(zeros, 20);
    /* The byte after the block still has the old fill, so the clearing stopped at 20 bytes. */
    CHECK_EQ((unsigned char)z[20], 0xAA);
    Char *v = yvo_runtime_Memory_valloc__E(HANDLE(&hm), 5, 1, 'x', NULL);
    /* 8 + 20 = 28: with alignment 1 the block follows the first one without a gap. */
    CHECK(v == (Char *)store + 28);
    CHECK(memcmp(v, "xxxxx", 5) == 0);
    CHECK_EQ((unsigned char)v[5], 0xAA);
    tl_errorReset();
    /* Only 64 - 33 = 31 bytes are left. The NULL from the heap must be returned without any
       attempt to fill it. */
    CHECK(yvo_runtime_Memory_valloc__E(HANDLE(&hm), 100, 1, 'x', NULL) == NULL);
    CHECK_EQ(tl_policyError.id, TL_E_MEMORY);

    /* Quality 1 gives the same answers as isBlocking: TRUE for HeapStd, which is also the default
       heap, and FALSE for HeapMin. Qualities 0 and 2 are answered FALSE. */
    CHECK(yvo_runtime_Memory_query__E(NULL, 1) == TRUE);
    CHECK(yvo_runtime_Memory_query__E(HANDLE(&small), 1) == TRUE);
    CHECK(yvo_runtime_Memory_query__E(HANDLE(&hm), 1) == FALSE);
    CHECK(yvo_runtime_Memory_query__E(NULL, 2) == FALSE);
    CHECK(yvo_runtime_Memory_query__E(HANDLE(&small), 0) == FALSE);
    checkGateClean();
    tl_errorReset();
}

int main(void)
{
    testHeapStdInit();
    testHeapStdAlloc();
    testHeapStdAssertions();
    testHeapMin();
    testMemory();
    return tl_finish("heaps_memory");
}

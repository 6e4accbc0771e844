/* The outside parts of the runtime for the tests. */
#include <stdarg.h>
#include <stdlib.h>

#include "layer.h"

/* ---- check harness ---- */
int tl_failures;

/* A failed check is counted and printed, and the test runs on, so one run can report several
   failures. */
void tl_fail(const char *file, int line, const char *what)
{
    tl_failures++;
    printf("%s:%d: check failed: %s\n", file, line, what);
}

/* Turns the failure count into the exit status that main returns: 0 when no check failed, else 1. */
int tl_finish(const char *name)
{
    if (tl_failures != 0) {
        printf("%s: %d check(s) failed\n", name, tl_failures);
        return 1;
    }
    printf("%s: all checks passed\n", name);
    return 0;
}

/* ---- trace ---- */
static char traceBuf[4096];

void tl_trace(const char *fmt, ...)
{
    /* The end of the text is found anew on each call, so the reset functions need to write no more
       than a terminator at index 0. */
    size_t used = strlen(traceBuf);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(traceBuf + used, sizeof traceBuf - used, fmt, ap);
    va_end(ap);
    used = strlen(traceBuf);
    /* vsnprintf cuts the item to the space left, so the text stays terminated. The separator needs
       two bytes: with 4094 characters in the buffer it still fits, with 4095 it is left out. */
    if (used + 1 < sizeof traceBuf) {
        traceBuf[used] = ';';
        traceBuf[used + 1] = '\0';
    }
}

const char *tl_traceText(void)
{
    return traceBuf;
}

void tl_traceReset(void)
{
    traceBuf[0] = '\0';
}

/* ---- system output ---- */
static char outBuf[4096];

/* Appends without a separator, unlike tl_trace, so text printed in pieces by printf, aprintf and
   putch reads as one run. The caller owns ap and must end it. */
static void outAppend(const char *fmt, va_list ap)
{
    size_t used = strlen(outBuf);
    vsnprintf(outBuf + used, sizeof outBuf - used, fmt, ap);
}

const char *tl_outText(void)
{
    return outBuf;
}

void tl_outReset(void)
{
    outBuf[0] = '\0';
}

Int yvo_runtime_System_printf__E(CString fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    outAppend(fmt, ap);
    va_end(ap);
    /* The result is a plain 0, not the number of characters written. */
    return 0;
}

Int yvo_runtime_System_aprintf__E(CString fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    outAppend(fmt, ap);
    va_end(ap);
    return 0;
}

void yvo_runtime_System_putch__E(Char ch)
{
    size_t used = strlen(outBuf);
    /* One byte is kept for the terminator; a character that finds the buffer full is dropped. */
    if (used + 1 < sizeof outBuf) {
        outBuf[used] = ch;
        outBuf[used + 1] = '\0';
    }
}

/* Leaves a mark in the trace and returns, so the code that called abort goes on running in the
   tests. */
void yvo_runtime_System_abort__E(CString str)
{
    tl_trace("abort:%s", str);
}

/* ---- Error ---- */
yvo_runtime_Error_Block tl_policyError;
int tl_policyRaises;

void tl_errorInit(yvo_runtime_Error_Block *eb)
{
    memset(eb, 0, sizeof *eb);
}

void tl_errorReset(void)
{
    tl_errorInit(&tl_policyError);
    tl_policyRaises = 0;
}

/* A NULL block gives FALSE even if an error has been raised without a block; such errors show in
   tl_policyRaises. */
Bool yvo_runtime_Error_check__E(yvo_runtime_Error_Block *eb)
{
    return eb != NULL && eb->raised ? TRUE : FALSE;
}

void yvo_runtime_Error_raiseX__E(yvo_runtime_Error_Block *eb, yvo_runtime_Types_ModuleId mod, CString file, Int line,
                                 yvo_runtime_Error_Id id, IArg arg1, IArg arg2)
{
    /* Without a block the error goes to tl_policyError and is counted; with one it is stored there
       and the count stays as it was. Either way a later raise overwrites the earlier one, so the
       block holds the last error. */
    yvo_runtime_Error_Block *to = eb != NULL ? eb : &tl_policyError;
    if (eb == NULL) {
        tl_policyRaises++;
    }
    to->raised = 1;
    to->mod = mod;
    to->file = file;
    to->line = line;
    to->id = id;
    to->arg1 = arg1;
    to->arg2 = arg2;
}

/* ---- Text ---- */
static const struct {
    Bits16 id;
    const char *name;
} modNames[] = {
    {TL_MID_RTA, "yvo.runtime.Rta"},
    {TL_MID_HEAPSTD, "yvo.runtime.HeapStd"},
    {TL_MID_HEAPMIN, "yvo.runtime.HeapMin"},
    {TL_MID_CORE, "yvo.runtime.Core"},
    {TL_MID_GATEPROCESS, "yvo.runtime.knl.GateProcess"},
    {TL_MID_MEMORY, "yvo.runtime.Memory"},
    {TL_MID_CFG_HEAPSTD, "HeapStd"},
    {TL_MID_CFG_HEAPMIN, "HeapMin"},
    {TL_MID_CFG_HEAP, "Heap"},
    {TL_MID_CFG_OTHER, "Other"},
};

/* Linear search of modNames. An unknown id gives NULL, which putMod replaces with a numbered text
   and matchRope treats as no match. */
const char *tl_modName(Bits16 mid)
{
    for (size_t i = 0; i < sizeof modNames / sizeof modNames[0]; i++) {
        if (modNames[i].id == mid) {
            return modNames[i].name;
        }
    }
    return NULL;
}

/* The text goes to the system output buffer through printf; bufp and len are ignored. An id that
   is not in the table, say 5, prints as "{module#5}". */
Int yvo_runtime_Text_putMod__E(yvo_runtime_Types_ModuleId mid, Char **bufp, Int len)
{
    (void)bufp;
    (void)len;
    const char *name = tl_modName(mid);
    if (name != NULL) {
        yvo_runtime_System_printf__E("%s", name);
    } else {
        yvo_runtime_System_printf__E("{module#%d}", (int)mid);
    }
    return 0;
}

/* Rope texts: messages of events and assertions. */
String yvo_runtime_Text_ropeText__E(Bits16 rope)
{
    switch (rope) {
    case 1: return "assertion one failed";
    case 2: return "sum %d+%d";
    case 3: return "cmd %d: 0x%x 0x%x";
    case 4: return "mask at 0x%x set to 0x%x";
    case 5: return "%d %d %d %d %d %d %d %d";
    default: return "";
    }
}

/* The rope is taken as a module id, and its name is matched against the pattern. The result is 0
   for a match and -1 for a mismatch or an unknown id; in the latter case *lenp is left as it was. */
Int yvo_runtime_Text_matchRope__E(Bits16 rope, CString pattern, Bits16 *lenp)
{
    const char *name = tl_modName(rope);
    if (name == NULL) {
        return -1;
    }
    /* The length must be read before *lenp is cleared, or the match would run with length 0. */
    Bits16 len = *lenp;
    *lenp = 0; /* the caller must not rely on the length afterwards */
    return yvo_runtime_Registry_matchPattern__I(pattern, len, name) ? 0 : -1;
}

String yvo_runtime_Text_cordText__E(yvo_runtime_Text_CordAddr cord)
{
    /* The cord address is itself the pointer to the text, so no table is searched. */
    return (String)cord;
}

/* ---- time stamps ---- */
yvo_runtime_Types_Timestamp64 tl_stamp = {0, 0x1A};
yvo_runtime_Types_FreqHz tl_freq = {0x12, 0x34567890};

void yvo_runtime_LoggerSys_TimestampProxy_get64__E(yvo_runtime_Types_Timestamp64 *result)
{
    *result = tl_stamp;
}

void yvo_runtime_Timestamp_getFreq__E(yvo_runtime_Types_FreqHz *freq)
{
    *freq = tl_freq;
}

/* ---- system gate proxy ---- */
int tl_gateDepth;
int tl_gateEnters;
int tl_gateFaults;
/* The gate has no state in this object; its address serves to check that callers pass the
   configured gate. */
static int gateObject;
Ptr yvo_runtime_System_Module__gateObj__C = &gateObject;

IArg yvo_runtime_System_Module_GateProxy_enter__E(Ptr gate)
{
    if (gate != &gateObject) {
        tl_gateFaults++;
    }
    tl_gateEnters++;
    /* The key encodes the depth before entry: the first enter returns 100 and raises the depth to
       1, a nested one returns 101 and raises it to 2. */
    return 100 + tl_gateDepth++;
}

void yvo_runtime_System_Module_GateProxy_leave__E(Ptr gate, IArg key)
{
    /* Leaves must come in reverse order of the enters. At depth 2 the expected key is 100 + 2 - 1
       = 101; leaving with 100 first counts as a fault. Faults are counted here and do not stop the
       test, so tests compare tl_gateFaults with 0. */
    if (gate != &gateObject || tl_gateDepth == 0 || key != 100 + tl_gateDepth - 1) {
        tl_gateFaults++;
    }
    tl_gateDepth--;
}

/* ---- malloc, wrapped ---- */
SizeT tl_lastMallocSize;
int tl_mallocDepthAtCall;
int tl_mallocFail;
void *__real_malloc(size_t size);
void *__wrap_malloc(size_t size);

/* The linker's wrap option sends calls of malloc here and binds __real_malloc to the C library's
   function. Calling plain malloc in this body would recurse. */
void *__wrap_malloc(size_t size)
{
    /* Size and gate depth are recorded before the forced failure, so a test can inspect a failed
       request as well. */
    tl_lastMallocSize = size;
    tl_mallocDepthAtCall = tl_gateDepth;
    if (tl_mallocFail) {
        return NULL;
    }
    return __real_malloc(size);
}

/* ---- fflush, wrapped ---- */
FILE _ftable[3];
FILE *tl_lastFlushed;
int tl_flushes;
int __real_fflush(FILE *stream);
int __wrap_fflush(FILE *stream);

int __wrap_fflush(FILE *stream)
{
    tl_lastFlushed = stream;
    tl_flushes++;
    /* An entry of _ftable is not an open stream of this C library, so the second one is replaced
       by stdout before the real call. tl_lastFlushed keeps the pointer as the caller gave it. */
    return __real_fflush(stream == &_ftable[1] ? stdout : stream);
}

/* ---- heap proxy: dispatch through the heap's table ---- */
Ptr yvo_runtime_Memory_HeapProxy_alloc__E(yvo_runtime_IHeap_Handle heap, SizeT size, SizeT align,
                                          yvo_runtime_Error_Block *eb)
{
    /* The handle must point to a heap whose __fxns is set, as both are followed without a test.
       This is how one proxy serves HeapStd and HeapMin objects alike. */
    return heap->__fxns->alloc(heap, size, align, eb);
}

void yvo_runtime_Memory_HeapProxy_free__E(yvo_runtime_IHeap_Handle heap, Ptr block, SizeT size)
{
    heap->__fxns->free(heap, block, size);
}

Bool yvo_runtime_Memory_HeapProxy_isBlocking__E(yvo_runtime_IHeap_Handle heap)
{
    return heap->__fxns->isBlocking(heap);
}

void yvo_runtime_Memory_HeapProxy_getStats__E(yvo_runtime_IHeap_Handle heap, yvo_runtime_Memory_Stats *stats)
{
    heap->__fxns->getStats(heap, stats);
}

/* ---- boot-time copy table: records of (source, destination, length), ended by length 0 ---- */
void copy_in(void *table);
void copy_in(void *table)
{
    /* The call is traced before the NULL test, so a start-up that passes no table still shows in
       the trace. */
    tl_trace("copy_in:%p", table);
    if (table == NULL) {
        return;
    }
    /* Each record takes three words, and the loop looks at the length word alone to find the end.
       The table {src, dst, 5, 0, 0, 0} copies five bytes and stops at the second record. Source
       and destination must not overlap, because memcpy is used. */
    for (UArg *rec = table; rec[2] != 0; rec += 3) {
        memcpy((void *)rec[1], (const void *)rec[0], rec[2]);
    }
}

/* ---- OS proxies of the knl modules ---- */
int tl_proxyCreateFail;
/* Both semaphore proxies return this from pend, whatever the handle or timeout; a test sets it to
   choose the outcome. */
Int tl_pendStatus = 1;
Int tl_lastProxyKey;
Int tl_lastProxyCount;
Bits32 tl_lastProxySemKey;
int tl_lastProxyMode = -1;
/* One slot per proxy, used for its address as the handle: 0 for gp, 1 for gt, 2 for sp and 3 for
   st. Traces print 1 when the caller passed the matching handle and 0 otherwise. */
static int proxyInstances[4];

/* Prepares a parameter block of psz bytes whose last isz bytes are the instance part. src is
   traced but its contents are not copied. */
static void proxyParamsInit(const char *who, Ptr prms, const void *src, SizeT psz, SizeT isz)
{
    tl_trace("%s.Params_init(src=%p,psz=%u,isz=%u)", who, src, (unsigned)psz, (unsigned)isz);
    /* Clearing comes first, since it would wipe the header fields set below. */
    memset(prms, 0, psz);
    yvo_runtime_Types_PrmsHdr *hdr = prms;
    hdr->size = psz;
    hdr->self = prms;
    /* With psz 24 and isz 8 the instance part starts at byte 16. */
    hdr->instPrms = (Char *)prms + psz - isz;
    ((yvo_runtime_IInstance_Params *)hdr->instPrms)->__size = isz;
}

/* Repeated creates with the same index return the same handle. A forced failure returns NULL
   without raising an error in the caller's block. */
static Ptr proxyCreate(const char *who, int index)
{
    if (tl_proxyCreateFail) {
        tl_trace("%s.create:fail", who);
        return NULL;
    }
    tl_trace("%s.create", who);
    return &proxyInstances[index];
}

static void proxyDelete(const char *who, Ptr *handlep)
{
    /* The old handle is traced before it is cleared, so the trace tells a delete of a live handle
       from one of NULL. */
    tl_trace("%s.delete(%s)", who, *handlep != NULL ? "handle" : "NULL");
    *handlep = NULL;
}

void yvo_runtime_knl_GateProcess_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz)
{
    proxyParamsInit("gp", prms, src, psz, isz);
    ((yvo_runtime_knl_GateProcess_Proxy_Params *)prms)->key = 42;
}

Ptr yvo_runtime_knl_GateProcess_Proxy_create(const yvo_runtime_knl_GateProcess_Proxy_Params *prms,
                                             yvo_runtime_Error_Block *eb)
{
    (void)eb;
    /* Recorded ahead of proxyCreate, so the key is known even when the create is made to fail.
       prms must not be NULL. */
    tl_lastProxyKey = prms->key;
    return proxyCreate("gp", 0);
}

void yvo_runtime_knl_GateProcess_Proxy_delete(Ptr *handlep)
{
    proxyDelete("gp", handlep);
}

IArg yvo_runtime_knl_GateProcess_Proxy_enter__E(Ptr proxy)
{
    tl_trace("gp.enter(%d)", proxy == &proxyInstances[0]);
    /* A fixed key, different from the 22 of the GateThread proxy; the leave functions trace the
       key they get, which shows whether it was handed back unchanged. */
    return 11;
}

void yvo_runtime_knl_GateProcess_Proxy_leave__E(Ptr proxy, IArg key)
{
    tl_trace("gp.leave(%d,%d)", proxy == &proxyInstances[0], (int)key);
}

Int yvo_runtime_knl_GateProcess_Proxy_getReferenceCount__E(Ptr proxy, yvo_runtime_Error_Block *eb)
{
    (void)eb;
    /* A wrong handle gives -1, so a test that expects 3 also checks the handle. */
    return proxy == &proxyInstances[0] ? 3 : -1;
}

Bool yvo_runtime_knl_GateProcess_Proxy_query__E(Int qual)
{
    return qual == 1;
}

Ptr yvo_runtime_knl_GateThread_Proxy_create(const void *prms, yvo_runtime_Error_Block *eb)
{
    (void)eb;
    /* Unlike the other creates, this one accepts NULL parameters; it traces which case it got
       before the create item. */
    tl_trace("gt.prms=%s", prms == NULL ? "NULL" : "set");
    return proxyCreate("gt", 1);
}

void yvo_runtime_knl_GateThread_Proxy_delete(Ptr *handlep)
{
    proxyDelete("gt", handlep);
}

IArg yvo_runtime_knl_GateThread_Proxy_enter__E(Ptr proxy)
{
    tl_trace("gt.enter(%d)", proxy == &proxyInstances[1]);
    return 22;
}

void yvo_runtime_knl_GateThread_Proxy_leave__E(Ptr proxy, IArg key)
{
    tl_trace("gt.leave(%d,%d)", proxy == &proxyInstances[1], (int)key);
}

Bool yvo_runtime_knl_GateThread_Proxy_query__E(Int qual)
{
    return qual == 2;
}

void yvo_runtime_knl_SemProcess_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz)
{
    proxyParamsInit("sp", prms, src, psz, isz);
}

Ptr yvo_runtime_knl_SemProcess_Proxy_create(Int count, Bits32 key, const yvo_runtime_knl_SemProcess_Proxy_Params *prms,
                                            yvo_runtime_Error_Block *eb)
{
    (void)eb;
    tl_lastProxyCount = count;
    tl_lastProxySemKey = key;
    tl_lastProxyMode = prms->mode;
    return proxyCreate("sp", 2);
}

void yvo_runtime_knl_SemProcess_Proxy_delete(Ptr *handlep)
{
    proxyDelete("sp", handlep);
}

Int yvo_runtime_knl_SemProcess_Proxy_pend__E(Ptr proxy, UInt timeout, yvo_runtime_Error_Block *eb)
{
    tl_trace("sp.pend(%d,%u,%s)", proxy == &proxyInstances[2], timeout, eb != NULL ? "eb" : "NULL");
    return tl_pendStatus;
}

Bool yvo_runtime_knl_SemProcess_Proxy_post__E(Ptr proxy, yvo_runtime_Error_Block *eb)
{
    tl_trace("sp.post(%d,%s)", proxy == &proxyInstances[2], eb != NULL ? "eb" : "NULL");
    /* Posting keeps no count, so it has no effect on what pend returns. */
    return TRUE;
}

void yvo_runtime_knl_SemThread_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz)
{
    proxyParamsInit("st", prms, src, psz, isz);
}

Ptr yvo_runtime_knl_SemThread_Proxy_create(Int count, const yvo_runtime_knl_SemThread_Proxy_Params *prms,
                                           yvo_runtime_Error_Block *eb)
{
    (void)eb;
    tl_lastProxyCount = count;
    tl_lastProxyMode = prms->mode;
    return proxyCreate("st", 3);
}

void yvo_runtime_knl_SemThread_Proxy_delete(Ptr *handlep)
{
    proxyDelete("st", handlep);
}

Int yvo_runtime_knl_SemThread_Proxy_pend__E(Ptr proxy, UInt timeout, yvo_runtime_Error_Block *eb)
{
    tl_trace("st.pend(%d,%u,%s)", proxy == &proxyInstances[3], timeout, eb != NULL ? "eb" : "NULL");
    return tl_pendStatus;
}

Bool yvo_runtime_knl_SemThread_Proxy_post__E(Ptr proxy, yvo_runtime_Error_Block *eb)
{
    tl_trace("st.post(%d,%s)", proxy == &proxyInstances[3], eb != NULL ? "eb" : "NULL");
    return TRUE;
}

/* The SemThread module's generated create/delete, as SyncSemThread uses them. */
static yvo_runtime_knl_SemThread_Object semThreadObject;

void yvo_runtime_knl_SemThread_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz)
{
    proxyParamsInit("SemThread", prms, src, psz, isz);
}

/* Hands out one static object, so a second create clears and reuses the first. Success is judged
   by the proxyHandle that Instance_init leaves behind: the object was zeroed beforehand, so a
   handle that was not set reads as NULL. */
yvo_runtime_knl_SemThread_Object *yvo_runtime_knl_SemThread_create(Int count, const yvo_runtime_knl_SemThread_Params *prms,
                                                                  yvo_runtime_Error_Block *eb)
{
    tl_trace("SemThread.create(%d,mode=%d)", (int)count, prms->mode);
    memset(&semThreadObject, 0, sizeof semThreadObject);
    yvo_runtime_knl_SemThread_Instance_init__E(&semThreadObject, count, prms, eb);
    if (semThreadObject.proxyHandle == NULL) {
        return NULL;
    }
    return &semThreadObject;
}

void yvo_runtime_knl_SemThread_delete(yvo_runtime_knl_SemThread_Object **handlep)
{
    tl_trace("SemThread.delete");
    /* Finalising must come before the handle is cleared, as it needs the object. The storage is
       static, so nothing is freed. */
    yvo_runtime_knl_SemThread_Instance_finalize__E(*handlep, 0);
    *handlep = NULL;
}

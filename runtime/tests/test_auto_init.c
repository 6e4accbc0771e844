/* Start-up auto-initialisation: the copy table, the initialisation table and
 * its handlers, the runtime's start-up sequence and the constructors, in order. */
#include "layer.h"

/* One slot for one module; the length must agree with the count passed to startMods in execImpl. */
static Int startState[1];

static void first(void)
{
    tl_trace("first");
}

static void last(void)
{
    tl_trace("last");
}

#if TL_WITH_TABLES
static char copyDst[8];
static const char copySrc[] = "COPY";
/* One record of five bytes, "COPY" with its terminator, then a record of length 0 that ends the
   table. */
const UArg tl_copyTable[] = {(UArg)copySrc, (UArg)copyDst, 5, 0, 0, 0};

/* Packed initialisation data: handler index, then the handler's own format:
 * handler 0 copies (length byte, bytes), handler 1 fills zeros (length byte). */
static char runA[6];
/* Starts non-zero so that the work of the zero handler can be seen. */
static char runB[4] = {'x', 'x', 'x', 'x'};
/* Index 0 selects handlerCopy, 6 is the length, and the six bytes of "hello" with its terminator
   fill runA exactly. */
static const unsigned char packedA[] = {0, 6, 'h', 'e', 'l', 'l', 'o', 0};
static const unsigned char packedB[] = {1, 4};

/* The input is expected to start after the index byte, so in[0] is the length; any other start
   traces "?". */
static void handlerCopy(const unsigned char *in, unsigned char *out)
{
    tl_trace("copy:%s", in == packedA + 1 ? "A" : "?");
    memcpy(out, in + 1, in[0]);
}

static void handlerZero(const unsigned char *in, unsigned char *out)
{
    tl_trace("zero:%s", in == packedB + 1 ? "B" : "?");
    memset(out, 0, in[0]);
}

/* The order is fixed by the index bytes of the packed data: copy is 0, zero is 1. */
void (*const __VX_Handler_Table_Base[])(const unsigned char *, unsigned char *) = {handlerCopy, handlerZero};

/* Pairs of packed data and run address. No C code here names the table, so the used attribute
   keeps the compiler from dropping it. */
__attribute__((section(".vx_cinit"), used)) static const UArg cinitTable[] = {
    (UArg)packedA, (UArg)runA, (UArg)packedB, (UArg)runB};

static void ctor1(void)
{
    /* The expected value is 1: constructors run after the runtime has finished its own start-up. */
    tl_trace("ctor1(rts=%d)", yvo_runtime_Startup_rtsDone__E());
}

static void ctor2(void)
{
    tl_trace("ctor2");
}

__attribute__((section(".vx_init_array"), used)) static void (*const ctorTable[])(void) = {ctor1, ctor2};
#endif

/* The only module's start function: memory must be in place already. */
static Int startModule(Int state)
{
#if TL_WITH_TABLES
    tl_trace("start(%d,%s,%s,%s)", (int)state, copyDst, runA, runB[0] == 0 && runB[3] == 0 ? "zeroed" : "dirty");
#else
    tl_trace("start(%d)", (int)state);
#endif
    /* After -1 the module must not be started again: the expected trace holds a single start item
       although maxPasses allows two passes. */
    return -1;
}

static void execImpl(void)
{
    tl_trace("execImpl");
    yvo_runtime_Startup_startMods__I(startState, 1);
}

static const yvo_runtime_Startup_InitFxn firstFxns[] = {first};
static const yvo_runtime_Startup_InitFxn lastFxns[] = {last};
static const yvo_runtime_Startup_SFxn sfxns[] = {startModule};
static const Bool rts[] = {FALSE};

int main(void)
{
    /* The start-up configuration must be complete before __VX_auto_init runs, because that call
       uses it. */
    yvo_runtime_Startup_firstFxns__C = (yvo_runtime_Startup_InitFxnArr){1, firstFxns};
    yvo_runtime_Startup_lastFxns__C = (yvo_runtime_Startup_InitFxnArr){1, lastFxns};
    yvo_runtime_Startup_execImpl__C = execImpl;
    yvo_runtime_Startup_sfxnTab__C = sfxns;
    yvo_runtime_Startup_sfxnRts__C = rts;
    yvo_runtime_Startup_maxPasses__C = 2;

    __VX_auto_init();

    char expected[300];
#if TL_WITH_TABLES
    snprintf(expected, sizeof expected,
             "copy_in:%p;copy:A;zero:B;first;execImpl;start(0,COPY,hello,zeroed);last;ctor1(rts=1);ctor2;",
             (void *)tl_copyTable);
#else
    const char *copy = "";
    char copyText[40] = "";
    /* The value 0xFFFFFFFF stands for no copy table, and then no copy_in item is expected. With
       any other value, the item must come first in the trace. */
    if ((UArg)TL_BINIT != 0xFFFFFFFFu) {
        snprintf(copyText, sizeof copyText, "copy_in:%p;", (void *)(UArg)TL_BINIT);
        copy = copyText;
    }
    snprintf(expected, sizeof expected, "%sfirst;execImpl;start(0);last;", copy);
#endif
    CHECK_STR(tl_traceText(), expected);
    CHECK(yvo_runtime_Startup_Module__state__V.execFlag == TRUE);
    /* startMods was given startState, but the runtime must not keep that pointer once start-up is
       over. */
    CHECK(yvo_runtime_Startup_Module__state__V.stateTab == NULL);
    return tl_finish("auto_init");
}

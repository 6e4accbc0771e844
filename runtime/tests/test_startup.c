/* Start-up sequencing: first and last functions, once only, and the pass loop
 * over the modules' start functions. */
#include "layer.h"

static void f1(void) { tl_trace("f1"); }
static void f2(void) { tl_trace("f2"); }
static void l1(void) { tl_trace("l1"); }
static void impl(void) { tl_trace("impl"); }

/* Module i is done at its need[i]-th call. */
static int need[4];
static int calls[4];
static Int *seenStateTab;

static Int startFxn(int i, Int state)
{
    tl_trace("m%d(%d)", i, (int)state);
    seenStateTab = yvo_runtime_Startup_Module__state__V.stateTab;
    calls[i]++;
    return calls[i] >= need[i] ? -1 : state + 1;
}
static Int m0(Int s) { return startFxn(0, s); }
static Int m1(Int s) { return startFxn(1, s); }
static Int m2(Int s) { return startFxn(2, s); }
static Int m3(Int s) { return startFxn(3, s); }
static const yvo_runtime_Startup_SFxn sfxns[] = {m0, m1, m2, m3};

static void runMods(const Bool *rts, Int len, Int maxPasses, int n0, int n1, int n2, int n3)
{
    static Int state[4];
    need[0] = n0;
    need[1] = n1;
    need[2] = n2;
    need[3] = n3;
    memset(calls, 0, sizeof calls);
    seenStateTab = NULL;
    yvo_runtime_Startup_sfxnTab__C = sfxns;
    yvo_runtime_Startup_sfxnRts__C = rts;
    yvo_runtime_Startup_maxPasses__C = maxPasses;
    yvo_runtime_Startup_Module__state__V.rtsDoneFlag = FALSE;
    tl_traceReset();
    yvo_runtime_Startup_startMods__I(state, len);
    if (len > 0) {
        CHECK(seenStateTab == state);
    }
    CHECK(yvo_runtime_Startup_Module__state__V.stateTab == NULL);
    CHECK(yvo_runtime_Startup_rtsDone__E() == TRUE);
}

static void testExecOnce(void)
{
    static const yvo_runtime_Startup_InitFxn first[] = {f1, f2};
    static const yvo_runtime_Startup_InitFxn lastF[] = {l1};
    yvo_runtime_Startup_firstFxns__C = (yvo_runtime_Startup_InitFxnArr){2, first};
    yvo_runtime_Startup_lastFxns__C = (yvo_runtime_Startup_InitFxnArr){1, lastF};
    yvo_runtime_Startup_execImpl__C = impl;
    tl_traceReset();
    CHECK(yvo_runtime_Startup_Module__state__V.execFlag == FALSE);
    yvo_runtime_Startup_exec__E();
    CHECK_STR(tl_traceText(), "f1;f2;impl;l1;");
    CHECK(yvo_runtime_Startup_Module__state__V.execFlag == TRUE);
    yvo_runtime_Startup_exec__E();
    CHECK_STR(tl_traceText(), "f1;f2;impl;l1;");

    /* Lists of length 0 or less call nothing. */
    yvo_runtime_Startup_Module__state__V.execFlag = FALSE;
    yvo_runtime_Startup_firstFxns__C = (yvo_runtime_Startup_InitFxnArr){0, first};
    yvo_runtime_Startup_lastFxns__C = (yvo_runtime_Startup_InitFxnArr){-1, lastF};
    tl_traceReset();
    yvo_runtime_Startup_exec__E();
    CHECK_STR(tl_traceText(), "impl;");
}

static void testPasses(void)
{
    static const Bool noRts[] = {FALSE, FALSE, FALSE, FALSE};
    static const Bool rts0[] = {TRUE, FALSE, FALSE, FALSE};
    static const Bool rts1[] = {FALSE, TRUE, FALSE, FALSE};

    /* No modules: one empty pass is enough; no pass at all is not. */
    runMods(noRts, 0, 1, 0, 0, 0, 0);
    CHECK_STR(tl_traceText(), "");
    runMods(noRts, 0, 0, 0, 0, 0, 0);
    CHECK_STR(tl_traceText(), "abort:yvo.runtime.Startup: 'maxPasses' exceeded;");
    runMods(noRts, 0, -3, 0, 0, 0, 0);
    CHECK_STR(tl_traceText(), "abort:yvo.runtime.Startup: 'maxPasses' exceeded;");

    /* Modules that need 1, 2 and 3 calls: done in pass 3, in table order. */
    runMods(noRts, 3, 3, 1, 2, 3, 0);
    CHECK_STR(tl_traceText(), "m0(0);m1(0);m2(0);m1(1);m2(1);m2(2);");
    runMods(noRts, 3, 2, 1, 2, 3, 0);
    CHECK_STR(tl_traceText(), "m0(0);m1(0);m2(0);m1(1);m2(1);abort:yvo.runtime.Startup: 'maxPasses' exceeded;");

    /* A runtime module done in its first-phase call is not called again. */
    runMods(rts0, 2, 1, 1, 1, 0, 0);
    CHECK_STR(tl_traceText(), "m0(0);m1(0);");

    /* A runtime module's first-phase call counts as one of its calls. */
    runMods(rts1, 3, 2, 1, 3, 2, 0);
    CHECK_STR(tl_traceText(), "m1(0);m0(0);m1(1);m2(0);m1(2);m2(1);");
    runMods(rts1, 3, 1, 1, 3, 1, 0);
    CHECK_STR(tl_traceText(), "m1(0);m0(0);m1(1);m2(0);abort:yvo.runtime.Startup: 'maxPasses' exceeded;");
}

int main(void)
{
    testExecOnce();
    testPasses();
    return tl_finish("startup");
}

/* The system gate, gates, semaphores and sync objects over test proxies. */
#include "layer.h"

/* Runs the system gate, the process and thread gates, the semaphores and two kinds of sync object
   over proxies that write their calls into a trace, which is compared as exact text. Objects live
   on the stack and are driven through init, use and finalize by direct calls, while the
   tl_lastProxy variables show which values got through. Globals such as tl_proxyCreateFail and
   tl_pendStatus steer the proxies and keep their value until changed, so a test that sets one
   affects the steps after it. The trace grows with each call, so it has to be reset just before
   the steps whose text is compared. */
static void testSystemGate(void)
{
    tl_gateFaults = 0;
    IArg k1 = yvo_runtime_Gate_enterSystem__E();
    IArg k2 = yvo_runtime_Gate_enterSystem__E();
    CHECK_EQ(tl_gateDepth, 2);
    CHECK(k1 != k2);
    /* The inner key goes back first; two enters and two leaves must bring the depth to 0 with no
       fault counted. */
    yvo_runtime_Gate_leaveSystem__E(k2);
    yvo_runtime_Gate_leaveSystem__E(k1);
    CHECK_EQ(tl_gateDepth, 0);
    CHECK_EQ(tl_gateFaults, 0);
}

static void testGateProcess(void)
{
    yvo_runtime_knl_GateProcess_Object g = {NULL, NULL};
    yvo_runtime_knl_GateProcess_Params p;
    memset(&p, 0, sizeof p);
    p.key = 5;
    tl_traceReset();
    tl_errorReset();
    CHECK_EQ(yvo_runtime_knl_GateProcess_Instance_init__E(&g, &p, NULL), 0);
    /* The text fixes the order: the proxy's parameters are set up first, then the proxy is
       created. The key is not in the trace, so it is checked through tl_lastProxyKey. */
    CHECK_STR(tl_traceText(), "gp.Params_init(src=0x0,psz=28,isz=8);gp.create;");
    CHECK_EQ(tl_lastProxyKey, 5);
    CHECK(g.proxyHandle != NULL);
    CHECK_EQ(tl_policyRaises, 0);

    tl_traceReset();
    IArg key = yvo_runtime_knl_GateProcess_enter__E(&g);
    yvo_runtime_knl_GateProcess_leave__E(&g, key);
    /* The second number of gp.leave is the key that enter returned, so a gate that lost or changed
       the key between the two calls would show here. */
    CHECK_STR(tl_traceText(), "gp.enter(1);gp.leave(1,11);");
    CHECK_EQ(yvo_runtime_knl_GateProcess_getReferenceCount__E(&g, NULL), 3);
    /* The process gate says yes to quality 1 and no to 2; the thread gate below answers the other
       way round. */
    CHECK(yvo_runtime_knl_GateProcess_query__E(1) == TRUE);
    CHECK(yvo_runtime_knl_GateProcess_query__E(2) == FALSE);

    tl_traceReset();
    yvo_runtime_knl_GateProcess_Instance_finalize__E(&g, 0);
    CHECK_STR(tl_traceText(), "gp.delete(handle);");
    /* Finalize has to clear the handle as well as delete the proxy, since a later finalize decides
       by it whether there is anything to delete. */
    CHECK(g.proxyHandle == NULL);

    /* Key -1 fails the assertion; the gate is still made with it. */
    p.key = -1;
    tl_traceReset();
    yvo_runtime_knl_GateProcess_Instance_init__E(&g, &p, NULL);
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_ASSERT);
    CHECK_EQ(tl_policyError.mod, TL_MID_GATEPROCESS);
    CHECK_EQ(tl_policyError.line, 33);
    CHECK_EQ(tl_lastProxyKey, -1);
    CHECK(g.proxyHandle != NULL);
    tl_errorReset();

    /* A failed proxy creation leaves a NULL handle, reports failure, and
     * finalising does nothing. */
    tl_proxyCreateFail = 1;
    /* With a valid key again, the only thing that can go wrong is the proxy. The object still
       holds the handle of the gate made with key -1, so the NULL found afterwards was written by
       this init. */
    p.key = 1;
    CHECK_EQ(yvo_runtime_knl_GateProcess_Instance_init__E(&g, &p, NULL), 1);
    tl_proxyCreateFail = 0;
    CHECK(g.proxyHandle == NULL);
    tl_traceReset();
    yvo_runtime_knl_GateProcess_Instance_finalize__E(&g, 0);
    CHECK_STR(tl_traceText(), "");
}

static void testGateThread(void)
{
    yvo_runtime_knl_GateThread_Object g = {NULL, NULL};
    yvo_runtime_knl_GateThread_Params p;
    memset(&p, 0, sizeof p);
    tl_traceReset();
    CHECK_EQ(yvo_runtime_knl_GateThread_Instance_init__E(&g, &p, NULL), 0);
    IArg key = yvo_runtime_knl_GateThread_enter__E(&g);
    yvo_runtime_knl_GateThread_leave__E(&g, key);
    yvo_runtime_knl_GateThread_Instance_finalize__E(&g, 0);
    /* One trace covers the whole life of the gate: creation with NULL proxy parameters, enter,
       leave with the returned key 22, and delete. */
    CHECK_STR(tl_traceText(), "gt.prms=NULL;gt.create;gt.enter(1);gt.leave(1,22);gt.delete(handle);");
    CHECK(yvo_runtime_knl_GateThread_query__E(2) == TRUE);
    CHECK(yvo_runtime_knl_GateThread_query__E(1) == FALSE);

    tl_traceReset();
    /* A second finalize on the same object must not reach the proxy again. */
    yvo_runtime_knl_GateThread_Instance_finalize__E(&g, 0);
    CHECK_STR(tl_traceText(), "");
}

static void testSemaphores(void)
{
    yvo_runtime_Error_Block eb;
    tl_errorInit(&eb);

    yvo_runtime_knl_SemProcess_Object sp = {NULL, NULL};
    yvo_runtime_knl_SemProcess_Params spp;
    memset(&spp, 0, sizeof spp);
    spp.mode = yvo_runtime_knl_ISemaphore_Mode_BINARY;
    tl_traceReset();
    CHECK_EQ(yvo_runtime_knl_SemProcess_Instance_init__E(&sp, 3, 0xABCD, &spp, &eb), 0);
    CHECK_EQ(tl_lastProxyCount, 3);
    CHECK_EQ(tl_lastProxySemKey, 0xABCD);
    CHECK_EQ(tl_lastProxyMode, 1);
    /* The value set here is what the proxy's pend answers, and the semaphore has to hand it on: 0
       in this case, 1 for the thread semaphore below. */
    tl_pendStatus = 0;
    CHECK_EQ(yvo_runtime_knl_SemProcess_pend__E(&sp, 100, &eb), 0);
    CHECK(yvo_runtime_knl_SemProcess_post__E(&sp, NULL) == TRUE);
    yvo_runtime_knl_SemProcess_Instance_finalize__E(&sp, 0);
    /* The last word of pend and post tells whether an error block was passed along: pend was given
       eb and post was given NULL, and both must arrive that way. */
    CHECK_STR(tl_traceText(), "sp.Params_init(src=0x0,psz=28,isz=8);sp.create;sp.pend(1,100,eb);sp.post(1,NULL);"
                              "sp.delete(handle);");

    yvo_runtime_knl_SemThread_Object st = {NULL, NULL};
    yvo_runtime_knl_SemThread_Params stp;
    memset(&stp, 0, sizeof stp);
    stp.mode = yvo_runtime_knl_ISemaphore_Mode_COUNTING;
    tl_traceReset();
    CHECK_EQ(yvo_runtime_knl_SemThread_Instance_init__E(&st, 7, &stp, &eb), 0);
    CHECK_EQ(tl_lastProxyCount, 7);
    CHECK_EQ(tl_lastProxyMode, 0);
    tl_pendStatus = 1;
    /* The largest timeout has to arrive unsigned and unclipped, which is why the trace shows
       4294967295. */
    CHECK_EQ(yvo_runtime_knl_SemThread_pend__E(&st, 0xFFFFFFFF, NULL), 1);
    CHECK(yvo_runtime_knl_SemThread_post__E(&st, &eb) == TRUE);
    yvo_runtime_knl_SemThread_Instance_finalize__E(&st, 0);
    CHECK_STR(tl_traceText(), "st.Params_init(src=0x0,psz=28,isz=8);st.create;st.pend(1,4294967295,NULL);st.post(1,eb);"
                              "st.delete(handle);");
    /* Mode 0 would also be seen if the mode were never copied, as the parameters are zeroed.
       Making the semaphore again as BINARY and finding 1 shows that the value really travels. */
    stp.mode = yvo_runtime_knl_ISemaphore_Mode_BINARY;
    yvo_runtime_knl_SemThread_Instance_init__E(&st, 0, &stp, &eb);
    CHECK_EQ(tl_lastProxyMode, 1);
    yvo_runtime_knl_SemThread_Instance_finalize__E(&st, 0);
}

static void testSyncSemThread(void)
{
    yvo_runtime_knl_SyncSemThread_Object s = {NULL, (void *)1};
    tl_traceReset();
    /* Init gets no parameters, so mode 1 and count 0 are the sync object's own choice: a binary
       semaphore that starts with no signal pending. The trace shows the two layers, first the
       SemThread create and inside it the proxy create. */
    CHECK_EQ(yvo_runtime_knl_SyncSemThread_Instance_init__E(&s, NULL, NULL), 0);
    CHECK(s.semThread != NULL);
    CHECK_EQ(tl_lastProxyMode, 1);
    CHECK_EQ(tl_lastProxyCount, 0);
    CHECK_STR(tl_traceText(), "SemThread.Params_init(src=0x0,psz=28,isz=8);SemThread.create(0,mode=1);"
                              "st.Params_init(src=0x0,psz=28,isz=8);st.create;");

    CHECK(yvo_runtime_knl_SyncSemThread_query__E(&s, 1) == TRUE);
    CHECK(yvo_runtime_knl_SyncSemThread_query__E(&s, 0) == FALSE);
    CHECK(yvo_runtime_knl_SyncSemThread_query__E(&s, 2) == FALSE);

    tl_traceReset();
    yvo_runtime_knl_SyncSemThread_signal__E(&s);
    /* Signal has no error block to offer, so the post is made with NULL. */
    CHECK_STR(tl_traceText(), "st.post(1,NULL);");

    /* Pend results 1 and 0 come back from wait unchanged, and the other values tried, 2, -1 and
       -7, all come back as -1. */
    static const struct {
        Int pend;
        Int wait;
    } statuses[] = {{1, 1}, {0, 0}, {2, -1}, {-1, -1}, {-7, -1}};
    yvo_runtime_Error_Block eb;
    tl_errorInit(&eb);
    for (size_t i = 0; i < sizeof statuses / sizeof statuses[0]; i++) {
        tl_pendStatus = statuses[i].pend;
        CHECK_EQ(yvo_runtime_knl_SyncSemThread_wait__E(&s, 10, &eb), statuses[i].wait);
    }
    /* The last row left -7 behind; the proxies share this variable, so it is set to 1 again. */
    tl_pendStatus = 1;

    tl_traceReset();
    yvo_runtime_knl_SyncSemThread_Instance_finalize__E(&s, 0);
    /* Deletion runs from the outside in: the sync object deletes its semaphore, which then deletes
       its own proxy. */
    CHECK_STR(tl_traceText(), "SemThread.delete;st.delete(handle);");
    CHECK(s.semThread == NULL);
    tl_traceReset();
    yvo_runtime_knl_SyncSemThread_Instance_finalize__E(&s, 0);
    CHECK_STR(tl_traceText(), "");

    /* A semaphore that could not be made: the creation fails, and an object
     * used anyway neither posts nor pends on a missing semaphore. */
    tl_proxyCreateFail = 1;
    CHECK_EQ(yvo_runtime_knl_SyncSemThread_Instance_init__E(&s, NULL, NULL), 1);
    tl_proxyCreateFail = 0;
    CHECK(s.semThread == NULL);
    /* The trace is reset once for signal, wait and finalize together, so the one empty text below
       covers all three. */
    tl_traceReset();
    yvo_runtime_knl_SyncSemThread_signal__E(&s);
    CHECK_EQ(yvo_runtime_knl_SyncSemThread_wait__E(&s, 10, &eb), -1);
    yvo_runtime_knl_SyncSemThread_Instance_finalize__E(&s, 0);
    CHECK_STR(tl_traceText(), "");
}

/* Every proxy-based create reports a proxy that could not be made. */
static void testFailedCreates(void)
{
    yvo_runtime_knl_GateProcess_Object gp = {NULL, (void *)1};
    yvo_runtime_knl_GateProcess_Params gpp;
    memset(&gpp, 0, sizeof gpp);
    yvo_runtime_knl_GateThread_Object gt = {NULL, (void *)1};
    yvo_runtime_knl_SemProcess_Object sp = {NULL, (void *)1};
    yvo_runtime_knl_SemProcess_Params spp;
    memset(&spp, 0, sizeof spp);
    yvo_runtime_knl_SemThread_Object st = {NULL, (void *)1};
    yvo_runtime_knl_SemThread_Params stp;
    memset(&stp, 0, sizeof stp);
    yvo_runtime_Error_Block eb;
    tl_errorInit(&eb);

    /* The same four objects are made twice, first with working proxies and then with failing ones,
       and are finalized in both passes. */
    for (int fail = 0; fail <= 1; fail++) {
        tl_proxyCreateFail = fail;
        Int want = fail ? 1 : 0;
        CHECK_EQ(yvo_runtime_knl_GateProcess_Instance_init__E(&gp, &gpp, &eb), want);
        CHECK_EQ(yvo_runtime_knl_GateThread_Instance_init__E(&gt, NULL, &eb), want);
        CHECK_EQ(yvo_runtime_knl_SemProcess_Instance_init__E(&sp, 1, 7, &spp, &eb), want);
        CHECK_EQ(yvo_runtime_knl_SemThread_Instance_init__E(&st, 1, &stp, &eb), want);
        /* The switch is cleared before the checks, so that it can't stay on for the next test
           after the failing pass. */
        tl_proxyCreateFail = 0;
        /* The comparison gives 0 or 1 and so can be held against fail itself: in pass 0 the handle
           must be set, in pass 1 it must be NULL. */
        CHECK((gp.proxyHandle == NULL) == fail);
        CHECK((gt.proxyHandle == NULL) == fail);
        CHECK((sp.proxyHandle == NULL) == fail);
        CHECK((st.proxyHandle == NULL) == fail);
        yvo_runtime_knl_GateProcess_Instance_finalize__E(&gp, 0);
        yvo_runtime_knl_GateThread_Instance_finalize__E(&gt, 0);
        yvo_runtime_knl_SemProcess_Instance_finalize__E(&sp, 0);
        yvo_runtime_knl_SemThread_Instance_finalize__E(&st, 0);
    }
}

static void userSignal(UArg arg)
{
    tl_trace("signal(%u)", arg);
}

/* Answers by the timeout alone, so a test can choose the result: 9 gives TRUE and 2 gives FALSE. */
static Bool userWait(UArg arg, UInt timeout)
{
    tl_trace("wait(%u,%u)", arg, timeout);
    return timeout > 5 ? TRUE : FALSE;
}

/* A wait function whose true answer is not 1. */
static Bool userWaitTwo(UArg arg, UInt timeout)
{
    (void)arg;
    return timeout != 0 ? (Bool)2 : FALSE;
}

static Bool userQuery(Int qual)
{
    tl_trace("query(%d)", (int)qual);
    return qual == 3 ? TRUE : FALSE;
}

static void testSyncGeneric(void)
{
    yvo_runtime_knl_SyncGeneric_Object s;
    /* Junk bytes instead of zeros: a field that init forgot would hold 0x55 bytes and not pass for
       an unset one. */
    memset(&s, 0x55, sizeof s);
    yvo_runtime_knl_SyncGeneric_Params p;
    memset(&p, 0, sizeof p);
    p.userSignal = userSignal;
    /* The signal and wait arguments differ, 17 and 18, so that a mix-up between them would show in
       the trace. */
    p.signalArg = 17;
    p.userWait = userWait;
    p.waitArg = 18;
    p.userQuery = userQuery;
    yvo_runtime_knl_SyncGeneric_Instance_init__E(&s, &p);
    tl_traceReset();
    yvo_runtime_knl_SyncGeneric_signal__E(&s);
    CHECK_EQ(yvo_runtime_knl_SyncGeneric_wait__E(&s, 9, NULL), 1);
    CHECK_EQ(yvo_runtime_knl_SyncGeneric_wait__E(&s, 2, NULL), 0);
    CHECK(yvo_runtime_knl_SyncGeneric_query__E(&s, 3) == TRUE);
    CHECK(yvo_runtime_knl_SyncGeneric_query__E(&s, 1) == FALSE);
    CHECK_STR(tl_traceText(), "signal(17);wait(18,9);wait(18,2);query(3);query(1);");

    /* Any true answer is SUCCESS (1), never passed on as a status of its own. */
    p.userWait = userWaitTwo;
    /* A second init on the same object must replace the earlier wait function. */
    yvo_runtime_knl_SyncGeneric_Instance_init__E(&s, &p);
    CHECK_EQ(yvo_runtime_knl_SyncGeneric_wait__E(&s, 4, NULL), 1);
    CHECK_EQ(yvo_runtime_knl_SyncGeneric_wait__E(&s, 0, NULL), 0);

    /* With no user functions set, signal does nothing, wait answers 0 even for timeout 9, and
       query answers FALSE; none of them may call through the NULL pointers. */
    memset(&p, 0, sizeof p);
    yvo_runtime_knl_SyncGeneric_Instance_init__E(&s, &p);
    tl_traceReset();
    yvo_runtime_knl_SyncGeneric_signal__E(&s);
    CHECK_EQ(yvo_runtime_knl_SyncGeneric_wait__E(&s, 9, NULL), 0);
    CHECK(yvo_runtime_knl_SyncGeneric_query__E(&s, 1) == FALSE);
    CHECK_STR(tl_traceText(), "");
}

int main(void)
{
    testSystemGate();
    testGateProcess();
    testGateThread();
    testSemaphores();
    testSyncSemThread();
    testFailedCreates();
    testSyncGeneric();
    return tl_finish("gates_sync");
}

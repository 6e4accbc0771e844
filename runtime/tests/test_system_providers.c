/* System output providers, the assertion raiser and its gate, and time stamps. */
#include "layer.h"

/* ---- SysMin ---- */
static char flushed[200];
/* Counts output calls made at a gate depth other than 1; the test expects none. */
static int outputDepthFaults;

/* Appends each piece in square brackets, so the text shows where one call ends and the next
   begins, and a call with size 0 appears as []. The piece has no terminator of its own, hence the
   length-limited format. */
static void recordOutput(Char *buf, UInt size)
{
    size_t used = strlen(flushed);
    snprintf(flushed + used, sizeof flushed - used, "[%.*s]", (int)size, buf);
    if (tl_gateDepth != 1) {
        outputDepthFaults++;
    }
}

static void putAll(const char *s)
{
    for (; *s != '\0'; s++) {
        yvo_runtime_SysMin_putch__E(*s);
    }
}

#define sysMin yvo_runtime_SysMin_Module__state__V

/* Runs the buffering provider over eight bytes. Its state is set by hand and carries over between
   steps, so each expected index depends on the writes and flushes before it. */
static void testSysMin(void)
{
    static Char buf[8];
    sysMin.outbuf = buf;
    sysMin.outidx = 0;
    sysMin.wrapped = FALSE;
    yvo_runtime_SysMin_bufSize__C = sizeof buf;
    yvo_runtime_SysMin_outputFunc__C = recordOutput;
    yvo_runtime_SysMin_flushAtExit__C = TRUE;

    /* Filling with z first makes the clearing by the start-up function visible. */
    memset(buf, 'z', sizeof buf);
    CHECK_EQ(yvo_runtime_SysMin_Module_startup__E(0), -1);
    CHECK(memcmp(buf, "\0\0\0\0\0\0\0\0", 8) == 0);
    CHECK(yvo_runtime_SysMin_ready__E() == TRUE);

    /* Ten characters into eight: the older part first. */
    flushed[0] = '\0';
    /* a to h fill indexes 0 to 7 and the index wraps to 0; i and j then overwrite a and b, leaving
       index 2. The flush therefore hands over indexes 2 to 7 first, then 0 and 1. */
    putAll("abcdefghij");
    CHECK(memcmp(buf, "ijcdefgh", 8) == 0);
    CHECK_EQ(sysMin.outidx, 2);
    CHECK(sysMin.wrapped == TRUE);
    yvo_runtime_SysMin_flush__E();
    CHECK_STR(flushed, "[cdefgh][ij]");
    CHECK_EQ(sysMin.outidx, 0);
    CHECK(sysMin.wrapped == FALSE);

    flushed[0] = '\0';
    putAll("abc");
    yvo_runtime_SysMin_flush__E();
    CHECK_STR(flushed, "[abc]");

    flushed[0] = '\0';
    /* Flushing an empty buffer still makes one output call, with size 0. */
    yvo_runtime_SysMin_flush__E();
    CHECK_STR(flushed, "[]");

    flushed[0] = '\0';
    /* Eight characters bring the index back to 0, the same as when empty. Only the wrapped flag
       tells the two apart, and the second piece has size 0. */
    putAll("ABCDEFGH");
    CHECK_EQ(sysMin.outidx, 0);
    CHECK(sysMin.wrapped == TRUE);
    yvo_runtime_SysMin_flush__E();
    CHECK_STR(flushed, "[ABCDEFGH][]");

    /* exit flushes only when asked to. */
    flushed[0] = '\0';
    yvo_runtime_SysMin_flushAtExit__C = FALSE;
    /* With flushing off, q stays in the buffer and abort appends x and y, so the index reaches 3.
       The next exit with flushing on hands over qxy. */
    putAll("q");
    yvo_runtime_SysMin_exit__E(0);
    CHECK_STR(flushed, "");
    CHECK_EQ(sysMin.outidx, 1);
    yvo_runtime_SysMin_abort__E("xy");
    CHECK_STR(flushed, "");
    CHECK_EQ(sysMin.outidx, 3);
    yvo_runtime_SysMin_flushAtExit__C = TRUE;
    yvo_runtime_SysMin_exit__E(1);
    CHECK_STR(flushed, "[qxy]");
    flushed[0] = '\0';
    /* abort stores its message before it flushes; NULL adds no text, but the flush still happens. */
    yvo_runtime_SysMin_abort__E("boom");
    yvo_runtime_SysMin_abort__E(NULL);
    CHECK_STR(flushed, "[boom][]");
    /* Each output call ran inside the gate at depth 1, and entries and exits balance. */
    CHECK_EQ(outputDepthFaults, 0);
    CHECK_EQ(tl_gateDepth, 0);
    CHECK_EQ(tl_gateFaults, 0);

    /* Without a buffer everything is dropped. */
    int enters = tl_gateEnters;
    /* The buffer pointer stays in place while the size is 0, so the z bytes prove that nothing is
       stored. The gate is not entered either. */
    yvo_runtime_SysMin_bufSize__C = 0;
    flushed[0] = '\0';
    memset(buf, 'z', sizeof buf);
    sysMin.outidx = 0;
    CHECK_EQ(yvo_runtime_SysMin_Module_startup__E(0), -1);
    putAll("abc");
    yvo_runtime_SysMin_abort__E("abc");
    yvo_runtime_SysMin_exit__E(0);
    CHECK(yvo_runtime_SysMin_ready__E() == FALSE);
    CHECK_STR(flushed, "");
    CHECK(memcmp(buf, "zzzzzzzz", 8) == 0);
    CHECK_EQ(sysMin.outidx, 0);
    CHECK_EQ(tl_gateEnters, enters);
    yvo_runtime_SysMin_bufSize__C = sizeof buf;
}

/* ---- SysCallback ---- */
static void cbAbort(CString s) { tl_trace("abort(%s)", s); }
static void cbExit(Int st) { tl_trace("exit(%d)", (int)st); }
static void cbFlush(void) { tl_trace("flush"); }
static void cbPutch(Char c) { tl_trace("putch(%c)", c); }
/* Returns the opposite of the default, so the test can tell that the hook's result is passed on. */
static Bool cbReady(void) { tl_trace("ready"); return FALSE; }

/* Checks the default hooks before installing its own, because it does not put the defaults back. */
static void testSysCallback(void)
{
    /* The defaults: ready, and nothing else happens. */
    CHECK(yvo_runtime_SysCallback_ready__E() == TRUE);
    yvo_runtime_SysCallback_exit__E(3);
    yvo_runtime_SysCallback_flush__E();
    yvo_runtime_SysCallback_putch__E('a');
    CHECK(yvo_runtime_SysCallback_defaultReady() == TRUE);

    yvo_runtime_SysCallback_abortFxn__C = cbAbort;
    yvo_runtime_SysCallback_exitFxn__C = cbExit;
    yvo_runtime_SysCallback_flushFxn__C = cbFlush;
    yvo_runtime_SysCallback_putchFxn__C = cbPutch;
    yvo_runtime_SysCallback_readyFxn__C = cbReady;
    tl_traceReset();
    yvo_runtime_SysCallback_abort__E("bye");
    yvo_runtime_SysCallback_exit__E(-2);
    yvo_runtime_SysCallback_flush__E();
    yvo_runtime_SysCallback_putch__E('k');
    CHECK(yvo_runtime_SysCallback_ready__E() == FALSE);
    CHECK_STR(tl_traceText(), "abort(bye);exit(-2);flush;putch(k);ready;");
}

/* ---- Assert and the assertion and log gates ---- */
static void testAssert(void)
{
    tl_errorReset();
    /* The upper half of the id, 1, selects the text; the lower half, 0x0010, is the assertion
       category. */
    yvo_runtime_Assert_raise__I(0x1234, "here.c", 12, 0x00010010);
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_ASSERT);
    CHECK_EQ(tl_policyError.mod, 0x1234);
    CHECK_STR(tl_policyError.file, "here.c");
    CHECK_EQ(tl_policyError.line, 12);
    CHECK_STR((const char *)tl_policyError.arg1, ": ");
    CHECK_STR((const char *)tl_policyError.arg2, "assertion one failed");

    /* Without loaded texts the message is empty, but the separator stays because it depends on the
       id alone. */
    yvo_runtime_Text_isLoaded__C = FALSE;
    yvo_runtime_Assert_raise__I(0x1234, NULL, 13, 0x00010010);
    CHECK(tl_policyError.file == NULL);
    CHECK_STR((const char *)tl_policyError.arg1, ": ");
    CHECK_STR((const char *)tl_policyError.arg2, "");
    yvo_runtime_Text_isLoaded__C = TRUE;

    yvo_runtime_Assert_raise__I(0x1234, NULL, 14, 0);
    CHECK_STR((const char *)tl_policyError.arg1, "");
    CHECK_STR((const char *)tl_policyError.arg2, "");
    CHECK_EQ(tl_policyRaises, 3);
    tl_errorReset();

    static yvo_runtime_Types_DiagsMask m0 = 0, mA = 0x0010, mL = 0x0004, mAL = 0x0014;
    static const struct {
        Bits32 incl, enab;
        yvo_runtime_Types_DiagsMask *mask;
        Bits32 id;
        Bool on;
    } asserts[] = {
        {0xFFEF, 0xFFFF, &mA, 0x00010010, FALSE}, /* assertions not included */
        {0xFFFF, 0x0000, &m0, 0x00010010, FALSE}, /* neither enabled nor in the mask */
        {0xFFFF, 0x0010, &m0, 0x00010010, TRUE},  /* enabled: no own category */
        {0xFFFF, 0x0000, &mA, 0x00010010, TRUE},  /* in the mask */
        {0xFFFF, 0x0010, &m0, 0, FALSE},          /* id 0 stands for the I category */
        {0xFFFF, 0x0018, &m0, 0, TRUE},
        {0xFFFF, 0x0010, &m0, 0x00010014, FALSE}, /* own category L off */
        {0xFFFF, 0x0014, &m0, 0x00010014, TRUE},  /* ... always on */
        {0xFFFF, 0x0010, &mL, 0x00010014, TRUE},  /* ... on in the mask */
        {0x0010, 0x0014, &mAL, 0x00010014, FALSE},/* ... not included */
        {0xFFFF, 0x0010, NULL, 0x00010010, TRUE}, /* no run-time mask */
        {0xFFFF, 0x0000, NULL, 0x00010010, FALSE},
    };
    for (size_t i = 0; i < sizeof asserts / sizeof asserts[0]; i++) {
        /* An id with a category of its own needs both bits: for 0x00010014 these are A, 0x0010,
           and L, 0x0004. Each must be included, and each must be enabled or set in the run-time
           mask. */
        Bool on = yvo_runtime_diags_assertOn(asserts[i].incl, asserts[i].enab, asserts[i].mask, asserts[i].id);
        if (on != asserts[i].on) {
            char what[60];
            snprintf(what, sizeof what, "assertion gate case %u", (unsigned)i);
            tl_fail(__FILE__, __LINE__, what);
        }
    }

    static const struct {
        Bool defined;
        Bits32 incl, enab;
        yvo_runtime_Types_DiagsMask *mask;
        Bits32 evt;
        Bool on;
    } logs[] = {
        {TRUE, 0xFFFF, 0x0000, &mL, 0x00030004, TRUE},
        {2, 0xFFFF, 0x0000, &mL, 0x00030004, FALSE},     /* defined must be exactly TRUE */
        {FALSE, 0xFFFF, 0xFFFF, &mL, 0x00030004, FALSE},
        {TRUE, 0xFFFB, 0xFFFF, &mL, 0x00030004, FALSE},  /* not included */
        {TRUE, 0xFFFF, 0x0000, &mA, 0x00030004, FALSE},  /* not enabled, not in the mask */
        {TRUE, 0xFFFF, 0x0004, &m0, 0x00030004, TRUE},
        {TRUE, 0x00030000, 0x00030000, &m0, 0x00030004, TRUE}, /* all 32 bits take part */
    };
    for (size_t i = 0; i < sizeof logs / sizeof logs[0]; i++) {
        /* In the last row the event shares only the bits 0x00030000 with the included and enabled
           sets, and that is enough to turn the log on. */
        Bool on = yvo_runtime_diags_logOn(logs[i].defined, logs[i].incl, logs[i].enab, logs[i].mask, logs[i].evt);
        if (on != logs[i].on) {
            char what[60];
            snprintf(what, sizeof what, "log gate case %u", (unsigned)i);
            tl_fail(__FILE__, __LINE__, what);
        }
    }
}

/* ---- time stamps ---- */
static void testTimestamps(void)
{
    yvo_runtime_Types_Timestamp64 t;
    /* Start values other than 0 show that getFreq writes both halves. */
    yvo_runtime_Types_FreqHz f = {7, 7};
    CHECK_EQ(yvo_runtime_TimestampNull_get32__E(), 0xFFFFFFFF);
    yvo_runtime_TimestampNull_get64__E(&t);
    CHECK_EQ(t.hi, 0xFFFFFFFF);
    CHECK_EQ(t.lo, 0xFFFFFFFF);
    yvo_runtime_TimestampNull_getFreq__E(&f);
    CHECK_EQ(f.hi, 0);
    CHECK_EQ(f.lo, 0);

    /* The log printer leaves the time out for the null stamp. */
    yvo_runtime_Log_EventRec rec = {{0, 0}, 0, (2u << 16) | TL_MID_RTA, {1, 2, 0, 0, 0, 0, 0, 0}};
    /* All ones in both halves is the stamp that the printer takes as no time. */
    yvo_runtime_TimestampNull_get64__E(&rec.tstamp);
    tl_outReset();
    yvo_runtime_Log_doPrint__E(&rec);
    CHECK_STR(tl_outText(), "yvo.runtime.Rta: sum 1+2\n");

    Bits32 a = yvo_runtime_TimestampStd_get32__E();
    yvo_runtime_TimestampStd_get64__E(&t);
    CHECK_EQ(t.hi, 0);
    /* This stamp is taken after a, so its low half is not smaller unless the 32-bit count wraps in
       between. */
    CHECK(t.lo >= a);
    yvo_runtime_TimestampStd_getFreq__E(&f);
    CHECK_EQ(f.hi, 0);
    CHECK_EQ(f.lo, 1);
}

int main(void)
{
    testSysMin();
    testSysCallback();
    testAssert();
    testTimestamps();
    return tl_finish("system_providers");
}

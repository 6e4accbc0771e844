/* Log lines, the system logger and real-time analysis commands. */
#include "layer.h"

/* Prints hand-made log records, writes through the system logger and sends commands to Rta,
   comparing the captured text and the response packets exactly. The logger and the commands end in
   the same line format that testDoPrint checks first. The time stamp comes from the shared
   tl_stamp, and testRta expects the value that testLoggerSys leaves there, so the order in main
   matters. The macro packs an event word: the upper 16 bits choose the text, and the lower 16 hold
   the module id in a finished record or a category mask in a logger call. */
#define EVT(rope, low) (((Bits32)(rope) << 16) | (low))

static void printRec(Bits32 hi, Bits32 lo, Bits32 serial, Bits32 evt, IArg a0, IArg a1, IArg a2)
{
    /* Only three arguments can be given; the remaining five words of the record are 0. */
    yvo_runtime_Log_EventRec rec = {{hi, lo}, serial, evt, {a0, a1, a2, 0, 0, 0, 0, 0}};
    tl_outReset();
    yvo_runtime_Log_doPrint__E(&rec);
}

static void testDoPrint(void)
{
    /* Serial 5 is padded to ten digits, and with a high word of 0 only the low half of the stamp
       is printed. */
    printRec(0, 0x1A, 5, EVT(2, TL_MID_RTA), 1, 2, 0);
    CHECK_STR(tl_outText(), "#0000000005 [t=0x0000001a] yvo.runtime.Rta: sum 1+2\n");
    /* Serial 0 prints no number at all, while a high word other than 0 brings out both halves of
       the stamp. */
    printRec(2, 0xABCDEF01, 0, EVT(2, TL_MID_HEAPSTD), 3, 4, 0);
    CHECK_STR(tl_outText(), "[t=0x00000002:abcdef01] yvo.runtime.HeapStd: sum 3+4\n");
    /* All ones in either half means there is no stamp: here the high word alone drops it, and two
       lines on the low word does so despite a high word of 7. */
    printRec(0xFFFFFFFF, 0x1A, 0, EVT(2, TL_MID_RTA), 1, 2, 0);
    CHECK_STR(tl_outText(), "yvo.runtime.Rta: sum 1+2\n");
    printRec(7, 0xFFFFFFFF, 4000000000u, EVT(2, TL_MID_RTA), 1, 2, 0);
    CHECK_STR(tl_outText(), "#4000000000 yvo.runtime.Rta: sum 1+2\n");
    /* The id 0x1234 has no name, so it is printed as the decimal number 4660. */
    printRec(0xFFFFFFFF, 0xFFFFFFFF, 0, EVT(2, 0x1234), 1, 2, 0);
    CHECK_STR(tl_outText(), "{module#4660}: sum 1+2\n");

    /* A print event: argument word 0 is the format, word 7 is not passed. */
    printRec(0, 0x1A, 0, EVT(0, TL_MID_RTA), (IArg) "%d+%d", 1, 2);
    CHECK_STR(tl_outText(), "[t=0x0000001a] yvo.runtime.Rta: 1+2\n");
    yvo_runtime_Log_EventRec rec = {{~0u, ~0u}, 0, EVT(0, TL_MID_RTA), {(IArg) "%d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7}};
    tl_outReset();
    yvo_runtime_Log_doPrint__E(&rec);
    /* The format asks for eight values but gets the six after the format word and then zeros; the
       7 never appears. */
    CHECK_STR(tl_outText(), "yvo.runtime.Rta: 1 2 3 4 5 6 0 0\n");

    /* Texts not loaded: the fallback line. */
    yvo_runtime_Text_isLoaded__C = FALSE;
    printRec(~0u, ~0u, 0, EVT(2, TL_MID_RTA), 0x1F, 0x20, 0x21);
    CHECK_STR(tl_outText(), "yvo.runtime.Rta: {evt: 2, args=[0x1f, 0x20 ...]}\n");
    yvo_runtime_Text_isLoaded__C = TRUE;
}

static void testLoggerSys(void)
{
    yvo_runtime_LoggerSys_Object obj = {NULL, FALSE};
    yvo_runtime_LoggerSys_Instance_init__E(&obj, NULL);
    CHECK(obj.enabled == TRUE);

    tl_stamp = (yvo_runtime_Types_Timestamp64){0, 0x1A};
    tl_outReset();
    /* The module id comes as its own argument and names the module in the line; the 0x0004 in the
       event does not show up in the text. */
    yvo_runtime_LoggerSys_write2__E(&obj, EVT(2, 0x0004), TL_MID_HEAPSTD, 1, 2);
    CHECK_STR(tl_outText(), "[t=0x0000001a] yvo.runtime.HeapStd: sum 1+2\n");

    /* Missing arguments are 0. */
    tl_stamp = (yvo_runtime_Types_Timestamp64){0xFFFFFFFF, 0xFFFFFFFF};
    tl_outReset();
    yvo_runtime_LoggerSys_write0__E(&obj, EVT(5, 0), TL_MID_RTA);
    yvo_runtime_LoggerSys_write1__E(&obj, EVT(5, 0), TL_MID_RTA, 9);
    yvo_runtime_LoggerSys_write4__E(&obj, EVT(5, 0), TL_MID_RTA, 1, 2, 3, 4);
    yvo_runtime_LoggerSys_write8__E(&obj, EVT(5, 0), TL_MID_RTA, 1, 2, 3, 4, 5, 6, 7, 8);
    CHECK_STR(tl_outText(), "yvo.runtime.Rta: 0 0 0 0 0 0 0 0\n"
                            "yvo.runtime.Rta: 9 0 0 0 0 0 0 0\n"
                            "yvo.runtime.Rta: 1 2 3 4 0 0 0 0\n"
                            "yvo.runtime.Rta: 1 2 3 4 5 6 7 8\n");

    /* The time stamp of the standard provider has hi 0. */
    tl_stamp = (yvo_runtime_Types_Timestamp64){0, 0};
    yvo_runtime_TimestampStd_get64__E(&tl_stamp);
    CHECK_EQ(tl_stamp.hi, 0);
    tl_outReset();
    yvo_runtime_LoggerSys_write0__E(&obj, EVT(5, 0), TL_MID_RTA);
    char expected[80];
    snprintf(expected, sizeof expected, "[t=0x%08x] yvo.runtime.Rta: 0 0 0 0 0 0 0 0\n", (unsigned)tl_stamp.lo);
    CHECK_STR(tl_outText(), expected);

    /* Both calls return the state before the change, so a repeated disable gives FALSE, the first
       enable gives FALSE and the second TRUE. */
    CHECK(yvo_runtime_LoggerSys_disable__E(&obj) == TRUE);
    tl_outReset();
    yvo_runtime_LoggerSys_write2__E(&obj, EVT(2, 0), TL_MID_RTA, 1, 2);
    CHECK_STR(tl_outText(), "");
    CHECK(yvo_runtime_LoggerSys_disable__E(&obj) == FALSE);
    CHECK(yvo_runtime_LoggerSys_enable__E(&obj) == FALSE);
    CHECK(yvo_runtime_LoggerSys_enable__E(&obj) == TRUE);
    /* testRta runs next and expects this stamp in its log lines. */
    tl_stamp = (yvo_runtime_Types_Timestamp64){0, 0x1A};
}

static yvo_runtime_Types_DiagsMask someMask = 0x0123;
/* Commands 0 and 1 are given the address of this pointer, not of the mask, so they have to follow
   two levels to reach the word. */
static yvo_runtime_Types_DiagsMask *maskWord = &someMask;

/* The response is filled with 99, 0xAAAA and 0xBBBB beforehand, so a field that still holds its
   value was not written by the command. */
static void command(Int id, UArg a0, UArg a1, yvo_runtime_Rta_ResponsePacket *resp)
{
    yvo_runtime_Rta_CommandPacket cmd = {id, a0, a1};
    *resp = (yvo_runtime_Rta_ResponsePacket){99, 0xAAAA, 0xBBBB};
    tl_outReset();
    tl_errorReset();
    yvo_runtime_Rta_processCommand__E(&cmd, resp);
}

static void testRta(void)
{
    yvo_runtime_Rta_ResponsePacket resp;

    command(0, (UArg)&maskWord, 0, &resp);
    CHECK_EQ(resp.cmdId, 0);
    CHECK_EQ(resp.resp0, 0x0123);
    CHECK_EQ(resp.resp1, 0xBBBB);
    CHECK_STR(tl_outText(), ""); /* the L category is not on */

    /* The mask is 16 bits wide, so 0x12345 is stored as 0x2345. */
    command(1, (UArg)&maskWord, 0x12345, &resp);
    CHECK_EQ(resp.cmdId, 1);
    CHECK_EQ(resp.resp0, 1);
    CHECK_EQ(someMask, 0x2345);

    static const Int acked[] = {2, 3, 5, 6};
    for (size_t i = 0; i < 4; i++) {
        command(acked[i], 1, 2, &resp);
        CHECK_EQ(resp.cmdId, acked[i]);
        CHECK_EQ(resp.resp0, 1);
        CHECK_EQ(resp.resp1, 0xBBBB);
    }

    /* Command 4 returns data in both words instead of the plain acknowledgement 1. */
    command(4, 0, 0, &resp);
    CHECK_EQ(resp.resp0, 0x12);
    CHECK_EQ(resp.resp1, 0x34567890);

    static const Int bad[] = {7, -1, 100};
    for (size_t i = 0; i < 3; i++) {
        command(bad[i], 0, 0, &resp);
        /* An unknown command still gets its id echoed, but both response words keep their filling
           and one error is raised. */
        CHECK_EQ(resp.cmdId, bad[i]);
        CHECK_EQ(resp.resp0, 0xAAAA);
        CHECK_EQ(resp.resp1, 0xBBBB);
        CHECK_EQ(tl_policyRaises, 1);
        CHECK_EQ(tl_policyError.id, TL_E_BADCMD);
        CHECK_EQ(tl_policyError.mod, TL_MID_RTA);
        CHECK(tl_policyError.file == NULL);
        CHECK_EQ(tl_policyError.line, 64);
        CHECK_EQ(tl_policyError.arg1, bad[i]);
        CHECK_EQ(tl_policyError.arg2, 0);
    }

    /* With the L category on, commands and mask writes are logged. */
    tl_rtaMask |= 0x0004;
    command(1, (UArg)&maskWord, 0x10007, &resp);
    char expected[300];
    /* The command is logged with its argument as sent, 0x10007, and before the mask line, which
       shows the value that was stored, 0x7. */
    snprintf(expected, sizeof expected,
             "[t=0x0000001a] yvo.runtime.Rta: cmd 1: 0x%x 0x10007\n"
             "[t=0x0000001a] yvo.runtime.Rta: mask at 0x%x set to 0x7\n",
             (unsigned)(UArg)&maskWord, (unsigned)(UArg)&someMask);
    CHECK_STR(tl_outText(), expected);
    CHECK_EQ(someMask, 7);

    /* Without a logger nothing is written. */
    yvo_runtime_Rta_Module__loggerDefined__C = FALSE;
    command(0, (UArg)&maskWord, 0, &resp);
    CHECK_STR(tl_outText(), "");
    yvo_runtime_Rta_Module__loggerDefined__C = TRUE;

    /* A category that is always enabled needs no run-time mask. */
    tl_rtaMask = 0;
    yvo_runtime_Rta_Module__diagsEnabled__C = 0x0004;
    command(5, 0, 0, &resp);
    CHECK_STR(tl_outText(), "[t=0x0000001a] yvo.runtime.Rta: cmd 5: 0x0 0x0\n");
    /* ... but not one that is not included. */
    yvo_runtime_Rta_Module__diagsIncluded__C = 0x0010;
    command(5, 0, 0, &resp);
    CHECK_STR(tl_outText(), "");
    /* These settings are global, so they are put back once the check is done. */
    yvo_runtime_Rta_Module__diagsIncluded__C = 0xFFFF;
    yvo_runtime_Rta_Module__diagsEnabled__C = 0;

    yvo_runtime_Rta_ResponsePacket r = {0, 0, 0};
    yvo_runtime_Rta_acknowledgeCmd__E(&r);
    CHECK_EQ(r.resp0, 1);
}

int main(void)
{
    testDoPrint();
    testLoggerSys();
    testRta();
    return tl_finish("log_rta");
}

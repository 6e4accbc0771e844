/* Test layer: the outside parts that the runtime modules call (Error, System,
 * Text, the time-stamp front end, the proxies and the configuration), kept as
 * small as the tests allow, plus a tiny check harness. Test sources are built
 * with YVO_CONFIG_CONST defined empty, so they may change configuration values. */
#ifndef YVO_TESTS_LAYER_H
#define YVO_TESTS_LAYER_H

#include <stdio.h>
#include <string.h>

#include "yvo/runtime/Core.h"
#include "yvo/runtime/Log.h"
#include "yvo/runtime/Memory.h"
#include "yvo/runtime/Registry.h"
#include "yvo/runtime/Startup.h"
#include "yvo/runtime/System.h"
#include "yvo/runtime/knl/knl.h"

/* ---- check harness ---- */
extern int tl_failures;
void tl_fail(const char *file, int line, const char *what);
int tl_finish(const char *name);

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            tl_fail(__FILE__, __LINE__, #cond);                                                    \
        }                                                                                          \
    } while (0)

#define CHECK_EQ(a, b)                                                                             \
    do {                                                                                           \
        unsigned long tl_a = (unsigned long)(a), tl_b = (unsigned long)(b);                        \
        if (tl_a != tl_b) {                                                                        \
            char tl_msg[200];                                                                      \
            snprintf(tl_msg, sizeof tl_msg, "%s == %s (0x%lx vs 0x%lx)", #a, #b, tl_a, tl_b);      \
            tl_fail(__FILE__, __LINE__, tl_msg);                                                   \
        }                                                                                          \
    } while (0)

#define CHECK_STR(a, b)                                                                            \
    do {                                                                                           \
        const char *tl_a = (a), *tl_b = (b);                                                       \
        if (strcmp(tl_a, tl_b) != 0) {                                                             \
            char tl_msg[600];                                                                      \
            snprintf(tl_msg, sizeof tl_msg, "%s:\n  got      \"%s\"\n  expected \"%s\"", #a, tl_a, tl_b); \
            tl_fail(__FILE__, __LINE__, tl_msg);                                                   \
        }                                                                                          \
    } while (0)

/* ---- trace of outside calls, as "item;item;..." ---- */
void tl_trace(const char *fmt, ...);
const char *tl_traceText(void);
void tl_traceReset(void);

/* ---- system output (System_printf, aprintf, putch) ---- */
const char *tl_outText(void);
void tl_outReset(void);

/* ---- Error module ---- */
struct yvo_runtime_Error_Block {
    int raised;
    yvo_runtime_Types_ModuleId mod;
    CString file;
    Int line;
    yvo_runtime_Error_Id id;
    IArg arg1;
    IArg arg2;
};
void tl_errorInit(yvo_runtime_Error_Block *eb);
/* Errors raised without a block land here; the policy only counts them. */
extern yvo_runtime_Error_Block tl_policyError;
extern int tl_policyRaises;
void tl_errorReset(void);

/* Error, assertion and event ids of the test configuration. */
#define TL_E_MEMORY 0x00010000u
#define TL_E_ASSERT 0x00020000u
#define TL_E_NORTS 0x00030000u
#define TL_E_FREE 0x00040000u
#define TL_E_BADCMD 0x00050000u
#define TL_E_HEAPOWN 0x00060000u

/* Module ids and names */
#define TL_MID_RTA 0x8010
#define TL_MID_HEAPSTD 0x8011
#define TL_MID_HEAPMIN 0x8012
#define TL_MID_CORE 0x8013
#define TL_MID_GATEPROCESS 0x8014
#define TL_MID_MEMORY 0x8015
#define TL_MID_CFG_HEAPSTD 0x8020
#define TL_MID_CFG_HEAPMIN 0x8021
#define TL_MID_CFG_HEAP 0x8022
#define TL_MID_CFG_OTHER 0x8023
const char *tl_modName(Bits16 mid);

/* ---- system gate: depth, and faults of nesting ---- */
extern int tl_gateDepth;
extern int tl_gateEnters;
extern int tl_gateFaults;

/* ---- C library malloc, wrapped at link time ---- */
extern SizeT tl_lastMallocSize;
extern int tl_mallocDepthAtCall; /* gate depth seen by the last malloc */
extern int tl_mallocFail;

/* ---- C library fflush, wrapped at link time ---- */
/* The stream table of the target C library, which this test C library lacks: its second entry
 * stands for the standard output stream, and a flush of it flushes stdout. */
extern FILE _ftable[3];
extern FILE *tl_lastFlushed; /* the stream of the last fflush */
extern int tl_flushes;

/* ---- time stamps ---- */
extern yvo_runtime_Types_Timestamp64 tl_stamp; /* what the logger's proxy gives */
extern yvo_runtime_Types_FreqHz tl_freq;       /* what the time-stamp front end gives */

/* ---- OS proxies ---- */
extern int tl_proxyCreateFail;
extern Int tl_pendStatus;
extern Int tl_lastProxyKey;
extern Int tl_lastProxyCount;
extern Bits32 tl_lastProxySemKey;
extern int tl_lastProxyMode;

/* ---- configuration records the tests use ---- */
extern yvo_runtime_HeapStd_Object tl_defaultHeap;
extern const yvo_runtime_IHeap_Fxns__ yvo_runtime_HeapStd_Module__FXNS__C;
extern const yvo_runtime_IHeap_Fxns__ yvo_runtime_HeapMin_Module__FXNS__C;
extern yvo_runtime_LoggerSys_Object tl_logger;
extern yvo_runtime_Types_DiagsMask tl_heapStdMask, tl_heapMinMask, tl_coreMask, tl_gateProcessMask, tl_rtaMask;
extern yvo_runtime_Types_DiagsMask tl_registryMask;

#endif

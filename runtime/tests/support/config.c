/* Configuration of the test programs: the constants and state records that a
 * configuration tool would generate. Tests change them where a case needs to. */
#include "layer.h"

/* Sets the low sixteen bits only; the Bits32 masks it initialises keep their upper half zero. */
#define DIAGS_ALL 0xFFFFu

/* Common module constants: every category included; assertions and the log
 * events enabled through the run-time masks below. */
#define MODULE_DIAGS(M, id, mask)                                                                  \
    yvo_runtime_Types_DiagsMask mask = yvo_runtime_Diags_ASSERT;                                   \
    yvo_runtime_Types_ModuleId M##_Module__id__C = id;                                             \
    Bits32 M##_Module__diagsIncluded__C = DIAGS_ALL;                                               \
    Bits32 M##_Module__diagsEnabled__C = 0;                                                        \
    yvo_runtime_Types_DiagsMask *M##_Module__diagsMask__C = &mask

/* Each use defines five objects with external linkage, the closing semicolon coming from the use
   itself. The mask variable is named by the third argument, so that name must differ per module.
   The module's diagsMask pointer refers to this variable, so a test that changes tl_heapStdMask
   changes what is read through the pointer, with no second copy to update. */
MODULE_DIAGS(yvo_runtime_HeapStd, TL_MID_HEAPSTD, tl_heapStdMask);
MODULE_DIAGS(yvo_runtime_HeapMin, TL_MID_HEAPMIN, tl_heapMinMask);
MODULE_DIAGS(yvo_runtime_Core, TL_MID_CORE, tl_coreMask);
MODULE_DIAGS(yvo_runtime_knl_GateProcess, TL_MID_GATEPROCESS, tl_gateProcessMask);
MODULE_DIAGS(yvo_runtime_Rta, TL_MID_RTA, tl_rtaMask);

/* Error ids */
yvo_runtime_Error_Id yvo_runtime_Error_E_memory__C = TL_E_MEMORY;
yvo_runtime_Error_Id yvo_runtime_Assert_E_assertFailed__C = TL_E_ASSERT;
yvo_runtime_Error_Id yvo_runtime_HeapStd_E_noRTSMemory__C = TL_E_NORTS;
yvo_runtime_Error_Id yvo_runtime_HeapMin_E_freeError__C = TL_E_FREE;
yvo_runtime_Error_Id yvo_runtime_Rta_E_badCommand__C = TL_E_BADCMD;

/* Assertion ids: rope id in the high half, category in the low half. */
yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_zeroSize__C = 0x00010010u;
/* For example, 0x00050010 splits into rope id 5 and category 0x0010. The category is the same for
   all six ids here, so the high half alone tells them apart. */
yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_align__C = 0x00050010u;
yvo_runtime_Assert_Id yvo_runtime_HeapStd_A_invalidTotalFreeSize__C = 0x00060010u;
yvo_runtime_Assert_Id yvo_runtime_HeapMin_A_zeroSize__C = 0x00070010u;
yvo_runtime_Assert_Id yvo_runtime_Core_A_initializedParams__C = 0x00080010u;
yvo_runtime_Assert_Id yvo_runtime_knl_GateProcess_A_invalidKey__C = 0x00090010u;

/* Text */
Bool yvo_runtime_Text_isLoaded__C = TRUE;
Bits16 yvo_runtime_Text_unnamedModsLastId__C = 0x7000;
/* The Registry state further down starts from this same 0x7FFF, which lies 0xFFF (4095) above the
   limit for unnamed modules. Keep the two 0x7FFF values in step. */
Bits16 yvo_runtime_Text_registryModsLastId__C = 0x7FFF;
String yvo_runtime_Text_nameStatic__C = "{static}";
String yvo_runtime_Text_nameEmpty__C = "{empty}";

/* Startup: filled in by the test that runs it. */
static void noFxn(void)
{
}
yvo_runtime_Startup_Module_State yvo_runtime_Startup_Module__state__V = {NULL, FALSE, FALSE};
/* The count and the array pointer belong together: zero goes with NULL, and a test that installs
   functions has to set both. */
yvo_runtime_Startup_InitFxnArr yvo_runtime_Startup_firstFxns__C = {0, NULL};
yvo_runtime_Startup_InitFxnArr yvo_runtime_Startup_lastFxns__C = {0, NULL};
/* Points at an empty function rather than NULL, so a call through it is valid and does nothing. */
yvo_runtime_Startup_InitFxn yvo_runtime_Startup_execImpl__C = noFxn;
/* The const applies to the table entries, not to the pointer, so a test can aim this at a table of
   its own. */
const yvo_runtime_Startup_SFxn *yvo_runtime_Startup_sfxnTab__C = NULL;
const Bool *yvo_runtime_Startup_sfxnRts__C = NULL;
Int yvo_runtime_Startup_maxPasses__C = 1;

/* Registry and Diags */
yvo_runtime_Registry_Module_State yvo_runtime_Registry_Module__state__V = {NULL, 0x7FFF};
yvo_runtime_Types_DiagsMask tl_registryMask = 0x0001;
yvo_runtime_Types_DiagsMask *yvo_runtime_Registry_Module__diagsMask__C = &tl_registryMask;
/* One blank element, since a standard C array cannot have zero length; it gives dictBase something
   readable at index 0. */
static const yvo_runtime_Diags_DictElem emptyDict[] = {{0, NULL}};
const yvo_runtime_Diags_DictElem *yvo_runtime_Diags_dictBase__C = emptyDict;
Bool yvo_runtime_Diags_setMaskEnabled__C = FALSE;

/* Rta logs through a LoggerSys instance. */
static const yvo_runtime_Types_Base loggerBase = {NULL};
/* The initialisers are positional and must follow the member order of the struct. The functions
   are listed without casts, so the compiler checks their signatures here. */
const yvo_runtime_LoggerSys_Fxns__ yvo_runtime_LoggerSys_Module__FXNS__C = {
    &loggerBase,
    NULL,
    yvo_runtime_LoggerSys_enable__E,
    yvo_runtime_LoggerSys_disable__E,
    yvo_runtime_LoggerSys_write0__E,
    yvo_runtime_LoggerSys_write1__E,
    yvo_runtime_LoggerSys_write2__E,
    yvo_runtime_LoggerSys_write4__E,
    yvo_runtime_LoggerSys_write8__E,
    {NULL, NULL, NULL, 0},
};
yvo_runtime_LoggerSys_Object tl_logger = {&yvo_runtime_LoggerSys_Module__FXNS__C, TRUE};
Bool yvo_runtime_Rta_Module__loggerDefined__C = TRUE;
Ptr yvo_runtime_Rta_Module__loggerObj__C = &tl_logger;
/* This pointer reaches write2 directly instead of through the function table. The cast presents
   the instance parameter as a plain Ptr, and it also hides any later change to write2's signature
   from the compiler. */
void (*yvo_runtime_Rta_Module__loggerFxn2__C)(Ptr, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg,
                                              IArg) = (void (*)(Ptr, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId,
                                                                IArg, IArg))yvo_runtime_LoggerSys_write2__E;
void (*yvo_runtime_Rta_Module__loggerFxn4__C)(Ptr, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg, IArg,
                                              IArg, IArg) =
    (void (*)(Ptr, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg, IArg, IArg,
              IArg))yvo_runtime_LoggerSys_write4__E;
/* Split like the assertion ids: 3 and 4 in the high halves, with the same low half 0x0004 in both
   events. */
yvo_runtime_Log_Event yvo_runtime_Rta_LD_cmdRcvd__C = 0x00030004u;
yvo_runtime_Log_Event yvo_runtime_Rta_LD_writeMask__C = 0x00040004u;

/* Heaps: the default heap is a HeapStd instance without a budget of its own. */
static const yvo_runtime_Types_Base heapBase = {NULL};
/* The casts turn each function's instance parameter into void *, so that different heaps fit one
   interface type. They also silence signature mismatches, so check the order and parameters by
   hand when either side changes. */
const yvo_runtime_IHeap_Fxns__ yvo_runtime_HeapStd_Module__FXNS__C = {
    &heapBase,
    NULL,
    (Ptr(*)(void *, SizeT, SizeT, yvo_runtime_Error_Block *))yvo_runtime_HeapStd_alloc__E,
    (void (*)(void *, Ptr, SizeT))yvo_runtime_HeapStd_free__E,
    (Bool(*)(void *))yvo_runtime_HeapStd_isBlocking__E,
    (void (*)(void *, yvo_runtime_Memory_Stats *))yvo_runtime_HeapStd_getStats__E,
    {NULL, NULL, NULL, TL_MID_HEAPSTD},
};
/* Shares heapBase with the HeapStd table; the functions and the module id in the last entry are
   what differ. */
const yvo_runtime_IHeap_Fxns__ yvo_runtime_HeapMin_Module__FXNS__C = {
    &heapBase,
    NULL,
    (Ptr(*)(void *, SizeT, SizeT, yvo_runtime_Error_Block *))yvo_runtime_HeapMin_alloc__E,
    (void (*)(void *, Ptr, SizeT))yvo_runtime_HeapMin_free__E,
    (Bool(*)(void *))yvo_runtime_HeapMin_isBlocking__E,
    (void (*)(void *, yvo_runtime_Memory_Stats *))yvo_runtime_HeapMin_getStats__E,
    {NULL, NULL, NULL, TL_MID_HEAPMIN},
};
yvo_runtime_HeapStd_Object tl_defaultHeap = {&yvo_runtime_HeapStd_Module__FXNS__C, 0xFFFFFFFFu, 0xFFFFFFFFu};
/* The cast to the general handle relies on the object beginning with its function table pointer,
   as the initialiser of tl_defaultHeap shows. Keep that member first. */
yvo_runtime_IHeap_Handle yvo_runtime_Memory_defaultHeapInstance__C = (yvo_runtime_IHeap_Handle)&tl_defaultHeap;
yvo_runtime_Memory_Module_State yvo_runtime_Memory_Module__state__V = {8};
yvo_runtime_Types_ModuleId yvo_runtime_Memory_Module__id__C = TL_MID_MEMORY;
/* Writable and initialised once per program, so a change made by one test stays visible to the
   next unless it is put back. */
yvo_runtime_HeapStd_Module_State yvo_runtime_HeapStd_Module__state__V = {0x10000};
Bool yvo_runtime_HeapMin_freeError__C = TRUE;

/* SysMin */
static Char sysMinBuf[8];
/* Discards its output; the void casts only keep the compiler from warning about unused parameters. */
static void noOutput(Char *buf, UInt size)
{
    (void)buf;
    (void)size;
}
yvo_runtime_SysMin_Module_State yvo_runtime_SysMin_Module__state__V = {sysMinBuf, 0, FALSE};
/* The size follows the array by itself, but only while sysMinBuf stays an array: for a pointer,
   sizeof would give the size of the pointer, which may also be 8 and so hide the mistake. */
SizeT yvo_runtime_SysMin_bufSize__C = sizeof sysMinBuf;
Bool yvo_runtime_SysMin_flushAtExit__C = TRUE;
yvo_runtime_SysMin_OutputFxn yvo_runtime_SysMin_outputFunc__C = noOutput;

/* SysCallback: the module's own defaults. */
yvo_runtime_SysCallback_AbortFxn yvo_runtime_SysCallback_abortFxn__C = yvo_runtime_SysCallback_defaultAbort;
/* Each hook is a separate writable pointer, so a test can replace one and leave the others at
   their defaults; the replacement stays in force until it is restored. */
yvo_runtime_SysCallback_ExitFxn yvo_runtime_SysCallback_exitFxn__C = yvo_runtime_SysCallback_defaultExit;
yvo_runtime_SysCallback_FlushFxn yvo_runtime_SysCallback_flushFxn__C = yvo_runtime_SysCallback_defaultFlush;
yvo_runtime_SysCallback_PutchFxn yvo_runtime_SysCallback_putchFxn__C = yvo_runtime_SysCallback_defaultPutch;
yvo_runtime_SysCallback_ReadyFxn yvo_runtime_SysCallback_readyFxn__C = yvo_runtime_SysCallback_defaultReady;

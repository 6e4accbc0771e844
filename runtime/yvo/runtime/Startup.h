/* Start-up sequencing of the runtime modules. */
#ifndef YVO_RUNTIME_STARTUP_H
#define YVO_RUNTIME_STARTUP_H

#include "yvo/runtime/std.h"

/* Declares the state, configuration tables and functions of the start-up sequence. Two kinds of
   function take part: an init function is called from the first or last list without an argument,
   while a start function is called again with the state it returned before, beginning at 0, until
   it returns DONE. */
typedef void (*yvo_runtime_Startup_InitFxn)(void);
typedef Int (*yvo_runtime_Startup_SFxn)(Int state);

typedef struct yvo_runtime_Startup_InitFxnArr {
    Int length;
    const yvo_runtime_Startup_InitFxn *elem;
} yvo_runtime_Startup_InitFxnArr;

typedef struct yvo_runtime_Startup_Module_State {
    /* Points to the caller's state array while startMods works, and is NULL again when it returns. */
    Int *stateTab;
    Bool execFlag;
    Bool rtsDoneFlag;
} yvo_runtime_Startup_Module_State;

#define yvo_runtime_Startup_DONE (-1)

extern yvo_runtime_Startup_Module_State yvo_runtime_Startup_Module__state__V;
extern YVO_CONFIG_CONST yvo_runtime_Startup_InitFxnArr yvo_runtime_Startup_firstFxns__C;
extern YVO_CONFIG_CONST yvo_runtime_Startup_InitFxnArr yvo_runtime_Startup_lastFxns__C;
extern YVO_CONFIG_CONST yvo_runtime_Startup_InitFxn yvo_runtime_Startup_execImpl__C;
extern const yvo_runtime_Startup_SFxn *YVO_CONFIG_CONST yvo_runtime_Startup_sfxnTab__C;
/* Parallel to sfxnTab: both need at least as many entries as the len given to startMods. */
extern const Bool *YVO_CONFIG_CONST yvo_runtime_Startup_sfxnRts__C;
/* The early call of the runtime's own modules does not count as a pass. */
extern YVO_CONFIG_CONST Int yvo_runtime_Startup_maxPasses__C;

extern void yvo_runtime_Startup_exec__E(void);
extern Bool yvo_runtime_Startup_rtsDone__E(void);
extern void yvo_runtime_Startup_startMods__I(Int *state, Int len);

/* Provided by the System module. */
extern void yvo_runtime_System_abort__E(CString str);

/* Start-up auto-initialisation, called once by the boot code. */
extern void __VX_auto_init(void);

#endif

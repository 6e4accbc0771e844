/* Start-up sequencing: first functions, module start functions, last functions. */
#include "yvo/runtime/Startup.h"

/* Runs the start-up sequence once and steps modules to completion. exec calls the first functions,
   the configured execImpl function and the last functions in that order; startMods calls each
   module's start function with its latest state until all have returned DONE or the passes run
   out. */
#define module (&yvo_runtime_Startup_Module__state__V)

static void callAll(const yvo_runtime_Startup_InitFxnArr *arr)
{
    for (Int i = 0; i < arr->length; i++) {
        arr->elem[i]();
    }
}

void yvo_runtime_Startup_exec__E(void)
{
    if (module->execFlag) {
        return;
    }
    /* Set before anything is called, so a nested or later exec returns at once. */
    module->execFlag = TRUE;
    callAll(&yvo_runtime_Startup_firstFxns__C);
    yvo_runtime_Startup_execImpl__C();
    callAll(&yvo_runtime_Startup_lastFxns__C);
}

Bool yvo_runtime_Startup_rtsDone__E(void)
{
    return module->rtsDoneFlag;
}

void yvo_runtime_Startup_startMods__I(Int *state, Int len)
{
    const yvo_runtime_Startup_SFxn *sfxns = yvo_runtime_Startup_sfxnTab__C;
    const Bool *rts = yvo_runtime_Startup_sfxnRts__C;

    for (Int i = 0; i < len; i++) {
        state[i] = 0;
    }
    module->stateTab = state;

    /* The runtime's own modules get their first call before all others. */
    for (Int i = 0; i < len; i++) {
        if (rts[i]) {
            state[i] = sfxns[i](0);
        }
    }
    /* TRUE means that each runtime module has had its first call, not that it has returned DONE. */
    module->rtsDoneFlag = TRUE;

    for (Int pass = 0; pass < yvo_runtime_Startup_maxPasses__C; pass++) {
        Bool done = TRUE;
        for (Int j = 0; j < len; j++) {
            /* A finished module is not called again; the others get back the state they returned
               last. */
            if (state[j] != yvo_runtime_Startup_DONE) {
                state[j] = sfxns[j](state[j]);
            }
            if (state[j] != yvo_runtime_Startup_DONE) {
                done = FALSE;
            }
        }
        if (done) {
            module->stateTab = NULL;
            return;
        }
    }

    yvo_runtime_System_abort__E("yvo.runtime.Startup: 'maxPasses' exceeded");
    module->stateTab = NULL;
}

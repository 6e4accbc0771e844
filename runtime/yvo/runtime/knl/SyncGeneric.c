/* A sync object that calls functions the user supplies. */
#include "yvo/runtime/knl/knl.h"

void yvo_runtime_knl_SyncGeneric_Instance_init__E(yvo_runtime_knl_SyncGeneric_Object *obj,
                                                  const yvo_runtime_knl_SyncGeneric_Params *prms)
{
    obj->userSignal = prms->userSignal;
    obj->signalArg = prms->signalArg;
    obj->userWait = prms->userWait;
    obj->waitArg = prms->waitArg;
    obj->userQuery = prms->userQuery;
}

Bool yvo_runtime_knl_SyncGeneric_query__E(yvo_runtime_knl_SyncGeneric_Object *obj, Int qual)
{
    return obj->userQuery != NULL ? obj->userQuery(qual) : FALSE;
}

void yvo_runtime_knl_SyncGeneric_signal__E(yvo_runtime_knl_SyncGeneric_Object *obj)
{
    if (obj->userSignal != NULL) {
        obj->userSignal(obj->signalArg);
    }
}

Int yvo_runtime_knl_SyncGeneric_wait__E(yvo_runtime_knl_SyncGeneric_Object *obj, UInt timeout,
                                        yvo_runtime_Error_Block *eb)
{
    (void)eb;
    if (obj->userWait == NULL) {
        return yvo_runtime_knl_ISync_WaitStatus_TIMEOUT;
    }
    /* Any true answer of the user's function is a success, never a status of its own. */
    return obj->userWait(obj->waitArg, timeout) ? yvo_runtime_knl_ISync_WaitStatus_SUCCESS
                                                : yvo_runtime_knl_ISync_WaitStatus_TIMEOUT;
}

/* A sync object (wait/signal) on a binary thread semaphore. */
#include "yvo/runtime/knl/knl.h"

Int yvo_runtime_knl_SyncSemThread_Instance_init__E(yvo_runtime_knl_SyncSemThread_Object *obj,
                                                   const yvo_runtime_knl_SyncSemThread_Params *prms,
                                                   yvo_runtime_Error_Block *eb)
{
    (void)prms;
    obj->semThread = NULL;
    yvo_runtime_knl_SemThread_Params semPrms;
    yvo_runtime_knl_SemThread_Params__init__S(&semPrms, NULL, sizeof(semPrms), sizeof(yvo_runtime_IInstance_Params));
    semPrms.mode = yvo_runtime_knl_ISemaphore_Mode_BINARY;
    obj->semThread = yvo_runtime_knl_SemThread_create(0, &semPrms, eb);
    /* A creation that failed has been reported through the error block; the
     * caller learns of it from the status and finalises the instance. */
    return obj->semThread != NULL ? 0 : 1;
}

void yvo_runtime_knl_SyncSemThread_Instance_finalize__E(yvo_runtime_knl_SyncSemThread_Object *obj, Int status)
{
    (void)status;
    if (obj->semThread != NULL) {
        yvo_runtime_knl_SemThread_delete(&obj->semThread);
    }
}

Bool yvo_runtime_knl_SyncSemThread_query__E(yvo_runtime_knl_SyncSemThread_Object *obj, Int qual)
{
    (void)obj;
    return qual == yvo_runtime_knl_ISync_Q_BLOCKING;
}

void yvo_runtime_knl_SyncSemThread_signal__E(yvo_runtime_knl_SyncSemThread_Object *obj)
{
    if (obj->semThread != NULL) {
        yvo_runtime_knl_SemThread_post__E(obj->semThread, NULL);
    }
}

Int yvo_runtime_knl_SyncSemThread_wait__E(yvo_runtime_knl_SyncSemThread_Object *obj, UInt timeout,
                                          yvo_runtime_Error_Block *eb)
{
    if (obj->semThread == NULL) {
        /* The semaphore was never made: nothing to wait on. */
        return yvo_runtime_knl_ISync_WaitStatus_ERROR;
    }
    switch (yvo_runtime_knl_SemThread_pend__E(obj->semThread, timeout, eb)) {
    case yvo_runtime_knl_ISemaphore_PendStatus_SUCCESS:
        return yvo_runtime_knl_ISync_WaitStatus_SUCCESS;
    case yvo_runtime_knl_ISemaphore_PendStatus_TIMEOUT:
        return yvo_runtime_knl_ISync_WaitStatus_TIMEOUT;
    default:
        return yvo_runtime_knl_ISync_WaitStatus_ERROR;
    }
}

/* A counting or binary semaphore between threads, over the configured proxy. */
#include "yvo/runtime/knl/knl.h"

Int yvo_runtime_knl_SemThread_Instance_init__E(yvo_runtime_knl_SemThread_Object *obj, Int count,
                                               const yvo_runtime_knl_SemThread_Params *prms,
                                               yvo_runtime_Error_Block *eb)
{
    yvo_runtime_knl_SemThread_Proxy_Params proxyPrms;
    yvo_runtime_knl_SemThread_Proxy_Params__init__S(&proxyPrms, NULL, sizeof(proxyPrms),
                                                    sizeof(yvo_runtime_IInstance_Params));
    proxyPrms.mode = prms->mode;
    obj->proxyHandle = yvo_runtime_knl_SemThread_Proxy_create(count, &proxyPrms, eb);
    /* A creation that failed has been reported through the error block; the
     * caller learns of it from the status and finalises the instance. */
    return obj->proxyHandle != NULL ? 0 : 1;
}

void yvo_runtime_knl_SemThread_Instance_finalize__E(yvo_runtime_knl_SemThread_Object *obj, Int status)
{
    (void)status;
    if (obj->proxyHandle != NULL) {
        yvo_runtime_knl_SemThread_Proxy_delete(&obj->proxyHandle);
    }
}

Int yvo_runtime_knl_SemThread_pend__E(yvo_runtime_knl_SemThread_Object *obj, UInt timeout,
                                      yvo_runtime_Error_Block *eb)
{
    return yvo_runtime_knl_SemThread_Proxy_pend__E(obj->proxyHandle, timeout, eb);
}

Bool yvo_runtime_knl_SemThread_post__E(yvo_runtime_knl_SemThread_Object *obj, yvo_runtime_Error_Block *eb)
{
    return yvo_runtime_knl_SemThread_Proxy_post__E(obj->proxyHandle, eb);
}

/* A gate between threads, over the configured proxy. */
#include "yvo/runtime/knl/knl.h"

Int yvo_runtime_knl_GateThread_Instance_init__E(yvo_runtime_knl_GateThread_Object *obj,
                                                const yvo_runtime_knl_GateThread_Params *prms,
                                                yvo_runtime_Error_Block *eb)
{
    (void)prms;
    obj->proxyHandle = yvo_runtime_knl_GateThread_Proxy_create(NULL, eb);
    /* A creation that failed has been reported through the error block; the
     * caller learns of it from the status and finalises the instance. */
    return obj->proxyHandle != NULL ? 0 : 1;
}

void yvo_runtime_knl_GateThread_Instance_finalize__E(yvo_runtime_knl_GateThread_Object *obj, Int status)
{
    (void)status;
    if (obj->proxyHandle != NULL) {
        yvo_runtime_knl_GateThread_Proxy_delete(&obj->proxyHandle);
    }
}

IArg yvo_runtime_knl_GateThread_enter__E(yvo_runtime_knl_GateThread_Object *obj)
{
    return yvo_runtime_knl_GateThread_Proxy_enter__E(obj->proxyHandle);
}

void yvo_runtime_knl_GateThread_leave__E(yvo_runtime_knl_GateThread_Object *obj, IArg key)
{
    yvo_runtime_knl_GateThread_Proxy_leave__E(obj->proxyHandle, key);
}

Bool yvo_runtime_knl_GateThread_query__E(Int qual)
{
    return yvo_runtime_knl_GateThread_Proxy_query__E(qual);
}

/* A gate between processes, over the configured proxy. */
#include "yvo/runtime/knl/knl.h"


/* Wraps a proxy gate, which does the actual locking: init creates it from the given key, enter,
   leave and getReferenceCount pass their arguments on to it, and finalize deletes it. The instance
   holds nothing but the proxy handle, so enter and leave need an instance whose init returned 0. */
Int yvo_runtime_knl_GateProcess_Instance_init__E(yvo_runtime_knl_GateProcess_Object *obj,
                                                 const yvo_runtime_knl_GateProcess_Params *prms,
                                                 yvo_runtime_Error_Block *eb)
{
    /* The key is checked just when the module's diagnostics ask for it; otherwise -1 goes on to
       the proxy unchecked. */
    YVO_ASSERT(yvo_runtime_knl_GateProcess, 33, yvo_runtime_knl_GateProcess_A_invalidKey__C, prms->key != -1);

    yvo_runtime_knl_GateProcess_Proxy_Params proxyPrms;
    yvo_runtime_knl_GateProcess_Proxy_Params__init__S(&proxyPrms, NULL, sizeof(proxyPrms),
                                                      sizeof(yvo_runtime_IInstance_Params));
    /* Set after the init call, which could otherwise overwrite it. */
    proxyPrms.key = prms->key;
    obj->proxyHandle = yvo_runtime_knl_GateProcess_Proxy_create(&proxyPrms, eb);
    /* A creation that failed has been reported through the error block; the
     * caller learns of it from the status and finalises the instance. */
    return obj->proxyHandle != NULL ? 0 : 1;
}

void yvo_runtime_knl_GateProcess_Instance_finalize__E(yvo_runtime_knl_GateProcess_Object *obj, Int status)
{
    (void)status;
    /* The handle is NULL when init could not create the proxy, and then there is nothing to
       delete. */
    if (obj->proxyHandle != NULL) {
        yvo_runtime_knl_GateProcess_Proxy_delete(&obj->proxyHandle);
    }
}

IArg yvo_runtime_knl_GateProcess_enter__E(yvo_runtime_knl_GateProcess_Object *obj)
{
    /* The returned key belongs to this entry and has to be handed to the matching leave. */
    return yvo_runtime_knl_GateProcess_Proxy_enter__E(obj->proxyHandle);
}

void yvo_runtime_knl_GateProcess_leave__E(yvo_runtime_knl_GateProcess_Object *obj, IArg key)
{
    yvo_runtime_knl_GateProcess_Proxy_leave__E(obj->proxyHandle, key);
}

Int yvo_runtime_knl_GateProcess_getReferenceCount__E(yvo_runtime_knl_GateProcess_Object *obj,
                                                     yvo_runtime_Error_Block *eb)
{
    return yvo_runtime_knl_GateProcess_Proxy_getReferenceCount__E(obj->proxyHandle, eb);
}

Bool yvo_runtime_knl_GateProcess_query__E(Int qual)
{
    return yvo_runtime_knl_GateProcess_Proxy_query__E(qual);
}

/* Gates, semaphores and sync objects over operating-system proxies. */
#ifndef YVO_RUNTIME_KNL_KNL_H
#define YVO_RUNTIME_KNL_KNL_H

#include "yvo/runtime/diags.h"

/* Declares thin gate, semaphore and sync objects whose real work is done elsewhere. The gates and
   semaphores hold a handle to an operating-system proxy; SyncSemThread builds on a SemThread, and
   SyncGeneric on functions the user supplies. For the objects that create something, init returns
   0 on success and another value on failure, and finalize must follow in both cases to release
   what was made. Enter, leave, pend and post pass straight through to the proxy, so init has to
   succeed before they are used. */
typedef unsigned char yvo_runtime_knl_ISemaphore_Mode;
#define yvo_runtime_knl_ISemaphore_Mode_COUNTING 0
#define yvo_runtime_knl_ISemaphore_Mode_BINARY 1

/* Just 1 is a success. ERROR is not zero, so a status must be compared with SUCCESS and not merely
   tested for being true. */
#define yvo_runtime_knl_ISemaphore_PendStatus_ERROR (-1)
#define yvo_runtime_knl_ISemaphore_PendStatus_TIMEOUT 0
#define yvo_runtime_knl_ISemaphore_PendStatus_SUCCESS 1

/* The same numbers as the pend statuses, yet SyncSemThread translates them case by case, so either
   set can change without the other. A pend status it does not know becomes ERROR. */
#define yvo_runtime_knl_ISync_WaitStatus_ERROR (-1)
#define yvo_runtime_knl_ISync_WaitStatus_TIMEOUT 0
#define yvo_runtime_knl_ISync_WaitStatus_SUCCESS 1

#define yvo_runtime_knl_IGateProvider_Q_BLOCKING 1
/* Equal in value to the gate's constant but a question to a sync object; keep the two apart in
   calls of query. */
#define yvo_runtime_knl_ISync_Q_BLOCKING 1

/* Common head of the parameter structures. It must stay first and in this order, so that all of
   them begin alike. The last field has no semicolon, because the place of use supplies it. */
#define YVO_KNL_PARAMS_HEADER                                                                      \
    SizeT __size;                                                                                  \
    const void *__self;                                                                            \
    void *__fxns;                                                                                  \
    yvo_runtime_IInstance_Params *instance

/* GateProcess */
typedef struct yvo_runtime_knl_GateProcess_Object {
    /* Not written by the init functions, so whoever sets up the object has to fill it in. */
    const void *__fxns;
    /* NULL after a failed creation; finalize relies on that to know whether there is a proxy to
       delete. */
    Ptr proxyHandle;
} yvo_runtime_knl_GateProcess_Object;

typedef struct yvo_runtime_knl_GateProcess_Params {
    YVO_KNL_PARAMS_HEADER;
    /* Handed to the proxy as it is. The value -1 is the one the invalidKey assertion refuses. */
    Int key;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_GateProcess_Params;

/* The proxy shares the layout, but init fills a fresh structure and copies the key alone. A field
   added to the parameters must be copied there as well to reach the proxy. */
typedef yvo_runtime_knl_GateProcess_Params yvo_runtime_knl_GateProcess_Proxy_Params;

YVO_DECLARE_MODULE_DIAGS(yvo_runtime_knl_GateProcess);
/* Its low 16 bits select the diagnostics categories under which the key is checked. */
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_knl_GateProcess_A_invalidKey__C;

/* Returns 0 when the proxy was created and 1 when not; details of the failure are in the error
   block. */
extern Int yvo_runtime_knl_GateProcess_Instance_init__E(yvo_runtime_knl_GateProcess_Object *obj,
                                                        const yvo_runtime_knl_GateProcess_Params *prms,
                                                        yvo_runtime_Error_Block *eb);
/* Works the same for a complete and a failed init: it ignores status and goes by the handle. */
extern void yvo_runtime_knl_GateProcess_Instance_finalize__E(yvo_runtime_knl_GateProcess_Object *obj, Int status);
extern IArg yvo_runtime_knl_GateProcess_enter__E(yvo_runtime_knl_GateProcess_Object *obj);
/* Takes the key that the matching enter returned; with nested entries, each leave needs the key of
   its own enter. */
extern void yvo_runtime_knl_GateProcess_leave__E(yvo_runtime_knl_GateProcess_Object *obj, IArg key);
extern Int yvo_runtime_knl_GateProcess_getReferenceCount__E(yvo_runtime_knl_GateProcess_Object *obj,
                                                            yvo_runtime_Error_Block *eb);
/* Takes no instance, so the answer concerns the configured proxy as a whole and can be asked for
   before a gate exists. */
extern Bool yvo_runtime_knl_GateProcess_query__E(Int qual);

/* Callers pass NULL as src, the size of the whole structure as psz and the size of
   yvo_runtime_IInstance_Params as isz, and set their own fields afterwards. */
extern void yvo_runtime_knl_GateProcess_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz);
/* A NULL result is what the init function turns into status 1. */
extern Ptr yvo_runtime_knl_GateProcess_Proxy_create(const yvo_runtime_knl_GateProcess_Proxy_Params *prms,
                                                    yvo_runtime_Error_Block *eb);
/* Takes the address of the handle, not the handle itself. */
extern void yvo_runtime_knl_GateProcess_Proxy_delete(Ptr *handlep);
extern IArg yvo_runtime_knl_GateProcess_Proxy_enter__E(Ptr proxy);
extern void yvo_runtime_knl_GateProcess_Proxy_leave__E(Ptr proxy, IArg key);
extern Int yvo_runtime_knl_GateProcess_Proxy_getReferenceCount__E(Ptr proxy, yvo_runtime_Error_Block *eb);
extern Bool yvo_runtime_knl_GateProcess_Proxy_query__E(Int qual);

/* GateThread */
typedef struct yvo_runtime_knl_GateThread_Object {
    const void *__fxns;
    /* The gate's whole state besides the function table; enter and leave use it without a test for
       NULL. */
    Ptr proxyHandle;
} yvo_runtime_knl_GateThread_Object;

/* Has no field of its own beyond the common ones, and init does not read it. */
typedef struct yvo_runtime_knl_GateThread_Params {
    YVO_KNL_PARAMS_HEADER;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_GateThread_Params;

/* Ignores prms, so NULL may be passed for it; the error block goes on to the proxy. */
extern Int yvo_runtime_knl_GateThread_Instance_init__E(yvo_runtime_knl_GateThread_Object *obj,
                                                       const yvo_runtime_knl_GateThread_Params *prms,
                                                       yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_GateThread_Instance_finalize__E(yvo_runtime_knl_GateThread_Object *obj, Int status);
extern IArg yvo_runtime_knl_GateThread_enter__E(yvo_runtime_knl_GateThread_Object *obj);
extern void yvo_runtime_knl_GateThread_leave__E(yvo_runtime_knl_GateThread_Object *obj, IArg key);
extern Bool yvo_runtime_knl_GateThread_query__E(Int qual);

/* Called with NULL for prms, since a thread gate has nothing to configure. */
extern Ptr yvo_runtime_knl_GateThread_Proxy_create(const void *prms, yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_GateThread_Proxy_delete(Ptr *handlep);
extern IArg yvo_runtime_knl_GateThread_Proxy_enter__E(Ptr proxy);
extern void yvo_runtime_knl_GateThread_Proxy_leave__E(Ptr proxy, IArg key);
extern Bool yvo_runtime_knl_GateThread_Proxy_query__E(Int qual);

/* SemProcess */
typedef struct yvo_runtime_knl_SemProcess_Object {
    const void *__fxns;
    Ptr proxyHandle;
} yvo_runtime_knl_SemProcess_Object;

typedef struct yvo_runtime_knl_SemProcess_Params {
    YVO_KNL_PARAMS_HEADER;
    /* One of the ISemaphore mode constants, COUNTING or BINARY. */
    yvo_runtime_knl_ISemaphore_Mode mode;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_SemProcess_Params;

typedef yvo_runtime_knl_SemProcess_Params yvo_runtime_knl_SemProcess_Proxy_Params;

/* Unlike GateProcess, where the key is a field of the parameters, the key is an argument here, and
   it is unsigned. */
extern Int yvo_runtime_knl_SemProcess_Instance_init__E(yvo_runtime_knl_SemProcess_Object *obj, Int count,
                                                       Bits32 key, const yvo_runtime_knl_SemProcess_Params *prms,
                                                       yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_SemProcess_Instance_finalize__E(yvo_runtime_knl_SemProcess_Object *obj, Int status);
/* Yields one of the pend statuses, not a Bool; compare with the Bool result of post. */
extern Int yvo_runtime_knl_SemProcess_pend__E(yvo_runtime_knl_SemProcess_Object *obj, UInt timeout,
                                              yvo_runtime_Error_Block *eb);
extern Bool yvo_runtime_knl_SemProcess_post__E(yvo_runtime_knl_SemProcess_Object *obj, yvo_runtime_Error_Block *eb);

extern void yvo_runtime_knl_SemProcess_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz);
/* Takes count and key beside the parameters, in the same order as the instance's init. */
extern Ptr yvo_runtime_knl_SemProcess_Proxy_create(Int count, Bits32 key,
                                                   const yvo_runtime_knl_SemProcess_Proxy_Params *prms,
                                                   yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_SemProcess_Proxy_delete(Ptr *handlep);
extern Int yvo_runtime_knl_SemProcess_Proxy_pend__E(Ptr proxy, UInt timeout, yvo_runtime_Error_Block *eb);
extern Bool yvo_runtime_knl_SemProcess_Proxy_post__E(Ptr proxy, yvo_runtime_Error_Block *eb);

/* SemThread */
typedef struct yvo_runtime_knl_SemThread_Object {
    const void *__fxns;
    /* Set by init and tested by finalize; pend and post hand it on untested. */
    Ptr proxyHandle;
} yvo_runtime_knl_SemThread_Object;

typedef struct yvo_runtime_knl_SemThread_Params {
    YVO_KNL_PARAMS_HEADER;
    /* Copied by init into the proxy's parameters; SyncSemThread sets it to BINARY. */
    yvo_runtime_knl_ISemaphore_Mode mode;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_SemThread_Params;

/* Same layout as the instance's parameters, but mode is the single field init carries over; a new
   one needs its own copy there. */
typedef yvo_runtime_knl_SemThread_Params yvo_runtime_knl_SemThread_Proxy_Params;

/* The starting count goes to the proxy unchanged, without a range check of its own. prms is read
   for the mode, so it must not be NULL. */
extern Int yvo_runtime_knl_SemThread_Instance_init__E(yvo_runtime_knl_SemThread_Object *obj, Int count,
                                                      const yvo_runtime_knl_SemThread_Params *prms,
                                                      yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_SemThread_Instance_finalize__E(yvo_runtime_knl_SemThread_Object *obj, Int status);
/* Returns the proxy's status unchanged; timeout is passed on without conversion, so its unit is
   the proxy's. */
extern Int yvo_runtime_knl_SemThread_pend__E(yvo_runtime_knl_SemThread_Object *obj, UInt timeout,
                                             yvo_runtime_Error_Block *eb);
extern Bool yvo_runtime_knl_SemThread_post__E(yvo_runtime_knl_SemThread_Object *obj, yvo_runtime_Error_Block *eb);

extern void yvo_runtime_knl_SemThread_Proxy_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz);
extern Ptr yvo_runtime_knl_SemThread_Proxy_create(Int count, const yvo_runtime_knl_SemThread_Proxy_Params *prms,
                                                  yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_SemThread_Proxy_delete(Ptr *handlep);
extern Int yvo_runtime_knl_SemThread_Proxy_pend__E(Ptr proxy, UInt timeout, yvo_runtime_Error_Block *eb);
extern Bool yvo_runtime_knl_SemThread_Proxy_post__E(Ptr proxy, yvo_runtime_Error_Block *eb);

/* The SemThread module's own generated functions. */
extern void yvo_runtime_knl_SemThread_Params__init__S(Ptr prms, const void *src, SizeT psz, SizeT isz);
/* SyncSemThread calls it with a count of 0 and treats a NULL result as a failed init. */
extern yvo_runtime_knl_SemThread_Object *yvo_runtime_knl_SemThread_create(Int count,
                                                                         const yvo_runtime_knl_SemThread_Params *prms,
                                                                         yvo_runtime_Error_Block *eb);
/* Needs the address of the caller's pointer; SyncSemThread calls it just for a semaphore that was
   made. */
extern void yvo_runtime_knl_SemThread_delete(yvo_runtime_knl_SemThread_Object **handlep);

/* SyncSemThread */
typedef struct yvo_runtime_knl_SyncSemThread_Object {
    const void *__fxns;
    /* Owned by the sync object: created in its init and deleted in its finalize. It is set to NULL
       before the creation starts. */
    yvo_runtime_knl_SemThread_Object *semThread;
} yvo_runtime_knl_SyncSemThread_Object;

typedef struct yvo_runtime_knl_SyncSemThread_Params {
    YVO_KNL_PARAMS_HEADER;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_SyncSemThread_Params;

/* The semaphore is binary and starts at 0, so a wait succeeds after a signal, and several signals
   before one wait count as one. prms is not read. */
extern Int yvo_runtime_knl_SyncSemThread_Instance_init__E(yvo_runtime_knl_SyncSemThread_Object *obj,
                                                          const yvo_runtime_knl_SyncSemThread_Params *prms,
                                                          yvo_runtime_Error_Block *eb);
extern void yvo_runtime_knl_SyncSemThread_Instance_finalize__E(yvo_runtime_knl_SyncSemThread_Object *obj,
                                                               Int status);
/* TRUE for Q_BLOCKING and FALSE for any other question; the object is not looked at. */
extern Bool yvo_runtime_knl_SyncSemThread_query__E(yvo_runtime_knl_SyncSemThread_Object *obj, Int qual);
/* Does nothing when the semaphore was not made. */
extern void yvo_runtime_knl_SyncSemThread_signal__E(yvo_runtime_knl_SyncSemThread_Object *obj);
/* Gives ERROR at once when there is no semaphore; otherwise the pend status is translated into a
   wait status. */
extern Int yvo_runtime_knl_SyncSemThread_wait__E(yvo_runtime_knl_SyncSemThread_Object *obj, UInt timeout,
                                                 yvo_runtime_Error_Block *eb);

/* SyncGeneric */
typedef void (*yvo_runtime_knl_SyncGeneric_SignalFunc)(UArg arg);
/* Answers TRUE for a signal received and FALSE for a timeout; it has no way to report an error. */
typedef Bool (*yvo_runtime_knl_SyncGeneric_WaitFunc)(UArg arg, UInt timeout);
typedef Bool (*yvo_runtime_knl_SyncGeneric_QueryFunc)(Int qual);

/* Holds plain copies of the user's pointers and arguments. Nothing is allocated, which is why
   there is no finalize. */
typedef struct yvo_runtime_knl_SyncGeneric_Object {
    const void *__fxns;
    /* May be NULL, and signal then does nothing. */
    yvo_runtime_knl_SyncGeneric_SignalFunc userSignal;
    UArg signalArg;
    /* May be NULL, and wait then reports TIMEOUT at once without waiting for the time given. */
    yvo_runtime_knl_SyncGeneric_WaitFunc userWait;
    UArg waitArg;
    /* May be NULL, and query then answers FALSE to every question. */
    yvo_runtime_knl_SyncGeneric_QueryFunc userQuery;
} yvo_runtime_knl_SyncGeneric_Object;

/* Its five user fields are copied at init, so later changes to this structure do not reach the
   object. */
typedef struct yvo_runtime_knl_SyncGeneric_Params {
    YVO_KNL_PARAMS_HEADER;
    yvo_runtime_knl_SyncGeneric_SignalFunc userSignal;
    UArg signalArg;
    yvo_runtime_knl_SyncGeneric_WaitFunc userWait;
    UArg waitArg;
    yvo_runtime_knl_SyncGeneric_QueryFunc userQuery;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_knl_SyncGeneric_Params;

/* Returns no status, since copying the fields cannot fail; prms itself must not be NULL. */
extern void yvo_runtime_knl_SyncGeneric_Instance_init__E(yvo_runtime_knl_SyncGeneric_Object *obj,
                                                         const yvo_runtime_knl_SyncGeneric_Params *prms);
extern Bool yvo_runtime_knl_SyncGeneric_query__E(yvo_runtime_knl_SyncGeneric_Object *obj, Int qual);
extern void yvo_runtime_knl_SyncGeneric_signal__E(yvo_runtime_knl_SyncGeneric_Object *obj);
/* Never returns ERROR and leaves the error block alone: the user's answer becomes SUCCESS or
   TIMEOUT. */
extern Int yvo_runtime_knl_SyncGeneric_wait__E(yvo_runtime_knl_SyncGeneric_Object *obj, UInt timeout,
                                               yvo_runtime_Error_Block *eb);

#endif

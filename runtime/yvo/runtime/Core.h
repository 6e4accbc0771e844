/* Instance life cycle of modules that have instances. */
#ifndef YVO_RUNTIME_CORE_H
#define YVO_RUNTIME_CORE_H

#include "yvo/runtime/Memory.h"

/* Describes a module's object type and holds the steps that creation in heap memory and
   construction in the caller's memory share. Both prepare the parameters first and then fill the
   new object from them; deletion and destruction share the finalizer call. The descriptor supplies
   the heap, sizes, default parameters and list head. */
typedef struct yvo_runtime_Core_ObjDesc {
    Ptr fxnTab;
    yvo_runtime_Types_Link *modLink;
    SizeT objAlign;
    yvo_runtime_IHeap_Handle objHeap;
    /* Byte offset of the name pointer within the object; 0 means that no name is stored. */
    SizeT objName;
    /* Includes the instance header that lies before a heap object. */
    SizeT objSize;
    const void *prmsInit;
    SizeT prmsSize;
} yvo_runtime_Core_ObjDesc;

/* Marks a type whose objects get no function table pointer. NULL would not do, as it would be
   stored like a table address. */
#define yvo_runtime_Core_NO_FXNTAB ((Ptr)0xFFFFFFFFu)

typedef Ptr yvo_runtime_Text_CordAddr;

YVO_DECLARE_MODULE_DIAGS(yvo_runtime_Core);
extern YVO_CONFIG_CONST yvo_runtime_Assert_Id yvo_runtime_Core_A_initializedParams__C;

extern Ptr yvo_runtime_Core_createObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr curObj, Ptr resPrms,
                                            const void *argPrms, SizeT argPrmsSize, yvo_runtime_Error_Block *eb);
extern void yvo_runtime_Core_deleteObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Fxn finalFxn, Int istat,
                                             Bool consFlg);
extern Ptr yvo_runtime_Core_constructObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Ptr resPrms,
                                               const void *argPrms, SizeT argPrmsSize, yvo_runtime_Error_Block *eb);
extern void yvo_runtime_Core_destructObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Fxn finalFxn,
                                               Int istat, Bool consFlg);
extern void yvo_runtime_Core_assignParams__I(Ptr dstPrms, const void *srcPrms, SizeT mpsz, SizeT ipsz);
extern void yvo_runtime_Core_assignLabel__I(yvo_runtime_Types_Label *lab, yvo_runtime_Text_CordAddr iname,
                                            Bool named);

/* Outside: the Text module's name references and strings. */
extern YVO_CONFIG_CONST Bool yvo_runtime_Text_isLoaded__C;
extern String YVO_CONFIG_CONST yvo_runtime_Text_nameStatic__C;
extern String YVO_CONFIG_CONST yvo_runtime_Text_nameEmpty__C;
extern String yvo_runtime_Text_cordText__E(yvo_runtime_Text_CordAddr cord);

/* ARM run-time support. */
extern void __aeabi_memcpy(void *dst, const void *src, size_t n);
extern void __aeabi_memcpy4(void *dst, const void *src, size_t n);
extern void __aeabi_memclr(void *dst, size_t n);

/* Parameter preparation shared by creation and construction: the module's
 * defaults, merged with the caller's structure when there is one. */
static inline yvo_runtime_IInstance_Params *yvo_runtime_Core_prepareParams(const yvo_runtime_Core_ObjDesc *od,
                                                                           Ptr resPrms, const void *argPrms,
                                                                           Int line)
{
    yvo_runtime_Types_PrmsHdr *res = resPrms;
    /* The defaults go in first, so whatever the caller's structure does not cover keeps its
       default. */
    __aeabi_memcpy(resPrms, od->prmsInit, od->prmsSize);
    res->self = resPrms;
    if (argPrms != NULL) {
        const yvo_runtime_Types_PrmsHdr *arg = argPrms;
        /* A self pointer equal to the structure's own address is the sign that the caller
           initialized it. */
        YVO_ASSERT(yvo_runtime_Core, line, yvo_runtime_Core_A_initializedParams__C, arg->self == argPrms);
        yvo_runtime_Core_assignParams__I(resPrms, argPrms, od->prmsSize, sizeof(yvo_runtime_IInstance_Params));
    }
    /* After a merge this points into resPrms, behind the module part: with prmsSize 40 and 8 bytes
       of instance parameters, at offset 32. Without one it is the pointer copied from the
       defaults. */
    return res->instPrms;
}

/* Stores the function table and the instance's name into a new object. */
static inline void yvo_runtime_Core_fillObject(const yvo_runtime_Core_ObjDesc *od, Char *obj,
                                               const yvo_runtime_IInstance_Params *inst)
{
    if (od->fxnTab != yvo_runtime_Core_NO_FXNTAB) {
        *(Ptr *)obj = od->fxnTab;
    }
    if (od->objName != 0) {
        *(CString *)(obj + od->objName) = inst->name;
    }
}

/* Passes the object alone when istat is -1. Any other value is passed on as a second argument, so
   the finalizer's real signature must match. */
static inline void yvo_runtime_Core_finalize(Ptr obj, Fxn finalFxn, Int istat)
{
    if (istat == -1) {
        ((void (*)(Ptr))finalFxn)(obj);
    } else {
        ((void (*)(Ptr, Int))finalFxn)(obj, istat);
    }
}

#endif

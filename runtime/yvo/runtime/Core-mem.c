/* Creation and deletion of instances in heap memory; each module keeps a
 * circular list of its live instances, headed by its descriptor's link. */
#include "yvo/runtime/Core.h"

/* Creates an instance as one heap block with a list header before the object, and deletes it by
   stepping back over that header. Creation prepares the parameters, allocates, links the header at
   the list's tail and then fills the object. Callers see the address behind the header. */
#define INST_HDR_SIZE sizeof(yvo_runtime_Types_InstHdr)

Ptr yvo_runtime_Core_createObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr curObj, Ptr resPrms,
                                     const void *argPrms, SizeT argPrmsSize, yvo_runtime_Error_Block *eb)
{
    (void)curObj;
    (void)argPrmsSize;
    const yvo_runtime_IInstance_Params *inst = yvo_runtime_Core_prepareParams(od, resPrms, argPrms, 87);

    yvo_runtime_Types_InstHdr *hdr = yvo_runtime_Memory_calloc__E(od->objHeap, od->objSize, od->objAlign, eb);
    /* A failed allocation returns before the list is touched. */
    if (hdr == NULL) {
        return NULL;
    }

    IArg key = yvo_runtime_Gate_enterSystem__E();
    yvo_runtime_Types_Link *head = od->modLink;
    hdr->link.next = head;
    hdr->link.prev = head->prev;
    head->prev->next = &hdr->link;
    head->prev = &hdr->link;
    yvo_runtime_Gate_leaveSystem__E(key);

    Char *obj = (Char *)hdr + INST_HDR_SIZE;
    yvo_runtime_Core_fillObject(od, obj, inst);
    return obj;
}

/* With consFlg set the object is neither unlinked nor freed, and only the finalizer runs.
   Otherwise it leaves the list first, so the finalizer works outside the gate on an object that
   list walks no longer meet. */
void yvo_runtime_Core_deleteObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Fxn finalFxn, Int istat,
                                      Bool consFlg)
{
    if (obj == NULL) {
        return;
    }
    yvo_runtime_Types_InstHdr *hdr = (yvo_runtime_Types_InstHdr *)((Char *)obj - INST_HDR_SIZE);
    if (!consFlg) {
        IArg key = yvo_runtime_Gate_enterSystem__E();
        hdr->link.prev->next = hdr->link.next;
        hdr->link.next->prev = hdr->link.prev;
        hdr->link.next = NULL;
        hdr->link.prev = NULL;
        yvo_runtime_Gate_leaveSystem__E(key);
    }
    if (finalFxn != NULL) {
        yvo_runtime_Core_finalize(obj, finalFxn, istat);
    }
    if (!consFlg) {
        yvo_runtime_Memory_free__E(od->objHeap, hdr, od->objSize);
    }
}

/* Construction and destruction of instances in memory that the caller provides. */
#include "yvo/runtime/Core.h"

/* Sets up an object in the caller's memory without a header or list entry, and later finalizes it
   without freeing anything. */
#define INST_HDR_SIZE sizeof(yvo_runtime_Types_InstHdr)

Ptr yvo_runtime_Core_constructObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Ptr resPrms,
                                        const void *argPrms, SizeT argPrmsSize, yvo_runtime_Error_Block *eb)
{
    (void)argPrmsSize;
    (void)eb;
    const yvo_runtime_IInstance_Params *inst = yvo_runtime_Core_prepareParams(od, resPrms, argPrms, 77);
    /* objSize counts a header that this object lacks, so the full size would reach past its end.
       Clearing must come before the table and name are stored. */
    __aeabi_memclr(obj, od->objSize - INST_HDR_SIZE);
    yvo_runtime_Core_fillObject(od, obj, inst);
    return obj;
}

void yvo_runtime_Core_destructObject__I(const yvo_runtime_Core_ObjDesc *od, Ptr obj, Fxn finalFxn, Int istat,
                                        Bool consFlg)
{
    (void)od;
    (void)consFlg;
    if (obj != NULL && finalFxn != NULL) {
        yvo_runtime_Core_finalize(obj, finalFxn, istat);
    }
}

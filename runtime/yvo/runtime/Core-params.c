/* Merges a caller's parameter structure, possibly from a smaller or larger
 * version of the module, into the module's defaults. */
#include "yvo/runtime/Core.h"

static SizeT minSize(SizeT a, SizeT b)
{
    return a < b ? a : b;
}

void yvo_runtime_Core_assignParams__I(Ptr dstPrms, const void *srcPrms, SizeT mpsz, SizeT ipsz)
{
    const yvo_runtime_Types_PrmsHdr *src = srcPrms;
    yvo_runtime_Types_PrmsHdr *dst = dstPrms;
    SizeT sz = src->size;
    const yvo_runtime_IInstance_Params *srcInst = src->instPrms;
    SizeT isz = srcInst->__size;

    /* A source whose instance part claims more than the whole has no module part. */
    SizeT srcModSize = sz > isz ? sz - isz : 0;
    __aeabi_memcpy(dst, src, minSize(srcModSize, mpsz - ipsz));

    dst->instPrms = (Char *)dst + (mpsz - ipsz);
    dst->size = mpsz;
    dst->self = dst;

    /* The instance part is copied as whole words. */
    yvo_runtime_IInstance_Params *dstInst = dst->instPrms;
    __aeabi_memcpy4(dstInst, srcInst, minSize(isz, ipsz) & ~(SizeT)3);
    dstInst->__size = ipsz;
}

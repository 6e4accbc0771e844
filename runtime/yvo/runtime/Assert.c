/* Turns a failed assertion into the Error module's assertion-failed error. */
#include "yvo/runtime/System.h"

void yvo_runtime_Assert_raise__I(yvo_runtime_Types_ModuleId mod, CString file, Int line, yvo_runtime_Assert_Id id)
{
    CString msg = "";
    if (id != 0 && yvo_runtime_Text_isLoaded__C == TRUE) {
        msg = yvo_runtime_Text_ropeText__E((Bits16)(id >> 16));
    }
    CString sep = id != 0 ? ": " : "";
    yvo_runtime_Error_raiseX__E(NULL, mod, file, line, yvo_runtime_Assert_E_assertFailed__C, (IArg)sep, (IArg)msg);
}

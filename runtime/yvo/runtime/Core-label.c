/* Fills the name part of an instance's label. */
#include "yvo/runtime/Core.h"

/* Stores the named flag and picks the name: the static name for NULL with texts loaded, otherwise
   the cord's text or the empty name. */
void yvo_runtime_Core_assignLabel__I(yvo_runtime_Types_Label *lab, yvo_runtime_Text_CordAddr iname, Bool named)
{
    lab->named = named;
    if (iname == NULL && yvo_runtime_Text_isLoaded__C == TRUE) {
        lab->iname = yvo_runtime_Text_nameStatic__C;
        return;
    }
    String text = yvo_runtime_Text_cordText__E(iname);
    lab->iname = text != NULL ? text : yvo_runtime_Text_nameEmpty__C;
}

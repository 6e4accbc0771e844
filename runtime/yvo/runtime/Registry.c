/* Registry of modules that register themselves under a name at run time. */
#include "yvo/runtime/Registry.h"

/* Keeps run-time modules in a linked list, newest first, whose head and next id sit in one shared
   state. Adding a module gives the caller's own descriptor a name, an id and a starting mask and
   links it in, so nothing is allocated and the descriptor must stay valid from then on. The
   lookups walk the list from its head, or from behind a given descriptor when a caller steps
   through pattern matches. */
#define module (&yvo_runtime_Registry_Module__state__V)

static Bool sameName(CString a, CString b)
{
    while (*a == *b) {
        if (*a == '\0') {
            return TRUE;
        }
        a++;
        b++;
    }
    return FALSE;
}

yvo_runtime_Registry_Result yvo_runtime_Registry_addModule__E(yvo_runtime_Registry_Desc *desc,
                                                              CString modName)
{
    if (yvo_runtime_Registry_findByName__E(modName) != NULL) {
        return yvo_runtime_Registry_ALREADY_ADDED;
    }
    /* Ids count down towards the unnamed range. If the last unnamed id is 100 and curId is 103,
       modules get 103 and 102, and at 101 adding stops. */
    if (module->curId == (Bits16)(yvo_runtime_Text_unnamedModsLastId__C + 1u)) {
        return yvo_runtime_Registry_ALL_IDS_USED;
    }
    desc->id = module->curId;
    /* Only the pointer is kept, so the string must live as long as the descriptor is listed. */
    desc->modName = modName;
    module->curId = (Bits16)(module->curId - 1u);

    const yvo_runtime_Types_DiagsMask *mask = yvo_runtime_Registry_Module__diagsMask__C;
    /* A new module starts with the registry's own mask, or with 0 if none is configured. */
    desc->mask = mask != NULL ? *mask : 0;

    desc->next = module->listHead;
    module->listHead = desc;
    return yvo_runtime_Registry_SUCCESS;
}

yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByName__E(CString name)
{
    return yvo_runtime_Registry_findByNameInList__I(name, module->listHead);
}

yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByNameInList__I(CString name,
                                                                   yvo_runtime_Registry_Desc *listHead)
{
    for (yvo_runtime_Registry_Desc *d = listHead; d != NULL; d = d->next) {
        if (sameName(d->modName, name)) {
            return d;
        }
    }
    return NULL;
}

/* len bounds the pattern, which needs no terminator of its own. "net%" with len 4 matches "net"
   and "netbuf"; "net" with len 3 matches "net" but not "netbuf". */
Bool yvo_runtime_Registry_matchPattern__I(CString pattern, Bits16 len, CString modName)
{
    for (Bits16 i = 0; i < len; i++) {
        if (pattern[i] != modName[i]) {
            /* '%' matches any rest of the name, the empty rest included. */
            return pattern[i] == '%';
        }
        if (modName[i] == '\0') {
            /* Both strings end before len characters: the name is shorter than
             * the pattern's length, and nothing beyond the ends is read. */
            return FALSE;
        }
    }
    return modName[len] == '\0';
}

yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByNamePattern__E(CString namePat, Bits16 len,
                                                                    yvo_runtime_Registry_Desc *prev)
{
    /* Passing the last match as prev continues behind it; NULL starts at the head. */
    yvo_runtime_Registry_Desc *d = prev != NULL ? prev->next : module->listHead;
    for (; d != NULL; d = d->next) {
        if (yvo_runtime_Registry_matchPattern__I(namePat, len, d->modName)) {
            return d;
        }
    }
    return NULL;
}

yvo_runtime_Registry_Desc *yvo_runtime_Registry_findById__E(yvo_runtime_Types_ModuleId mid)
{
    for (yvo_runtime_Registry_Desc *d = module->listHead; d != NULL; d = d->next) {
        if (d->id == mid) {
            return d;
        }
    }
    return NULL;
}

Bool yvo_runtime_Registry_getMask__E(CString name, yvo_runtime_Types_DiagsMask *mask)
{
    yvo_runtime_Registry_Desc *d = yvo_runtime_Registry_findByName__E(name);
    if (d == NULL) {
        /* An unknown name leaves *mask untouched. */
        return FALSE;
    }
    *mask = d->mask;
    return TRUE;
}

Bool yvo_runtime_Registry_isMember__E(yvo_runtime_Types_ModuleId mid)
{
    /* The lower bound is exclusive and the upper inclusive: with bounds 100 and 200, ids 101 to
       200 are members. */
    return yvo_runtime_Text_unnamedModsLastId__C < mid && mid <= yvo_runtime_Text_registryModsLastId__C;
}

yvo_runtime_Registry_Desc *yvo_runtime_Registry_getNextModule__E(yvo_runtime_Registry_Desc *desc)
{
    return desc != NULL ? desc->next : module->listHead;
}

CString yvo_runtime_Registry_getModuleName__E(yvo_runtime_Registry_Desc *desc)
{
    return desc->modName;
}

yvo_runtime_Types_ModuleId yvo_runtime_Registry_getModuleId__E(yvo_runtime_Registry_Desc *desc)
{
    return desc->id;
}

/* Registry of modules named at run time, and diagnostics masks by name pattern. */
#ifndef YVO_RUNTIME_REGISTRY_H
#define YVO_RUNTIME_REGISTRY_H

#include "yvo/runtime/std.h"

/* Diagnostics categories. */
#define yvo_runtime_Diags_ENTRY 0x0001
#define yvo_runtime_Diags_EXIT 0x0002
#define yvo_runtime_Diags_LIFECYCLE 0x0004
#define yvo_runtime_Diags_INTERNAL 0x0008
#define yvo_runtime_Diags_ASSERT 0x0010
#define yvo_runtime_Diags_STATUS 0x0080
/* The first of the eight bits that digits in a control string reach: '1' is 0x0100 and '8' is
   0x8000. */
#define yvo_runtime_Diags_USER1 0x0100
/* Digit '7' sets this same bit, and digit '8' sets the next one, 0x8000. */
#define yvo_runtime_Diags_INFO 0x4000
#define yvo_runtime_Diags_ANALYSIS 0x8000

/* Supplied by the caller of addModule, which fills all four fields and links it into the list. It
   must therefore not be freed or reused while the list holds it. */
typedef struct yvo_runtime_Types_RegDesc {
    struct yvo_runtime_Types_RegDesc *next;
    CString modName;
    yvo_runtime_Types_ModuleId id;
    yvo_runtime_Types_DiagsMask mask;
} yvo_runtime_Types_RegDesc;

typedef yvo_runtime_Types_RegDesc yvo_runtime_Registry_Desc;

typedef enum yvo_runtime_Registry_Result {
    yvo_runtime_Registry_SUCCESS = 0,
    yvo_runtime_Registry_ALLOC_FAILED = 1,
    /* Returned before the descriptor is touched, as is ALL_IDS_USED. */
    yvo_runtime_Registry_ALREADY_ADDED = 2,
    yvo_runtime_Registry_ALL_IDS_USED = 3
} yvo_runtime_Registry_Result;

typedef struct yvo_runtime_Registry_Module_State {
    yvo_runtime_Registry_Desc *listHead;
    /* The id the next module will get; it falls by one with each module added. */
    Bits16 curId;
} yvo_runtime_Registry_Module_State;

typedef struct yvo_runtime_Diags_DictElem {
    /* A modId of 0 ends the table, so no real entry may use it. */
    yvo_runtime_Types_ModuleId modId;
    /* setMask changes the configured module's mask in place through this pointer. */
    yvo_runtime_Types_DiagsMask *maskAddr;
} yvo_runtime_Diags_DictElem;

extern yvo_runtime_Registry_Module_State yvo_runtime_Registry_Module__state__V;
/* May be NULL; new modules then start with mask 0. */
extern yvo_runtime_Types_DiagsMask *YVO_CONFIG_CONST yvo_runtime_Registry_Module__diagsMask__C;
extern YVO_CONFIG_CONST Bits16 yvo_runtime_Text_unnamedModsLastId__C;
extern YVO_CONFIG_CONST Bits16 yvo_runtime_Text_registryModsLastId__C;
extern const yvo_runtime_Diags_DictElem *YVO_CONFIG_CONST yvo_runtime_Diags_dictBase__C;
/* Unless this is TRUE, setMask changes registered modules only and skips the table. */
extern YVO_CONFIG_CONST Bool yvo_runtime_Diags_setMaskEnabled__C;

extern yvo_runtime_Registry_Result yvo_runtime_Registry_addModule__E(yvo_runtime_Registry_Desc *desc,
                                                                     CString modName);
extern yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByName__E(CString name);
extern yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByNameInList__I(CString name,
                                                                          yvo_runtime_Registry_Desc *listHead);
/* To visit all matches, start with prev NULL and pass back each result until NULL returns. */
extern yvo_runtime_Registry_Desc *yvo_runtime_Registry_findByNamePattern__E(CString namePat, Bits16 len,
                                                                           yvo_runtime_Registry_Desc *prev);
extern Bool yvo_runtime_Registry_matchPattern__I(CString pattern, Bits16 len, CString modName);
extern yvo_runtime_Registry_Desc *yvo_runtime_Registry_findById__E(yvo_runtime_Types_ModuleId mid);
extern Bool yvo_runtime_Registry_getMask__E(CString name, yvo_runtime_Types_DiagsMask *mask);
extern Bool yvo_runtime_Registry_isMember__E(yvo_runtime_Types_ModuleId mid);
extern yvo_runtime_Registry_Desc *yvo_runtime_Registry_getNextModule__E(yvo_runtime_Registry_Desc *desc);
extern CString yvo_runtime_Registry_getModuleName__E(yvo_runtime_Registry_Desc *desc);
extern yvo_runtime_Types_ModuleId yvo_runtime_Registry_getModuleId__E(yvo_runtime_Registry_Desc *desc);

/* Stops at the first malformed segment without reporting it; the segments before it stay applied. */
extern void yvo_runtime_Diags_setMask__E(CString control);

/* Provided by the Text module: -1 when the rope's text does not match the pattern. */
extern Int yvo_runtime_Text_matchRope__E(Bits16 rope, CString pattern, Bits16 *lenp);

#endif

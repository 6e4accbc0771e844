/* Module diagnostics constants and the assertion and log gates. */
#ifndef YVO_RUNTIME_DIAGS_H
#define YVO_RUNTIME_DIAGS_H

#include "yvo/runtime/std.h"

/* Decides whether an assertion or log statement of a module is carried out. Three masks are
   combined: a bit missing from the included mask can't be turned on later, the enabled mask
   switches bits on by configuration, and the mask behind the pointer can change at run time, for
   example through Rta's write command. YVO_ASSERT and YVO_LOG_ON fetch these from constants named
   after module M, so M must have declared them. An assertion's condition is not evaluated when the
   gate is shut, so it must have no side effect the program relies on. */
#define YVO_DIAGS_ASSERT 0x0010u
#define YVO_DIAGS_INTERNAL 0x0008u

/* Declares the common constants of a module that asserts or logs. */
#define YVO_DECLARE_MODULE_DIAGS(M)                                                                 \
    extern YVO_CONFIG_CONST yvo_runtime_Types_ModuleId M##_Module__id__C;                                     \
    extern YVO_CONFIG_CONST Bits32 M##_Module__diagsIncluded__C;                                              \
    extern YVO_CONFIG_CONST Bits32 M##_Module__diagsEnabled__C;                                               \
    extern yvo_runtime_Types_DiagsMask *YVO_CONFIG_CONST M##_Module__diagsMask__C

/* Needed besides the common constants by a module that uses YVO_LOG_ON. The two function pointers
   differ in the number of event arguments they take, two or four. */
#define YVO_DECLARE_MODULE_LOGGER(M)                                                                \
    extern YVO_CONFIG_CONST Bool M##_Module__loggerDefined__C;                                                \
    extern YVO_CONFIG_CONST Ptr M##_Module__loggerObj__C;                                                     \
    extern void (*YVO_CONFIG_CONST M##_Module__loggerFxn2__C)(Ptr, yvo_runtime_Log_Event,                     \
                                                   yvo_runtime_Types_ModuleId, IArg, IArg);        \
    extern void (*YVO_CONFIG_CONST M##_Module__loggerFxn4__C)(Ptr, yvo_runtime_Log_Event,                     \
                                                   yvo_runtime_Types_ModuleId, IArg, IArg, IArg,   \
                                                   IArg)

static inline Bits32 yvo_runtime_diags_runMask(const yvo_runtime_Types_DiagsMask *mask)
{
    /* A module without a mask counts as having no bit set at run time. */
    return mask != NULL ? *mask : 0u;
}

/* TRUE when an assertion with id `id` is to be evaluated. */
static inline Bool yvo_runtime_diags_assertOn(Bits32 included, Bits32 enabled,
                                              const yvo_runtime_Types_DiagsMask *mask,
                                              yvo_runtime_Assert_Id id)
{
    if ((included & YVO_DIAGS_ASSERT) == 0) {
        return FALSE;
    }
    /* The general assert bit must come from the configuration or the run-time mask before the id's
       own bits are looked at. */
    if ((enabled & YVO_DIAGS_ASSERT) == 0 && (yvo_runtime_diags_runMask(mask) & YVO_DIAGS_ASSERT) == 0) {
        return FALSE;
    }
    /* Id 0 is treated as an internal assertion. Otherwise the low 16 bits name further categories:
       0x00050010 leaves 0, so the general bit alone decides, while 0x00050018 leaves 0x0008. */
    Bits32 m = id == 0 ? YVO_DIAGS_INTERNAL : (id & 0xFFFFu & ~YVO_DIAGS_ASSERT);
    if (m == 0) {
        return TRUE;
    }
    if ((m & included) == 0) {
        return FALSE;
    }
    if ((m & enabled) != 0) {
        return TRUE;
    }
    /* With included 0x0018, enabled 0x0010 and m 0x0008, the answer depends on 0x0008 being set in
       the run-time mask. */
    return (m & yvo_runtime_diags_runMask(mask)) != 0;
}

/* TRUE when log event `evt` is to be written. */
static inline Bool yvo_runtime_diags_logOn(Bool loggerDefined, Bits32 included, Bits32 enabled,
                                           const yvo_runtime_Types_DiagsMask *mask,
                                           yvo_runtime_Log_Event evt)
{
    /* Without a logger or an included bit the answer is settled before the mask pointer is read. */
    if (loggerDefined != TRUE || (evt & included) == 0) {
        return FALSE;
    }
    return (evt & enabled) != 0 || (evt & yvo_runtime_diags_runMask(mask)) != 0;
}

/* Evaluates `cond` when module M's diagnostics ask for assertion `id`. */
#define YVO_ASSERT(M, line, id, cond)                                                              \
    do {                                                                                            \
        if (yvo_runtime_diags_assertOn(M##_Module__diagsIncluded__C, M##_Module__diagsEnabled__C,  \
                                       M##_Module__diagsMask__C, (id)) &&                           \
            !(cond)) {                                                                              \
            yvo_runtime_Assert_raise__I(M##_Module__id__C, NULL, (line), (id));                    \
        }                                                                                           \
    } while (0)

#define YVO_LOG_ON(M, evt)                                                                          \
    yvo_runtime_diags_logOn(M##_Module__loggerDefined__C, M##_Module__diagsIncluded__C,             \
                            M##_Module__diagsEnabled__C, M##_Module__diagsMask__C, (evt))

#endif

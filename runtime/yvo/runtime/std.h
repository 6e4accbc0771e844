/* Basic types and shared records of the runtime modules (ARM target, 32-bit). */
#ifndef YVO_RUNTIME_STD_H
#define YVO_RUNTIME_STD_H

#include <stddef.h>

/* Fixes the scalar types, record layouts and outside operations that the runtime modules share.
   Size checks at compile time tie the layouts to 4-byte pointers, so one IArg can carry either an
   integer or an address. Error and assertion reports take a module id, file and line from the
   caller. */
typedef unsigned short Bool;
typedef int Int;
typedef unsigned int UInt;
typedef char Char;
typedef unsigned short Bits16;
typedef unsigned int Bits32;
typedef unsigned int SizeT;
typedef int IArg;
typedef unsigned int UArg;
typedef const char *CString;
typedef char *String;
typedef void (*Fxn)(void);
typedef void *Ptr;

/* Configuration constants (names ending in __C) are read-only to the modules.
 * The configuration that defines them may define YVO_CONFIG_CONST empty. */
#ifndef YVO_CONFIG_CONST
#define YVO_CONFIG_CONST const
#endif

/* TRUE is exactly 1, so a Bool holding 2 passes an if but differs from TRUE. */
#define TRUE ((Bool)1)
#define FALSE ((Bool)0)

_Static_assert(sizeof(void *) == 4, "the runtime modules are built for a 32-bit target");
/* A pointer cast to IArg keeps its bits, but an address from 0x80000000 up turns negative, so such
   values must not be ordered as signed numbers. */
_Static_assert(sizeof(IArg) == sizeof(void *), "IArg must hold a pointer");

typedef Bits16 yvo_runtime_Types_ModuleId;
typedef Bits16 yvo_runtime_Types_DiagsMask;
typedef Bits32 yvo_runtime_Types_Event;
typedef Bits32 yvo_runtime_Assert_Id;
typedef Bits32 yvo_runtime_Log_Event;
typedef Bits32 yvo_runtime_Error_Id;

/* The Error module's block; only its address is passed around here. */
typedef struct yvo_runtime_Error_Block yvo_runtime_Error_Block;

typedef struct yvo_runtime_Types_Base {
    const struct yvo_runtime_Types_Base *base;
} yvo_runtime_Types_Base;

/* Fxn is a generic slot type: a function with parameters must be cast back to its own type before
   the call. */
typedef struct yvo_runtime_Types_SysFxns2 {
    Fxn __create;
    Fxn __delete;
    Fxn __label;
    Bits16 __mid;
} yvo_runtime_Types_SysFxns2;

typedef struct yvo_runtime_Types_Link {
    struct yvo_runtime_Types_Link *next;
    struct yvo_runtime_Types_Link *prev;
} yvo_runtime_Types_Link;

/* link comes first, so the header and its link have the same address. */
typedef struct yvo_runtime_Types_InstHdr {
    yvo_runtime_Types_Link link;
} yvo_runtime_Types_InstHdr;

typedef struct yvo_runtime_Types_PrmsHdr {
    SizeT size;
    Ptr self;
    Ptr modFxns;
    Ptr instPrms;
} yvo_runtime_Types_PrmsHdr;

typedef struct yvo_runtime_IInstance_Params {
    SizeT __size;
    CString name;
} yvo_runtime_IInstance_Params;

typedef struct yvo_runtime_Types_Label {
    Ptr handle;
    Bits16 modId;
    String iname;
    Bool named;
} yvo_runtime_Types_Label;

/* hi lies at the lower address, so a little-endian target can't read the pair as one 64-bit
   integer. */
typedef struct yvo_runtime_Types_Timestamp64 {
    Bits32 hi;
    Bits32 lo;
} yvo_runtime_Types_Timestamp64;

typedef struct yvo_runtime_Types_FreqHz {
    Bits32 hi;
    Bits32 lo;
} yvo_runtime_Types_FreqHz;

/* Outside operations shared by several modules. */
extern Bool yvo_runtime_Error_check__E(yvo_runtime_Error_Block *eb);
extern void yvo_runtime_Error_raiseX__E(yvo_runtime_Error_Block *eb, yvo_runtime_Types_ModuleId mod,
                                        CString file, Int line, yvo_runtime_Error_Id id, IArg arg1,
                                        IArg arg2);
extern void yvo_runtime_Assert_raise__I(yvo_runtime_Types_ModuleId mod, CString file, Int line,
                                        yvo_runtime_Assert_Id id);
/* Keep the result for the matching leave call, which takes it as key. */
extern IArg yvo_runtime_Gate_enterSystem__E(void);
extern void yvo_runtime_Gate_leaveSystem__E(IArg key);

#endif

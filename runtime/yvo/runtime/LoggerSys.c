/* A logger that stamps each event and prints it at once. */
#include "yvo/runtime/Log.h"

/* Turns each write call on an enabled logger into an event record and prints it before returning.
   The shorter write functions pad their arguments with zeros and call write8, so the enabled
   check, the stamp and the printing sit in one place. Nothing is queued: the record lives on the
   stack for the length of the call. */
void yvo_runtime_LoggerSys_Instance_init__E(yvo_runtime_LoggerSys_Object *obj,
                                            const yvo_runtime_LoggerSys_Params *prms)
{
    (void)prms;
    obj->enabled = TRUE;
}

Bool yvo_runtime_LoggerSys_enable__E(yvo_runtime_LoggerSys_Object *obj)
{
    /* Read before the change, so that the caller can put the old state back later. */
    Bool prev = obj->enabled;
    obj->enabled = TRUE;
    return prev;
}

Bool yvo_runtime_LoggerSys_disable__E(yvo_runtime_LoggerSys_Object *obj)
{
    Bool prev = obj->enabled;
    obj->enabled = FALSE;
    return prev;
}

void yvo_runtime_LoggerSys_write8__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                     yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2, IArg a3, IArg a4, IArg a5,
                                     IArg a6, IArg a7, IArg a8)
{
    if (!obj->enabled) {
        return;
    }
    yvo_runtime_Log_EventRec rec;
    yvo_runtime_LoggerSys_TimestampProxy_get64__E(&rec.tstamp);
    /* Zero makes the printer omit the serial number. */
    rec.serial = 0;
    /* The caller's module id replaces the low half of evt: evt 0x00120005 with mid 0x34 gives
       0x00120034. */
    rec.evt = (evt & 0xFFFF0000u) | mid;
    rec.arg[0] = a1;
    rec.arg[1] = a2;
    rec.arg[2] = a3;
    rec.arg[3] = a4;
    rec.arg[4] = a5;
    rec.arg[5] = a6;
    rec.arg[6] = a7;
    rec.arg[7] = a8;
    yvo_runtime_Log_doPrint__E(&rec);
}

void yvo_runtime_LoggerSys_write0__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                     yvo_runtime_Types_ModuleId mid)
{
    yvo_runtime_LoggerSys_write8__E(obj, evt, mid, 0, 0, 0, 0, 0, 0, 0, 0);
}

void yvo_runtime_LoggerSys_write1__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                     yvo_runtime_Types_ModuleId mid, IArg a1)
{
    yvo_runtime_LoggerSys_write8__E(obj, evt, mid, a1, 0, 0, 0, 0, 0, 0, 0);
}

void yvo_runtime_LoggerSys_write2__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                     yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2)
{
    yvo_runtime_LoggerSys_write8__E(obj, evt, mid, a1, a2, 0, 0, 0, 0, 0, 0);
}

void yvo_runtime_LoggerSys_write4__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                     yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2, IArg a3, IArg a4)
{
    yvo_runtime_LoggerSys_write8__E(obj, evt, mid, a1, a2, a3, a4, 0, 0, 0, 0);
}

/* Formats one event record as a line on the system output. */
#include "yvo/runtime/Log.h"

/* Prints a record in a fixed order: optional serial number, optional time stamp, module name, then
   the message. The event's upper 16 bits select the message text and its lower 16 bits the module.
   A newline is written last, whichever way the message was formatted. */
#define NO_STAMP 0xFFFFFFFFu

void yvo_runtime_Log_doPrint__E(yvo_runtime_Log_EventRec *er)
{
    if (er->serial != 0) {
        yvo_runtime_System_printf__E("#%010u ", er->serial);
    }
    /* NO_STAMP in either half suppresses the whole stamp. */
    if (er->tstamp.hi != NO_STAMP && er->tstamp.lo != NO_STAMP) {
        yvo_runtime_System_printf__E("[t=0x");
        if (er->tstamp.hi != 0) {
            yvo_runtime_System_printf__E("%0.8x:", er->tstamp.hi);
        }
        yvo_runtime_System_printf__E("%0.8x] ", er->tstamp.lo);
    }

    yvo_runtime_Text_putMod__E((yvo_runtime_Types_ModuleId)(er->evt & 0xFFFFu), NULL, -1);
    yvo_runtime_System_printf__E(": ");

    Bits16 rope = (Bits16)(er->evt >> 16);
    const IArg *a = er->arg;
    if (rope == 0) {
        /* A print event: its first argument is the format. */
        yvo_runtime_System_aprintf__E((CString)a[0], a[1], a[2], a[3], a[4], a[5], a[6], 0, 0);
    } else if (yvo_runtime_Text_isLoaded__C == 0) {
        /* Without loaded text a rope cannot be turned into a format, so its number and the first
           two arguments are shown raw. */
        yvo_runtime_System_aprintf__E("{evt: %d, args=[0x%x, 0x%x ...]}", (IArg)rope, a[0], a[1]);
    } else {
        yvo_runtime_System_aprintf__E(yvo_runtime_Text_ropeText__E(rope), a[0], a[1], a[2], a[3], a[4], a[5],
                                      a[6], a[7]);
    }
    yvo_runtime_System_putch__E('\n');
}

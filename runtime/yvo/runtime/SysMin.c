/* Minimal system provider: output kept in a circular buffer in target memory
 * and handed to the configured output function on flush. */
#include <string.h>

#include "yvo/runtime/System.h"

/* Collects characters in a ring of bufSize entries and passes them to outputFunc on a flush. putch
   and flush change the index and the wrapped flag inside the system gate, and abort and exit build
   on them. A size of 0 makes putch, abort and exit do nothing and ready answer FALSE. */
#define module (&yvo_runtime_SysMin_Module__state__V)
#define bufSize yvo_runtime_SysMin_bufSize__C

Int yvo_runtime_SysMin_Module_startup__E(Int state)
{
    (void)state;
    if (bufSize != 0) {
        memset(module->outbuf, 0, bufSize);
    }
    return -1;
}

void yvo_runtime_SysMin_putch__E(Char ch)
{
    if (bufSize == 0) {
        return;
    }
    IArg key = yvo_runtime_Gate_enterSystem__E();
    module->outbuf[module->outidx++] = ch;
    if (module->outidx >= bufSize) {
        /* From here on each further character overwrites the oldest one. */
        module->wrapped = TRUE;
        module->outidx = 0;
    }
    yvo_runtime_Gate_leaveSystem__E(key);
}

void yvo_runtime_SysMin_flush__E(void)
{
    IArg key = yvo_runtime_Gate_enterSystem__E();
    /* With 8 entries and 10 characters put, outidx is 2: entries 2 to 7 go out first, then 0 and
       1, which restores the order of writing. */
    if (module->wrapped) {
        /* The older characters lie behind the index. */
        yvo_runtime_SysMin_outputFunc__C(module->outbuf + module->outidx, bufSize - module->outidx);
    }
    yvo_runtime_SysMin_outputFunc__C(module->outbuf, module->outidx);
    /* Reset within the same gate entry as the output, so no putch can come between the two. */
    module->wrapped = FALSE;
    module->outidx = 0;
    yvo_runtime_Gate_leaveSystem__E(key);
}

void yvo_runtime_SysMin_abort__E(CString str)
{
    if (bufSize == 0) {
        return;
    }
    if (str != NULL) {
        for (; *str != '\0'; str++) {
            yvo_runtime_SysMin_putch__E(*str);
        }
    }
    if (yvo_runtime_SysMin_flushAtExit__C) {
        yvo_runtime_SysMin_flush__E();
    }
}

void yvo_runtime_SysMin_exit__E(Int stat)
{
    (void)stat;
    if (yvo_runtime_SysMin_flushAtExit__C && bufSize != 0) {
        yvo_runtime_SysMin_flush__E();
    }
}

Bool yvo_runtime_SysMin_ready__E(void)
{
    return bufSize != 0;
}

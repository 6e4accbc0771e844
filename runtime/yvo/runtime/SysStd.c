/* System provider on the C library's standard output. */
#include <stdio.h>

#include "yvo/runtime/System.h"

/* The target C library's stream table: its second entry is the standard output stream, which
 * putchar writes to and which this provider flushes. */
extern FILE _ftable[];

static void flushStdout(void)
{
    fflush(&_ftable[1]);
}

void yvo_runtime_SysStd_putch__E(Char ch)
{
    putchar((unsigned char)ch);
}

void yvo_runtime_SysStd_flush__E(void)
{
    flushStdout();
}

void yvo_runtime_SysStd_exit__E(Int stat)
{
    (void)stat;
    flushStdout();
}

void yvo_runtime_SysStd_abort__E(CString str)
{
    if (str != NULL) {
        for (; *str != '\0'; str++) {
            putchar((unsigned char)*str);
        }
    }
    flushStdout();
}

Bool yvo_runtime_SysStd_ready__E(void)
{
    return TRUE;
}

/* System provider on the C library's standard output. */
#include <stdio.h>

#include "yvo/runtime/System.h"

void yvo_runtime_SysStd_putch__E(Char ch)
{
    putchar((unsigned char)ch);
}

void yvo_runtime_SysStd_flush__E(void)
{
    fflush(stdout);
}

void yvo_runtime_SysStd_exit__E(Int stat)
{
    (void)stat;
    fflush(stdout);
}

void yvo_runtime_SysStd_abort__E(CString str)
{
    if (str != NULL) {
        for (; *str != '\0'; str++) {
            putchar((unsigned char)*str);
        }
    }
    fflush(stdout);
}

Bool yvo_runtime_SysStd_ready__E(void)
{
    return TRUE;
}

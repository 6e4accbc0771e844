/* System provider that calls five configured functions. */
#include "yvo/runtime/System.h"

/* Forwards each system operation straight to its configured function. The pointers are called
   without a test, so all five must be set. Among the default functions, abort loops for ever and
   so never returns to its caller, ready answers TRUE, and the other three do nothing. */
void yvo_runtime_SysCallback_abort__E(CString str)
{
    yvo_runtime_SysCallback_abortFxn__C(str);
}

void yvo_runtime_SysCallback_exit__E(Int stat)
{
    yvo_runtime_SysCallback_exitFxn__C(stat);
}

void yvo_runtime_SysCallback_flush__E(void)
{
    yvo_runtime_SysCallback_flushFxn__C();
}

void yvo_runtime_SysCallback_putch__E(Char ch)
{
    yvo_runtime_SysCallback_putchFxn__C(ch);
}

Bool yvo_runtime_SysCallback_ready__E(void)
{
    return yvo_runtime_SysCallback_readyFxn__C();
}

/* The default abort halts the target where it stands. */
void yvo_runtime_SysCallback_defaultAbort(CString str)
{
    (void)str;
    for (;;) {
    }
}

void yvo_runtime_SysCallback_defaultExit(Int stat)
{
    (void)stat;
}

void yvo_runtime_SysCallback_defaultFlush(void)
{
}

void yvo_runtime_SysCallback_defaultPutch(Char ch)
{
    (void)ch;
}

Bool yvo_runtime_SysCallback_defaultReady(void)
{
    return TRUE;
}

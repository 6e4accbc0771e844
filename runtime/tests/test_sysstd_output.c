/* SysStd writes through the C library's standard output; the harness compares it. Its flushes
 * go to the standard output stream of the library's stream table. */
#include "layer.h"

static void checkFlushedOnce(int before)
{
    CHECK_EQ(tl_flushes, before + 1);
    CHECK(tl_lastFlushed == &_ftable[1]);
}

int main(void)
{
    CHECK(yvo_runtime_SysStd_ready__E() == TRUE);
    const char *text = "SysStd says hi\n";
    for (const char *p = text; *p != '\0'; p++) {
        yvo_runtime_SysStd_putch__E(*p);
    }
    int before = tl_flushes;
    yvo_runtime_SysStd_flush__E();
    checkFlushedOnce(before);
    before = tl_flushes;
    yvo_runtime_SysStd_abort__E("abort message\n");
    checkFlushedOnce(before);
    before = tl_flushes;
    yvo_runtime_SysStd_abort__E(NULL);
    checkFlushedOnce(before);
    yvo_runtime_SysStd_putch__E('x');
    before = tl_flushes;
    yvo_runtime_SysStd_exit__E(0);
    checkFlushedOnce(before);
    yvo_runtime_SysStd_putch__E('\n');
    return tl_finish("sysstd_output");
}

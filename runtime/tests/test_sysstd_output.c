/* SysStd writes through the C library's standard output; the harness compares it. */
#include "layer.h"

int main(void)
{
    CHECK(yvo_runtime_SysStd_ready__E() == TRUE);
    const char *text = "SysStd says hi\n";
    for (const char *p = text; *p != '\0'; p++) {
        yvo_runtime_SysStd_putch__E(*p);
    }
    yvo_runtime_SysStd_flush__E();
    yvo_runtime_SysStd_abort__E("abort message\n");
    yvo_runtime_SysStd_abort__E(NULL);
    yvo_runtime_SysStd_putch__E('x');
    yvo_runtime_SysStd_exit__E(0);
    yvo_runtime_SysStd_putch__E('\n');
    return tl_finish("sysstd_output");
}

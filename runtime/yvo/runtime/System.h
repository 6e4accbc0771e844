/* System output providers, the assertion raiser and time-stamp providers. */
#ifndef YVO_RUNTIME_SYSTEM_H
#define YVO_RUNTIME_SYSTEM_H

#include "yvo/runtime/std.h"

/* SysMin */
typedef void (*yvo_runtime_SysMin_OutputFxn)(Char *buf, UInt size);

/* Ring buffer state shared by SysMin's putch and flush, which both change it inside the system
   gate. */
typedef struct yvo_runtime_SysMin_Module_State {
    /* Needs room for bufSize characters; putch adds no terminating zero. */
    Char *outbuf;
    /* Next entry to write, from 0 to bufSize - 1 between calls. */
    UInt outidx;
    /* TRUE once the buffer has filled since the last flush; the entries from outidx on then hold
       the oldest text. */
    Bool wrapped;
} yvo_runtime_SysMin_Module_State;

extern yvo_runtime_SysMin_Module_State yvo_runtime_SysMin_Module__state__V;
extern YVO_CONFIG_CONST SizeT yvo_runtime_SysMin_bufSize__C;
/* Consulted by abort and exit; a direct call of flush ignores it. */
extern YVO_CONFIG_CONST Bool yvo_runtime_SysMin_flushAtExit__C;
/* Called with the system gate held, once per flush or twice after a wrap. The size can be 0 and
   the text has no end mark, so the function must go by the size. */
extern YVO_CONFIG_CONST yvo_runtime_SysMin_OutputFxn yvo_runtime_SysMin_outputFunc__C;

/* Returns -1, the DONE value of Startup, so one call is enough. */
extern Int yvo_runtime_SysMin_Module_startup__E(Int state);
/* A NULL string adds no text, but what is already buffered is still flushed if flushAtExit is set. */
extern void yvo_runtime_SysMin_abort__E(CString str);
extern void yvo_runtime_SysMin_exit__E(Int stat);
extern void yvo_runtime_SysMin_flush__E(void);
extern void yvo_runtime_SysMin_putch__E(Char ch);
extern Bool yvo_runtime_SysMin_ready__E(void);

/* SysStd */
extern void yvo_runtime_SysStd_abort__E(CString str);
/* Flushes standard output and ignores stat; it returns to its caller and does not end the program. */
extern void yvo_runtime_SysStd_exit__E(Int stat);
extern void yvo_runtime_SysStd_flush__E(void);
/* Goes through unsigned char, so codes above 127 do not reach putchar as negative values. */
extern void yvo_runtime_SysStd_putch__E(Char ch);
extern Bool yvo_runtime_SysStd_ready__E(void);

/* SysCallback */
typedef void (*yvo_runtime_SysCallback_AbortFxn)(CString str);
typedef void (*yvo_runtime_SysCallback_ExitFxn)(Int stat);
typedef void (*yvo_runtime_SysCallback_FlushFxn)(void);
typedef void (*yvo_runtime_SysCallback_PutchFxn)(Char ch);
typedef Bool (*yvo_runtime_SysCallback_ReadyFxn)(void);

extern YVO_CONFIG_CONST yvo_runtime_SysCallback_AbortFxn yvo_runtime_SysCallback_abortFxn__C;
extern YVO_CONFIG_CONST yvo_runtime_SysCallback_ExitFxn yvo_runtime_SysCallback_exitFxn__C;
extern YVO_CONFIG_CONST yvo_runtime_SysCallback_FlushFxn yvo_runtime_SysCallback_flushFxn__C;
extern YVO_CONFIG_CONST yvo_runtime_SysCallback_PutchFxn yvo_runtime_SysCallback_putchFxn__C;
extern YVO_CONFIG_CONST yvo_runtime_SysCallback_ReadyFxn yvo_runtime_SysCallback_readyFxn__C;

extern void yvo_runtime_SysCallback_abort__E(CString str);
extern void yvo_runtime_SysCallback_exit__E(Int stat);
extern void yvo_runtime_SysCallback_flush__E(void);
extern void yvo_runtime_SysCallback_putch__E(Char ch);
extern Bool yvo_runtime_SysCallback_ready__E(void);
extern void yvo_runtime_SysCallback_defaultAbort(CString str);
extern void yvo_runtime_SysCallback_defaultExit(Int stat);
extern void yvo_runtime_SysCallback_defaultFlush(void);
extern void yvo_runtime_SysCallback_defaultPutch(Char ch);
extern Bool yvo_runtime_SysCallback_defaultReady(void);

/* Assert */
extern YVO_CONFIG_CONST yvo_runtime_Error_Id yvo_runtime_Assert_E_assertFailed__C;
extern YVO_CONFIG_CONST Bool yvo_runtime_Text_isLoaded__C;
extern String yvo_runtime_Text_ropeText__E(Bits16 rope);

/* Time stamps */
extern Bits32 yvo_runtime_TimestampStd_get32__E(void);
extern void yvo_runtime_TimestampStd_get64__E(yvo_runtime_Types_Timestamp64 *result);
extern void yvo_runtime_TimestampStd_getFreq__E(yvo_runtime_Types_FreqHz *freq);
extern Bits32 yvo_runtime_TimestampNull_get32__E(void);
extern void yvo_runtime_TimestampNull_get64__E(yvo_runtime_Types_Timestamp64 *result);
/* Gives a frequency of 0, so a caller must test the result before dividing by it. */
extern void yvo_runtime_TimestampNull_getFreq__E(yvo_runtime_Types_FreqHz *freq);

#endif

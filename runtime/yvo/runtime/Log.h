/* Event log: event records, the log printer, the system logger and real-time analysis. */
#ifndef YVO_RUNTIME_LOG_H
#define YVO_RUNTIME_LOG_H

#include "yvo/runtime/diags.h"

/* Ties event records to the logger that fills them and the printer that shows them. A caller of a
   LoggerSys write function supplies an event, a module id and up to eight arguments; the logger
   adds a time stamp and passes the record to yvo_runtime_Log_doPrint__E, which writes one line.
   The instance's enabled flag decides whether a write does anything. The real-time analysis part
   declares command and response packets with the functions that take them, and the last part
   declares the output, text and time services that logging calls. */
typedef struct yvo_runtime_Log_EventRec {
    /* The value 0xFFFFFFFF in either half makes the printer leave the stamp out. */
    yvo_runtime_Types_Timestamp64 tstamp;
    /* Zero means unnumbered, and the printer then omits the number. */
    Bits32 serial;
    /* The upper half is the rope of the message text, the lower half the module id: 0x00120034 is
       rope 0x12 from module 0x34. Rope 0 marks a print event. */
    yvo_runtime_Types_Event evt;
    /* For a print event arg[0] holds the address of the format string and the values start at
       arg[1]. */
    IArg arg[8];
} yvo_runtime_Log_EventRec;

extern void yvo_runtime_Log_doPrint__E(yvo_runtime_Log_EventRec *er);

/* LoggerSys */
typedef struct yvo_runtime_LoggerSys_Object yvo_runtime_LoggerSys_Object;

/* The write entries differ in how many arguments they take; the LoggerSys functions of the same
   names fill the rest with zeros and go through write8. */
typedef struct yvo_runtime_LoggerSys_Fxns__ {
    const yvo_runtime_Types_Base *__base;
    const yvo_runtime_Types_SysFxns2 *__sysp;
    Bool (*enable)(yvo_runtime_LoggerSys_Object *);
    Bool (*disable)(yvo_runtime_LoggerSys_Object *);
    void (*write0)(yvo_runtime_LoggerSys_Object *, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId);
    void (*write1)(yvo_runtime_LoggerSys_Object *, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg);
    void (*write2)(yvo_runtime_LoggerSys_Object *, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg,
                   IArg);
    void (*write4)(yvo_runtime_LoggerSys_Object *, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg,
                   IArg, IArg, IArg);
    void (*write8)(yvo_runtime_LoggerSys_Object *, yvo_runtime_Log_Event, yvo_runtime_Types_ModuleId, IArg,
                   IArg, IArg, IArg, IArg, IArg, IArg, IArg);
    yvo_runtime_Types_SysFxns2 __sfxns;
} yvo_runtime_LoggerSys_Fxns__;

struct yvo_runtime_LoggerSys_Object {
    const yvo_runtime_LoggerSys_Fxns__ *__fxns;
    /* Tested by write8 before it reads the clock, so a disabled logger does not even take a time
       stamp. */
    Bool enabled;
};

/* Instance_init reads none of these fields; an instance starts enabled whatever they hold. */
typedef struct yvo_runtime_LoggerSys_Params {
    SizeT __size;
    const void *__self;
    void *__fxns;
    yvo_runtime_IInstance_Params *instance;
    yvo_runtime_IInstance_Params __iprms;
} yvo_runtime_LoggerSys_Params;

extern void yvo_runtime_LoggerSys_Instance_init__E(yvo_runtime_LoggerSys_Object *obj,
                                                   const yvo_runtime_LoggerSys_Params *prms);
/* Returns the previous state, so a caller can restore it afterwards. */
extern Bool yvo_runtime_LoggerSys_enable__E(yvo_runtime_LoggerSys_Object *obj);
extern Bool yvo_runtime_LoggerSys_disable__E(yvo_runtime_LoggerSys_Object *obj);
extern void yvo_runtime_LoggerSys_write0__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                            yvo_runtime_Types_ModuleId mid);
extern void yvo_runtime_LoggerSys_write1__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                            yvo_runtime_Types_ModuleId mid, IArg a1);
extern void yvo_runtime_LoggerSys_write2__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                            yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2);
extern void yvo_runtime_LoggerSys_write4__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                            yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2, IArg a3, IArg a4);
extern void yvo_runtime_LoggerSys_write8__E(yvo_runtime_LoggerSys_Object *obj, yvo_runtime_Log_Event evt,
                                            yvo_runtime_Types_ModuleId mid, IArg a1, IArg a2, IArg a3, IArg a4,
                                            IArg a5, IArg a6, IArg a7, IArg a8);

/* Rta */
typedef Int yvo_runtime_Rta_Command;

/* Two argument words are enough for the handler with the most inputs, writeMask, which takes an
   address and a value. */
typedef struct yvo_runtime_Rta_CommandPacket {
    yvo_runtime_Rta_Command cmdId;
    UArg arg0;
    UArg arg1;
} yvo_runtime_Rta_CommandPacket;

typedef struct yvo_runtime_Rta_ResponsePacket {
    yvo_runtime_Rta_Command cmdId;
    UArg resp0;
    UArg resp1;
} yvo_runtime_Rta_ResponsePacket;

/* Values of yvo_runtime_Rta_Command, the type of cmdId in both packets. */
#define yvo_runtime_Rta_Command_READ_MASK 0
#define yvo_runtime_Rta_Command_WRITE_MASK 1
#define yvo_runtime_Rta_Command_LOGGER_OFF 2
#define yvo_runtime_Rta_Command_LOGGER_ON 3
#define yvo_runtime_Rta_Command_GET_CPU_SPEED 4
#define yvo_runtime_Rta_Command_RESET_LOGGER 5
#define yvo_runtime_Rta_Command_CHANGE_PERIOD 6

YVO_DECLARE_MODULE_DIAGS(yvo_runtime_Rta);
YVO_DECLARE_MODULE_LOGGER(yvo_runtime_Rta);
extern YVO_CONFIG_CONST yvo_runtime_Log_Event yvo_runtime_Rta_LD_cmdRcvd__C;
extern YVO_CONFIG_CONST yvo_runtime_Log_Event yvo_runtime_Rta_LD_writeMask__C;
extern YVO_CONFIG_CONST yvo_runtime_Error_Id yvo_runtime_Rta_E_badCommand__C;

extern void yvo_runtime_Rta_processCommand__E(yvo_runtime_Rta_CommandPacket *cmd,
                                              yvo_runtime_Rta_ResponsePacket *resp);
extern void yvo_runtime_Rta_readMask__E(yvo_runtime_Rta_ResponsePacket *resp, UArg addr);
extern void yvo_runtime_Rta_writeMask__E(yvo_runtime_Rta_ResponsePacket *resp, UArg addr, UArg val);
extern void yvo_runtime_Rta_getCpuSpeed__E(yvo_runtime_Rta_ResponsePacket *resp);
extern void yvo_runtime_Rta_enableLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log);
extern void yvo_runtime_Rta_disableLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log);
extern void yvo_runtime_Rta_resetLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log);
extern void yvo_runtime_Rta_changePeriod__E(yvo_runtime_Rta_ResponsePacket *resp, UArg period);
extern void yvo_runtime_Rta_acknowledgeCmd__E(yvo_runtime_Rta_ResponsePacket *resp);

/* Outside: System, Text and the time-stamp front end and proxy. */
extern Int yvo_runtime_System_printf__E(CString fmt, ...);
extern Int yvo_runtime_System_aprintf__E(CString fmt, ...);
extern void yvo_runtime_System_putch__E(Char ch);
/* The log printer passes a NULL bufp and a len of -1 when it writes a module name to the output. */
extern Int yvo_runtime_Text_putMod__E(yvo_runtime_Types_ModuleId mid, Char **bufp, Int len);
/* The log printer calls this for a nonzero rope, and only after finding
   yvo_runtime_Text_isLoaded__C nonzero. */
extern String yvo_runtime_Text_ropeText__E(Bits16 rope);
extern YVO_CONFIG_CONST Bool yvo_runtime_Text_isLoaded__C;
/* Fills *result; write8 passes the stamp field of the record it is building. */
extern void yvo_runtime_LoggerSys_TimestampProxy_get64__E(yvo_runtime_Types_Timestamp64 *result);
extern void yvo_runtime_Timestamp_getFreq__E(yvo_runtime_Types_FreqHz *freq);

#endif

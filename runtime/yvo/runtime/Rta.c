/* Target side of real-time analysis: answers command packets from the host tool. */
#include "yvo/runtime/Log.h"


/* Answers one command packet: the command id is copied into the response, the switch picks a
   handler, and the handler leaves its answer in resp0, with getCpuSpeed also using resp1.
   READ_MASK and WRITE_MASK treat arg0 as the address of a pointer to a diagnostics mask, so the
   host can look at and change what a module asserts and logs while the target runs. An unknown id
   raises an error, and neither resp0 nor resp1 is written. */
void yvo_runtime_Rta_processCommand__E(yvo_runtime_Rta_CommandPacket *cmd, yvo_runtime_Rta_ResponsePacket *resp)
{
    if (YVO_LOG_ON(yvo_runtime_Rta, yvo_runtime_Rta_LD_cmdRcvd__C)) {
        yvo_runtime_Rta_Module__loggerFxn4__C(yvo_runtime_Rta_Module__loggerObj__C, yvo_runtime_Rta_LD_cmdRcvd__C,
                                              yvo_runtime_Rta_Module__id__C, (IArg)cmd->cmdId, (IArg)cmd->arg0,
                                              (IArg)cmd->arg1, 0);
    }
    /* Set before the dispatch, so the host can match the answer to its command even when the id is
       unknown. */
    resp->cmdId = cmd->cmdId;

    switch ((UInt)cmd->cmdId) {
    case yvo_runtime_Rta_Command_READ_MASK:
        yvo_runtime_Rta_readMask__E(resp, cmd->arg0);
        break;
    case yvo_runtime_Rta_Command_WRITE_MASK:
        yvo_runtime_Rta_writeMask__E(resp, cmd->arg0, cmd->arg1);
        break;
    case yvo_runtime_Rta_Command_LOGGER_OFF:
        yvo_runtime_Rta_disableLog__E(resp, cmd->arg0);
        break;
    case yvo_runtime_Rta_Command_LOGGER_ON:
        yvo_runtime_Rta_enableLog__E(resp, cmd->arg0);
        break;
    case yvo_runtime_Rta_Command_GET_CPU_SPEED:
        yvo_runtime_Rta_getCpuSpeed__E(resp);
        break;
    case yvo_runtime_Rta_Command_RESET_LOGGER:
        yvo_runtime_Rta_resetLog__E(resp, cmd->arg0);
        break;
    case yvo_runtime_Rta_Command_CHANGE_PERIOD:
        yvo_runtime_Rta_changePeriod__E(resp, cmd->arg0);
        break;
    default:
        yvo_runtime_Error_raiseX__E(NULL, yvo_runtime_Rta_Module__id__C, NULL, 64, yvo_runtime_Rta_E_badCommand__C,
                                    (IArg)cmd->cmdId, 0);
        break;
    }
}

void yvo_runtime_Rta_readMask__E(yvo_runtime_Rta_ResponsePacket *resp, UArg addr)
{
    /* Two steps of indirection: addr is the address of the pointer, and the pointer leads to the
       mask. */
    const yvo_runtime_Types_DiagsMask *mask = *(yvo_runtime_Types_DiagsMask *const *)addr;
    resp->resp0 = *mask;
}

void yvo_runtime_Rta_writeMask__E(yvo_runtime_Rta_ResponsePacket *resp, UArg addr, UArg val)
{
    yvo_runtime_Types_DiagsMask *mask = *(yvo_runtime_Types_DiagsMask *const *)addr;
    /* Just the low 16 bits of the argument are kept: 0x12345 is stored as 0x2345. */
    Bits16 v = (Bits16)val;
    *mask = v;
    /* Tested after the store, so when the mask written is Rta's own, its new value already takes
       part in the decision to log. */
    if (YVO_LOG_ON(yvo_runtime_Rta, yvo_runtime_Rta_LD_writeMask__C)) {
        yvo_runtime_Rta_Module__loggerFxn2__C(yvo_runtime_Rta_Module__loggerObj__C, yvo_runtime_Rta_LD_writeMask__C,
                                              yvo_runtime_Rta_Module__id__C, (IArg)mask, (IArg)v);
    }
    resp->resp0 = 1;
}

void yvo_runtime_Rta_getCpuSpeed__E(yvo_runtime_Rta_ResponsePacket *resp)
{
    yvo_runtime_Types_FreqHz freq;
    yvo_runtime_Timestamp_getFreq__E(&freq);
    /* The frequency is sent as two words, the high half in resp0 and the low half in resp1. */
    resp->resp0 = freq.hi;
    resp->resp1 = freq.lo;
}

void yvo_runtime_Rta_acknowledgeCmd__E(yvo_runtime_Rta_ResponsePacket *resp)
{
    resp->resp0 = 1;
}

void yvo_runtime_Rta_enableLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log)
{
    (void)log;
    resp->resp0 = 1;
}

void yvo_runtime_Rta_disableLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log)
{
    (void)log;
    resp->resp0 = 1;
}

void yvo_runtime_Rta_resetLog__E(yvo_runtime_Rta_ResponsePacket *resp, UArg log)
{
    (void)log;
    resp->resp0 = 1;
}

void yvo_runtime_Rta_changePeriod__E(yvo_runtime_Rta_ResponsePacket *resp, UArg period)
{
    (void)period;
    resp->resp0 = 1;
}

/* The system gate around the runtime's shared state. */
#include "yvo/runtime/std.h"

/* Passes enter and leave calls on to the gate proxy with one fixed gate object; the key returned
   on entering must be handed to the matching leave. */
extern const Ptr yvo_runtime_System_Module__gateObj__C;
extern IArg yvo_runtime_System_Module_GateProxy_enter__E(Ptr gate);
extern void yvo_runtime_System_Module_GateProxy_leave__E(Ptr gate, IArg key);

IArg yvo_runtime_Gate_enterSystem__E(void)
{
    return yvo_runtime_System_Module_GateProxy_enter__E(yvo_runtime_System_Module__gateObj__C);
}

void yvo_runtime_Gate_leaveSystem__E(IArg key)
{
    yvo_runtime_System_Module_GateProxy_leave__E(yvo_runtime_System_Module__gateObj__C, key);
}

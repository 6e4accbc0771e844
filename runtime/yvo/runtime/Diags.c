/* Changes diagnostics masks of registered and configured modules from a control string:
 * segments "pattern" op "letters" separated by ';', op one of '=', '+', '-'. */
#include <string.h>

#include "yvo/runtime/Registry.h"

/* The bit of one category letter, or 0 for a character that names none. */
static Bits16 letterBits(Char c)
{
    switch (c) {
    case 'E': return 0x0001;
    case 'X': return 0x0002;
    case 'L': return 0x0004;
    case 'I': return 0x0008;
    case 'A': return 0x0010;
    case 'S': return 0x0080;
    case 'F': return 0x4000;
    case 'Z': return 0x8000;
    default:
        if (c >= '1' && c <= '8') {
            /* Digits stand for consecutive bits from 0x0100 upwards: '3' gives 0x0100 << 2 =
               0x0400. '7' and '8' land on the same bits as 'F' and 'Z'. */
            return (Bits16)(0x0100u << (c - '1'));
        }
        return 0;
    }
}

static void apply(yvo_runtime_Types_DiagsMask *mask, Char op, Bits16 set)
{
    switch (op) {
    case '=': *mask = set; break;
    case '+': *mask = (Bits16)(*mask | set); break;
    default: *mask = (Bits16)(*mask & ~set); break;
    }
}

/* Handles one segment per pass: the operator splits pattern from letters, the letters become one
   bit set, and that set goes to matching registered modules first and then to the configured
   table. */
void yvo_runtime_Diags_setMask__E(CString control)
{
    CString seg = control;
    for (;;) {
        CString opp = strpbrk(seg, "=+-");
        /* This is also the regular end after a trailing ';', where seg is an empty string. */
        if (opp == NULL) {
            return;
        }
        Bits16 len = (Bits16)(opp - seg);
        if (len == 0) {
            return;
        }
        Char op = *opp;

        /* The whole set is collected before a mask changes, so an unknown letter leaves its
           segment without effect. With no letters the set stays 0, and '=' then clears the mask. */
        Bits16 set = 0;
        CString p = opp + 1;
        for (; *p != ';' && *p != '\0'; p++) {
            Bits16 bits = letterBits(*p);
            if (bits == 0) {
                return;
            }
            set = (Bits16)(set | bits);
        }

        for (yvo_runtime_Registry_Desc *d = yvo_runtime_Registry_findByNamePattern__E(seg, len, NULL); d != NULL;
             d = yvo_runtime_Registry_findByNamePattern__E(seg, len, d)) {
            apply(&d->mask, op, set);
        }

        if (yvo_runtime_Diags_setMaskEnabled__C == TRUE) {
            for (const yvo_runtime_Diags_DictElem *e = yvo_runtime_Diags_dictBase__C; e->modId != 0; e++) {
                /* The length is passed by pointer, so each element gets a fresh copy and len stays
                   as parsed. */
                Bits16 l = len;
                if (yvo_runtime_Text_matchRope__E(e->modId, seg, &l) != -1) {
                    apply(e->maskAddr, op, set);
                }
            }
        }

        if (*p != ';') {
            return;
        }
        seg = p + 1;
    }
}

// 16-bit compact forms of a fetch packet with a header.
#include "sim/isa/decode_rows.h"

void decode_compact_instruction(DecodeContext& d, PredecodedInstruction& r) {
  (void)d;
  (void)r;
}

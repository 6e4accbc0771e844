#pragma once
// Process-wide record of the blocks that the object pools take from the heap.
// The pools never give their blocks back; keeping them listed here keeps them
// reachable for leak checkers even when every object of a block is in use by
// structures that were themselves abandoned.

void keep_pool_block(void* block);

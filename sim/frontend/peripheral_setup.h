// Start-up of the on-chip peripherals: the register map and what the options give the serial
// ports, the EFI gaskets, the interrupt controller and the DMA switches.
#pragma once

// Creates the register segments (mmr_map_init) and installs the peripherals' hooks. Called once the
// program is loaded and the memory model's access modes are set.
void peripheral_setup();

/*
 * Carries the command options in sim_opts over to the DMA, serial port, interrupt and EFI models
 * and installs them. It reads sim_opts and viewer_profiles.dma, so option parsing and the viewer
 * set-up must have run before it. The serial ports are configured before kseri_install.
 */
#include "sim/frontend/peripheral_setup.h"

#include "sim/engine/run_loop.h"
#include "sim/frontend/sim_options.h"
#include "sim/frontend/tip.h"
#include "sim/memsys/edma.h"
#include "sim/memsys/edma3.h"
#include "sim/memsys/efi_gasket.h"
#include "sim/memsys/intc.h"
#include "sim/memsys/kseri.h"
#include "sim/memsys/mmr_map.h"

void peripheral_setup() {
  edma_on = sim_opts.edma;
  edma3_on = sim_opts.edma3;
  mmr_map_init();

  edma_reset();
  edma_install(sim_opts.edma);
  // -dma_viewer: the DMA profile made by the viewer set-up records every QDMA and EDMA transfer.
  if (viewer_profiles.dma) edma_set_viewer(viewer_profiles.dma);

  if (sim_opts.edma3) {
    // Model, latency and bandwidth are set before the install call.
    edma3_select_model(sim_opts.edma3_model.c_str());
    edma3_latency = sim_opts.edma3_latency;
    edma3_bandwidth = sim_opts.edma3_rate;
    edma3_install();
  }

  for (uint32_t p = 0; p < KSERI_PORTS; ++p) {
    const SerialPortOption& port = sim_opts.kseri[p];
    kseri_configure(p, port.input, port.output, port.input_timing, port.output_timing);
  }
  kseri_active = 0;
  kseri_install();

  intc_clear();
  intc_write_hook = intc_reset_write;

  efi_warn = sim_opts.efi_warn;
  for (uint32_t i = 0; i < 2; ++i) efi_sides[i] = {sim_opts.efi[i].enabled, sim_opts.efi[i].gasket};
  efi_gasket_ops = &efi_gasket_operations;
  // A null hook stands for no EFI option, and it is settled before tick_update_active runs.
  tick_efi_hook = sim_opts.efi_present ? efi_tick : nullptr;
  efi_stall_run = 0;
  tick_update_active();
}

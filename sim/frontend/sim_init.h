// Start-up: defaults, sim_init, the target's command line in .args, the choice of the
// generation and the installation of the run-control hooks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Start-up state kept for the rest of the run (the loader outputs that the decoder reads,
// cio_bp_addr, exit_bp_addr and target_little_endian, are engine state; ciobuf_addr is the C I/O
// service's).
extern std::string output_base_name;
extern std::string sim_banner;  // asctime text, a blank, the arguments; at most 1023 characters
extern uint32_t args_addr;
extern uint32_t args_size;
extern uint32_t initial_pc;

int sim_init(int argc, char** argv);
void sim_set_defaults();
void sim_reset();
void sim_run();
void sim_cycle_count(double* cycles);

// The base name of the output files for a program file name.
std::string make_output_base_name(const std::string& program);

// The base of trace and profile file names: the -prefix text, else output_base_name.
const std::string& output_file_base();

// The controller trace of -umc_trace (null without it), opened by start-up.
extern FILE* umc_trace_file;

// The c/nc switch of the program and data caches once the generation is known.
void settle_cache_modes(uint32_t features);

// The banner text for a time text (asctime form) and the command line.
std::string make_banner(const char* time_text, int argc, char** argv);

// Writes the target command line into the .args area through the two writers (32-bit and
// 8-bit target writes in the target's byte order). Answers false, after the message, when
// the area is too small.
struct TargetArgsWriter {
  void (*write32)(uint32_t address, uint32_t value);
  void (*write8)(uint32_t address, uint8_t value);
};
bool write_target_args(uint32_t address, uint32_t size, const TargetArgsWriter& writer);

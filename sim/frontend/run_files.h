// The files a run reads and the files it writes. No output file may be one the run reads, nor
// another output of the run: start-up lists every output the run's options name and refuses one
// that is the program, an option file, a memory watch file, a serial port's input or an
// accelerator plug-in, or that an earlier output names too, before it opens any output. Files are
// compared by identity, not by name (a link or another path to the same file is the same file).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// What a file the run reads is to the run.
enum class RunInput { PROGRAM, OPTION_FILE, WATCH_FILE, SERIAL_INPUT, PLUGIN };

// Forgets the inputs noted (start-up defaults).
void run_inputs_reset();
// Notes a file the run reads: an open stream, or a file opened elsewhere by its path.
void note_run_input(std::FILE* stream, RunInput kind);
void note_run_input(const char* path, RunInput kind);

// An output file of the run and what it is ("profile", "-sim_stdout file", ...).
struct RunOutput {
  std::string name;
  const char* what;
};
// Ends the run (status 1, one line on the standard error stream, nothing written) when an output
// is a file the run reads, or the file of an earlier output. An output that is no regular file (a
// device, a pipe) is none of these; one that does not exist yet is no input, and is the file of
// another output that names the same name in the same folder.
void refuse_outputs_over_inputs(const std::vector<RunOutput>& outputs);

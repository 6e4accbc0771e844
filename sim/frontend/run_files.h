// The files a run reads and the files it writes. No output file may be one the run reads, nor
// another output of the run: start-up lists every output the run's options name and refuses one
// that is the program, an option file, a memory watch file, a serial port's input or an
// accelerator plug-in, or that an earlier output names too, before it opens any output. Files are
// compared by identity, not by name (a link or another path to the same file is the same file).
//
// No write of an output is lost unseen. A file written whole (a profile, a memory profile, the
// conflict graph, a profile-viewer file) is written beside its destination and takes its place only
// when every write succeeded: a failure leaves the file that was there. A file written as the run
// goes (-sim_stdout, a trace, a serial port's output, the standard output) is written directly; its
// stream's errors are looked at when it closes and when the run ends. Either failure is one line on
// the standard error stream naming the file and the system's reason, and the run's exit status is
// then 1; so it is when an output could not be made at all and the run went on without it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class OUTPUT_FILE;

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

// An output that could not be made, reported where that was found (the run goes on without it):
// the run's exit status becomes 1.
void output_not_made();
// A write of an output failed: "Error: could not write <what> <name>: <reason>" on the standard
// error stream, and the run's exit status becomes 1.
void report_output_failure(const char* what, const std::string& name, const std::string& reason);

// Makes a file written whole its destination; a failure is reported (the destination keeps what it
// held). False on failure.
bool commit_run_output(OUTPUT_FILE& out, const char* what);

// A stream the run writes as it goes, looked at when it closes and when the run ends (at exit()
// too, when the run ends another way).
void watch_streamed_output(std::FILE* stream, const char* what, const std::string& name);
// Flushes a watched stream where its writer flushes anyway, keeping the reason of a failure.
void flush_streamed_output(std::FILE* stream);
// Flushes and closes a watched stream, reporting a failure of any of its writes. False on failure.
bool close_streamed_output(std::FILE* stream);
// Flushes every watched stream still open and reports each whose writes failed (once).
void check_streamed_outputs();
// Forgets the watched streams without looking at them (start-up defaults).
void streamed_outputs_reset();

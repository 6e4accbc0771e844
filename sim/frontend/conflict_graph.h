// The program-cache conflict graph in a run (-conflict_graph, -conflict_sections): its vertices
// from the loaded program, its feeds from the run loops and the branches, and its file.
#pragma once

#include <vector>

#include "sim/frontend/run_files.h"

// After loading and call discovery: with call discovery on, the function-table queries that the
// branches use to find calls; with the graph, the graph itself and its feeds.
void install_conflict_graph();

// With the graph: writes it into the output base name + ".l1p" ("Cannot open %s for writing!\n"
// on stderr when the file cannot be made).
void write_conflict_graph();
// With the graph: its file, as an output of the run.
void conflict_graph_outputs(std::vector<RunOutput>& outputs);

// Output files never overwrite a file the run reads. They are made only once the command line is
// read whole and the program is loaded, so a command line that fails (the program name forgotten)
// empties nothing; and start-up refuses an output that is the program, an option file, a memory
// watch file, a serial port's input or a plug-in, by file identity (another path, a symbolic or a
// hard link to the same file): status 1, one line, nothing written, no file made or changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"
#include "tests/support/child_process.h"

namespace {

// What reading the watch file prints.
const char* const kWatching = "watching 00008000 sz: 4\n";

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = simtest::make_temp_dir();
    // The program under two more names, an option file, a memory watch file and serial-port data.
    ASSERT_EQ(std::system(("cp " + simtest::shared_program("k3000-le", "hello.out") + " " + dir_ + "/prog.out").c_str()), 0);
    ASSERT_EQ(symlink("prog.out", (dir_ + "/soft.out").c_str()), 0);
    ASSERT_EQ(link((dir_ + "/prog.out").c_str(), (dir_ + "/hard.out").c_str()), 0);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
    simtest::write_file(dir_ + "/opts.txt", "-q\n");
    simtest::write_file(dir_ + "/watch.txt", "count 0x8000 4 n=%u\n");
    simtest::write_file(dir_ + "/data.bin", "0123456789abcdef");
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0); }

  // The command line is refused with `message` (after "Error: "), and every file of the directory
  // is as it was: none made, none changed. Nothing but the watch lines of a memory watch file (read
  // with the options) is printed.
  void expect_refused(const std::vector<std::string>& args, const std::string& message, const std::string& out = "") {
    const std::map<std::string, std::string> before = simtest::directory_files(dir_);
    const simtest::RunResult r = simtest::run_simulator(args, dir_);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + message + "\n");
    EXPECT_EQ(r.out, out);
    EXPECT_TRUE(simtest::directory_files(dir_) == before) << "the directory changed";
  }

  std::string dir_;
};

TEST_F(OutputFiles, SimStdoutNamingAFileTheRunReadsLeavesItUntouched) {
  // The program name forgotten: the file named for the output is not emptied.
  const std::map<std::string, std::string> before = simtest::directory_files(dir_);
  simtest::RunResult r = simtest::run_simulator({"-sim_stdout", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No file name specified\n");
  EXPECT_TRUE(simtest::directory_files(dir_) == before);

  const std::string program = "is the program file of this run: it is not overwritten";
  for (const char* name : {"prog.out", "./prog.out", "sub/../prog.out", "soft.out", "hard.out"}) {
    SCOPED_TRACE(name);
    expect_refused({"-sim_stdout", name, "prog.out"}, std::string("-sim_stdout file ") + name + " " + program);
  }
  expect_refused({"-sim_stdout", "prog.out", dir_ + "/soft.out"}, "-sim_stdout file prog.out " + program);
  const std::string option_file = "is an option file of this run: it is not overwritten";
  expect_refused({"-cmd_file", "opts.txt", "-sim_stdout", "opts.txt", "prog.out"},
                 "-sim_stdout file opts.txt " + option_file);
  simtest::write_file(dir_ + "/self.txt", "-q -sim_stdout self.txt\n");
  expect_refused({"-cmd_file", "self.txt", "prog.out"}, "-sim_stdout file self.txt " + option_file);
  expect_refused({"-mem_watch", "watch.txt", "-sim_stdout", "./watch.txt", "prog.out"},
                 "-sim_stdout file ./watch.txt is a memory watch file of this run: it is not overwritten", kWatching);
}

TEST_F(OutputFiles, NoProfileTraceOrReportOverwritesAnInput) {
  // A program whose own name is one of its profiles' (the output base of x.tprof is x).
  ASSERT_EQ(link((dir_ + "/prog.out").c_str(), (dir_ + "/x.tprof").c_str()), 0);
  expect_refused({"-q", "-prof", "x.tprof"}, "profile x.tprof is the program file of this run: it is not overwritten");
  simtest::write_file(dir_ + "/watch.pprof", "count 0x8000 4 n=%u\n");
  expect_refused({"-q", "-path_prof", "2", "-prefix", "watch", "-mem_watch", "watch.pprof", "prog.out"},
                 "profile watch.pprof is a memory watch file of this run: it is not overwritten", kWatching);
  simtest::write_file(dir_ + "/opts.dprof", "-q\n");
  expect_refused({"-prof", "-prefix", "opts", "-cmd_file", "opts.dprof", "prog.out"},
                 "profile opts.dprof is an option file of this run: it is not overwritten");
  simtest::write_file(dir_ + "/run.pc_trace", "-q\n");
  expect_refused({"-pc_trace", "-prefix", "run", "-cmd_file", "run.pc_trace", "prog.out"},
                 "PC trace run.pc_trace is an option file of this run: it is not overwritten");
  simtest::write_file(dir_ + "/run.d.tip", "-q\n");
  expect_refused({"-time_prof", "100", "-prefix", "run", "-cmd_file", "run.d.tip", "prog.out"},
                 "profile-viewer file run.d.tip is an option file of this run: it is not overwritten");
  simtest::write_file(dir_ + "/data.refprof", "0123");
  expect_refused({"-q", "-mem_prof", "ref", "-prefix", "data", "-kseri0", "i=data.refprof", "100", "prog.out"},
                 "memory profile data.refprof is a serial-port input file of this run: it is not overwritten");
  expect_refused({"-q", "-kseri0", "i=data.bin", "100", "o=./data.bin", "100", "prog.out"},
                 "serial-port output ./data.bin is a serial-port input file of this run: it is not overwritten");
  const std::string plugin = dir_ + "/echo.so";
  ASSERT_EQ(std::system(("cp " + std::string(KORRIN_EFI_ECHO_PLUGIN) + " " + plugin).c_str()), 0);
  expect_refused({"-q", "-efi1", "echo.so", "1", "-sim_stdout", "echo.so", "prog.out"},
                 "-sim_stdout file echo.so is an accelerator plug-in of this run: it is not overwritten");
}

// Two outputs of one run that are one file: the later would overwrite the earlier. Refused the
// same way, whether the file is there (another name, a link) or not yet (the same name in the same
// folder); one device is no file a run could lose.
TEST_F(OutputFiles, TwoOutputsThatAreOneFileAreRefused) {
  const std::string neither = "are one file: neither is written";
  expect_refused({"-q", "-sim_stdout", "prog.tprof", "-prof", "prog.out"},
                 "-sim_stdout file prog.tprof and profile prog.tprof " + neither);
  expect_refused({"-q", "-sim_stdout", "sub/../run.pc_trace", "-pc_trace", "-prefix", "./run", "prog.out"},
                 "-sim_stdout file sub/../run.pc_trace and PC trace ./run.pc_trace " + neither);
  expect_refused({"-q", "-kseri0", "o=a.bin", "1", "-kseri2", "o=" + dir_ + "/a.bin", "1", "prog.out"},
                 "serial-port output a.bin and serial-port output " + dir_ + "/a.bin " + neither);
  simtest::write_file(dir_ + "/kept.txt", "kept\n");
  ASSERT_EQ(symlink("kept.txt", (dir_ + "/run.refprof").c_str()), 0);
  expect_refused({"-q", "-sim_stdout", "kept.txt", "-mem_prof", "ref", "-prefix", "run", "prog.out"},
                 "-sim_stdout file kept.txt and memory profile run.refprof " + neither);
  ASSERT_EQ(link((dir_ + "/kept.txt").c_str(), (dir_ + "/run.d.tip").c_str()), 0);
  expect_refused({"-q", "-sim_stdout", "kept.txt", "-time_prof", "100", "-prefix", "run", "prog.out"},
                 "-sim_stdout file kept.txt and profile-viewer file run.d.tip " + neither);

  const simtest::RunResult r =
      simtest::run_simulator({"-q", "-sim_stdout", "/dev/null", "-kseri0", "o=/dev/null", "1", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
}

// The outputs are made after the program is loaded: one that cannot be made is reported there.
// Devices are no files a run could lose: the same device may be read and written.
TEST_F(OutputFiles, OutputsAreMadeOnceTheProgramIsLoaded) {
  simtest::RunResult r = simtest::run_simulator({"-q", "-kseri1", "o=/no/such/dir/file", "1", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Failed to open file /no/such/dir/file for Kseri1 output\n");
  r = simtest::run_simulator({"-q", "-kseri1", "o=out.bin", "1", "missing.out"}, dir_);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Couldn't open file missing.out\n");
  EXPECT_NE(access((dir_ + "/out.bin").c_str(), F_OK), 0) << "made before the program was opened";

  // A -sim_stdout file that cannot be made: the run goes on with its output on the standard output,
  // and fails.
  r = simtest::run_simulator({"-q", "-sim_stdout", "/no/such/dir/out", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "-sim_stdout: couldn't open file /no/such/dir/out\n");
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
  // The echo line and the report go to /dev/null; the generation's line to the standard output.
  r = simtest::run_simulator({"-cmd_file", "/dev/null", "-sim_stdout", "/dev/null", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "simulating Korrin-3 ISA\nHello from Korrin!\n");
}

// ---------------------------------------------------------------- failed writes

// Every output that a full disk takes nothing of: a line each, naming the file and the system's
// reason, in the order they are written; the run goes on to its end, and its status is 1. Files
// written whole are reached through links to the device, which stay as they were; the other
// outputs of the run are written.
TEST_F(OutputFiles, AFullDiskFailsTheRunNamingEachFile) {
  const std::string full = ": No space left on device\n";
  simtest::RunResult r = simtest::run_simulator({"-sim_stdout", "/dev/full", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: could not write -sim_stdout file /dev/full" + full);
  EXPECT_EQ(r.out, "simulating Korrin-3 ISA\nHello from Korrin!\n");
  const auto standard_output_full = [] {
    const int fd = open("/dev/full", O_WRONLY);
    return fd >= 0 && dup2(fd, 1) == 1;
  };
  r = simtest::run_simulator({"prog.out"}, dir_, "", standard_output_full);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: could not write the standard output" + full);

  const std::vector<std::string> linked = {"run.i.tip", "run.pc_trace", "run.refprof", "run.tprof", "run.l1p"};
  for (const std::string& name : linked) ASSERT_EQ(symlink("/dev/full", (dir_ + "/" + name).c_str()), 0);
  r = simtest::run_simulator({"-q", "-prof", "-mem_prof", "ref,read", "-pc_trace", "-time_prof", "100", "-icache", "4K",
                              "32", "1", "-conflict_graph", "-prefix", "run", "prog.out"},
                             dir_);
  EXPECT_EQ(r.status, 1);
  std::string expected = "warning: timestamp not supported by ELF.\n";
  const char* const kinds[] = {"profile-viewer file", "PC trace", "memory profile", "profile", "conflict graph"};
  for (size_t k = 0; k < linked.size(); ++k) expected += "Error: could not write " + std::string(kinds[k]) + " " + linked[k] + full;
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
  for (const std::string& name : linked) {
    char target[32] = {};
    EXPECT_EQ(readlink((dir_ + "/" + name).c_str(), target, sizeof target - 1), 9) << name;
  }
  for (const char* name : {"run.d.tip", "run.x.tip", "run.readprof", "run.dprof", "run.fprof", "run.pprof"})
    EXPECT_EQ(access((dir_ + "/" + name).c_str(), F_OK), 0) << name;
}

// A disk that fills while the files are written (files of at most 8 KiB, as `ulimit -f 8` sets it:
// the signal of a write past the limit at its default action): each file written whole that does
// not fit keeps what was there, each that fits is written, and no temporary is left; a trace
// written as the run goes holds what fitted. Each failure is a line naming the file.
TEST_F(OutputFiles, ADiskThatFillsKeepsTheFilesThatWereThere) {
  const std::string there = "the file that was there\n";
  const std::vector<std::string> kept = {"run.d.tip", "run.i.tip", "run.x.tip", "run.dprof", "run.tprof"};
  const std::vector<std::string> written = {"out.txt", "run.l1p", "run.refprof", "run.fprof", "run.pprof"};
  for (const std::string& name : kept) simtest::write_file(dir_ + "/" + name, there);
  for (const std::string& name : written) simtest::write_file(dir_ + "/" + name, there);
  const simtest::RunResult r = simtest::run_simulator(
      {"-sim_stdout", "out.txt", "-prof", "-path_prof", "2", "-mem_prof", "ref", "-pc_trace", "-time_prof", "100",
       "-icache", "4K", "32", "1", "-conflict_graph", "-prefix", "run", "prog.out"},
      dir_, "", [] { return ktest::limit_file_size_as_shell(8192); });
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  const std::string too_large = ": File too large\n";
  EXPECT_EQ(r.err, "warning: timestamp not supported by ELF.\n"
                   "Error: could not write profile-viewer file run.d.tip" + too_large +
                   "Error: could not write profile-viewer file run.i.tip" + too_large +
                   "Error: could not write profile-viewer file run.x.tip" + too_large +
                   "Error: could not write PC trace run.pc_trace" + too_large +
                   "Error: could not write profile run.dprof" + too_large +
                   "Error: could not write profile run.tprof" + too_large);
  const std::map<std::string, std::string> files = simtest::directory_files(dir_);
  for (const std::string& name : kept) EXPECT_EQ(files.at(name), there) << name;
  for (const std::string& name : written) {
    EXPECT_NE(files.at(name), there) << name;
    EXPECT_FALSE(files.at(name).empty()) << name;
  }
  EXPECT_NE(files.at("out.txt").find("Simulation done:\n"), std::string::npos);
  EXPECT_EQ(files.at("run.pc_trace").size(), 8192u);
  std::string names;
  for (const auto& f : files) names += f.first + " ";
  EXPECT_EQ(names, "data.bin hard.out opts.txt out.txt prog.out run.d.tip run.dprof run.fprof run.i.tip run.l1p "
                   "run.pc_trace run.pprof run.refprof run.tprof run.x.tip soft.out sub watch.txt ");
}

// A folder the run may not write: a -sim_stdout file cannot be made there, and no profile can be
// made beside its destination, so each is reported and keeps what was there, though the file
// itself could be written; the program's output goes to the standard output, and the run fails.
TEST_F(OutputFiles, AFolderThatTakesNoFileFailsTheRun) {
  const std::string there = "the file that was there\n";
  simtest::write_file(dir_ + "/run.fprof", there);
  ASSERT_EQ(chmod((dir_ + "/run.fprof").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const simtest::RunResult r =
      simtest::run_simulator({"-q", "-prof", "-prefix", "run", "prog.out"}, dir_, "", ktest::unprivileged);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to open run.tprof\nFailed to open run.fprof\nFailed to open run.dprof\n");
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
  EXPECT_EQ(simtest::read_file(dir_ + "/run.fprof"), there);

  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const simtest::RunResult s =
      simtest::run_simulator({"-q", "-sim_stdout", "so.txt", "prog.out"}, dir_, "", ktest::unprivileged);
  ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "-sim_stdout: couldn't open file so.txt\n");
  EXPECT_EQ(s.out, "Hello from Korrin!\n");
  EXPECT_NE(access((dir_ + "/so.txt").c_str(), F_OK), 0);
}

}  // namespace

// Output files never overwrite a file the run reads. They are made only once the command line is
// read whole and the program is loaded, so a command line that fails (the program name forgotten)
// empties nothing; and start-up refuses an output that is the program, an option file, a memory
// watch file, a serial port's input or a plug-in, by file identity (another path, a symbolic or a
// hard link to the same file): status 1, one line, nothing written, no file made or changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "sim/frontend/tests/run_simulator.h"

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

  r = simtest::run_simulator({"-q", "-sim_stdout", "/no/such/dir/out", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "-sim_stdout: couldn't open file /no/such/dir/out\n");
  EXPECT_EQ(r.out, "Hello from Korrin!\n");
  // The echo line and the report go to /dev/null; the generation's line to the standard output.
  r = simtest::run_simulator({"-cmd_file", "/dev/null", "-sim_stdout", "/dev/null", "prog.out"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "simulating Korrin-3 ISA\nHello from Korrin!\n");
}

}  // namespace

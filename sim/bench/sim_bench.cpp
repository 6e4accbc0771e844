// Speed of the simulator on bench.out of the K3000 little-endian programs: runs it with the cycle
// loop and with -fast and prints simulated instructions and cycles per host second. Build with
// CMAKE_BUILD_TYPE=Release for meaningful figures.
//
//   sim_bench [PROGRAM]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct RunResult {
  double seconds = 0;
  double cycles = 0;
  double instructions = 0;
  bool ok = false;
};

// Runs the simulator with its standard output in a pipe; the program's own output is dropped.
RunResult run(const char* program, bool fast) {
  RunResult result;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (fast)
      execl(KORRIN_SIMULATOR, KORRIN_SIMULATOR, "-fast", program, static_cast<char*>(nullptr));
    else
      execl(KORRIN_SIMULATOR, KORRIN_SIMULATOR, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  auto value_after = [&output](const char* label) {
    const size_t at = output.rfind(label);
    return at == std::string::npos ? 0.0 : std::strtod(output.c_str() + at + std::strlen(label), nullptr);
  };
  result.cycles = value_after("Total cycles:");
  result.instructions = value_after("Insts. executed (nops & hdrs):");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : std::string(KORRIN_SHARED_DIR) + "/programs/k3000-le/bench.out";
  const RunResult cycle = run(program.c_str(), false);
  const RunResult fast = run(program.c_str(), true);
  if (!cycle.ok || !fast.ok) {
    std::fprintf(stderr, "sim_bench: the simulator failed on %s\n", program.c_str());
    return 1;
  }
  // -fast counts no instructions; the program executes the same ones as in the cycle loop.
  std::printf("%-12s %14s %14s %10s %16s %16s\n", "loop", "instructions", "cycles", "seconds", "insts/second",
              "cycles/second");
  std::printf("%-12s %14.0f %14.0f %10.3f %16.0f %16.0f\n", "cycle loop", cycle.instructions, cycle.cycles,
              cycle.seconds, cycle.instructions / cycle.seconds, cycle.cycles / cycle.seconds);
  std::printf("%-12s %14.0f %14.0f %10.3f %16.0f %16.0f\n", "-fast", cycle.instructions, fast.cycles, fast.seconds,
              cycle.instructions / fast.seconds, fast.cycles / fast.seconds);
  return 0;
}

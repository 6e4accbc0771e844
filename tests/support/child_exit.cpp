// Linked into every test program. A child that a test forks without starting another program (a
// death test's child above all) ends at its exit() at once, with its output flushed and its exit
// status kept, skipping the leak check and the other sanitizer work that exit does. Each such
// child would otherwise scan the whole heap and the globals its parent built: in the sanitizer
// build most of a death test's time went there. The test process itself keeps its checks, and
// exit handlers that the child registers itself still run first.
#include <cstdio>
#include <cstdlib>

#ifdef __GLIBC__  // on_exit
#include <pthread.h>
#include <unistd.h>

namespace {

void end_at_once(int status, void*) {
  std::fflush(nullptr);
  _exit(status);
}

void in_child() { on_exit(end_at_once, nullptr); }

[[maybe_unused]] const int registered = pthread_atfork(nullptr, nullptr, in_child);

}  // namespace
#endif

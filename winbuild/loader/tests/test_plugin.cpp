// A test accelerator plug-in: its entries report that they ran on the standard output (efinit
// with its argument, efcycle once, efexit), so a run shows that the plug-in was loaded, stepped
// and finished.
#include <cstdio>

#ifdef _WIN32
#define PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
int plugin_state = 0;
bool stepped = false;
}  // namespace

PLUGIN_EXPORT void* efinit(int fifo_size) {
  std::printf("test plug-in: efinit(%d)\n", fifo_size);
  std::fflush(stdout);
  return &plugin_state;
}

PLUGIN_EXPORT void efcycle(void* state) {
  if (stepped || state != &plugin_state) return;
  stepped = true;
  std::printf("test plug-in: efcycle\n");
  std::fflush(stdout);
}

PLUGIN_EXPORT void efexit() {
  std::printf("test plug-in: efexit\n");
  std::fflush(stdout);
}

// A test accelerator for the EFI gasket, loaded as a plug-in: it echoes register writes.
//
// A 32-bit register write comes back as a one-word reply holding the written word, a 64-bit write
// as a two-word reply (data 0, data 1); a command has no reply. Every send takes one credit; the
// credit returns with the send's reply (a command's at once). At most one reply leaves per plug-in
// clock edge, in the order of the sends. efinit answers the credits: KORRIN_EFI_CREDITS from the
// environment, else 2. Command 0x3FF stops all answers (replies and credits) until command 0x3FE.
// efexit prints what the plug-in saw.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

struct Pending {
  uint32_t words;  // 0 for a command (a credit only)
  uint32_t data0, data1;
};

std::deque<Pending> queue;
bool holding = false;
unsigned sends = 0, replies = 0, acknowledges = 0, edges = 0;

}  // namespace

extern "C" {

int efinit(int fifo_parameter) {
  (void)fifo_parameter;
  queue.clear();
  holding = false;
  sends = replies = acknowledges = edges = 0;
  const char* credits = std::getenv("KORRIN_EFI_CREDITS");
  return credits ? std::atoi(credits) : 2;
}

void efcycle(uint32_t* record, uint32_t cpu_stalled) {
  (void)cpu_stalled;
  ++edges;
  const uint32_t flags = record[0];
  if (flags & 0x8) ++acknowledges;
  if (flags & 0x1) {
    ++sends;
    if (record[1] == 0x3FF) holding = true;
    if (record[1] == 0x3FE) holding = false;
    queue.push_back({0, 0, 0});
  }
  if (flags & 0x2) {
    ++sends;
    queue.push_back({1, record[3], 0});
  }
  if (flags & 0x4) {
    ++sends;
    queue.push_back({2, record[3], record[4]});
  }
  record[0] = 0;
  if (holding || queue.empty()) return;
  const Pending p = queue.front();
  queue.pop_front();
  record[0] = 0x8;  // the credit of this send
  if (p.words) {
    record[0] |= p.words == 2 ? 0x4 : 0x2;
    record[3] = p.data0;
    record[4] = p.data1;
    ++replies;
  }
}

void efexit() {
  std::printf("efi echo: %u sends, %u replies, %u acknowledges, %u clock edges\n", sends, replies, acknowledges,
              edges);
  std::fflush(stdout);
}

}  // extern "C"

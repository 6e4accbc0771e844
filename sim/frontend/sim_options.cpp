/*
 * Turns the command line into the settings in sim_opts and the simulated program's own argument
 * list. parse_options walks the arguments, looks each option up in option_table and lets the row's
 * function take its values through the shared Walk; -cmd_file runs the same walk over the words of
 * a file. Order matters: a later option can overwrite an earlier one, and the options that adjust
 * a cache need that cache to have been given before. Names of output files are only remembered
 * during the walk, and open_option_outputs opens them in a separate call.
 */
#include "sim/frontend/sim_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/PLATFORM/platform.h"
#include "sim/frontend/event_points.h"
#include "sim/memsys/cache.h"
#include "sim/memsys/mem_model.h"
#include "sim/frontend/mem_watch.h"
#include "sim/frontend/sim_messages.h"

// Written directly by the option functions. cache_create, opt_icache, opt_miss_penalty and
// opt_invalidate also read back what earlier options stored, so the order on the command line
// affects the result.
SimOptions sim_opts;

namespace {
// The option files being read, by identity, so that a file that names itself is refused.
std::vector<PlatformFileId> open_cmd_files;
}  // namespace

// -exec sets it, and set_program sets it again when the walk reaches the program's argument.
std::string program_file_name;
std::string simulator_name;
// set_program fills the three target_ values together: target_argv[0] is the program's name, and
// the count and the byte size are computed from the vector, so none of them can be changed alone.
uint32_t target_argc = 0;
std::vector<std::string> target_argv;
uint32_t target_args_size = 0;

// Text only: parsing goes by option_table and numbered_option, so adding an option there does not
// add it here.
const char* const usage_text =
    "options:  * = default\n"
    "  -alloc <addr> N\n"
    "  -clear_stats <addr> N\n"
    "  -dcache S B A W\n"
    "  -exit_sim <addr> [N]\n"
    "  -fast\n"
    "  -icache S B A\n"
    "  -interactive\n"
    "  -ferrin\n"
    "  -load_alloc N\n"
    "  -load_ignor\n"
    "  -load_trap\n"
    "  -load_warn\n"
    "  -mem\n"
    "  -mem_alloc N\n"
    "  -mem_ignore\n"
    "  -mem_limit N\n"
    "  -mem_trap\n"
    "  -mem_prof [ref],[read],[write],[miss],[wmiss],\n"
    "            [missrate],[rmissrate],[wmissrate]\n"
    "* -mem_warn\n"
    "  -mvK1000\n"
    "  -mvK3000\n"
    "  -mvK5000\n"
    "  -mvferrin\n"
    "  -new_encoding\n"
    "  -path_limit N\n"
    "  -path_prof N\n"
    "  -pc_trace\n"
    "  -print_stats <addr> [N]\n"
    "  -prof\n"
    "  -start_prof <addr> [N]\n"
    "  -stop_prof <addr> [N]\n"
    "  -quiet\n"
    "  -sim_cache_size N\n"
    "  -start_stats <addr> [N]\n"
    "  -stop_stats <addr> [N]\n"
    "  -store_alloc N\n"
    "  -store_ignore\n"
    "  -store_trap\n"
    "  -store_warn\n"
    "  -timestamp\n"
    "  -time_prof N\n";

void reset_options() {
  // The streams are closed before sim_opts is replaced, since the assignment below drops the
  // pointers to them and would leave the files open.
  for (SerialPortOption& port : sim_opts.kseri) {
    if (port.input) fclose(port.input);
    if (port.output) fclose(port.output);
  }
  sim_opts = SimOptions();
  open_cmd_files.clear();
  program_file_name.clear();
  simulator_name.clear();
  target_argc = 0;
  target_argv.clear();
  target_args_size = 0;
}

// Lists the output files by name without opening them; an output that no option asked for adds no
// entry. The labels are the ones that open_option_outputs and open_serial_output pass to
// watch_streamed_output, so the two places have to stay in step.
void option_outputs(std::vector<RunOutput>& outputs) {
  if (sim_opts.has_sim_stdout) outputs.push_back({sim_opts.sim_stdout_name, "-sim_stdout file"});
  for (const SerialPortOption& port : sim_opts.kseri)
    if (!port.output_name.empty()) outputs.push_back({port.output_name, "serial-port output"});
}

// ---------------------------------------------------------------------------------------
// Values

namespace {

// Null answers false because callers pass the result of Walk::peek, which is null past the last
// argument. The cast is needed because isdigit is undefined for negative char values. A sign is no
// digit, so "-5" answers false and is left to be read as an option.
bool starts_with_digit(const char* text) { return text && isdigit(static_cast<unsigned char>(text[0])); }

// The answer 1 also means "no scale letter"; read_size_strict and parse_region test for it.
uint32_t size_multiplier(char c) {
  if (c == 'K' || c == 'k') return 1024;
  if (c == 'M' || c == 'm') return 1048576;
  return 1;
}

// strtoul in base 0 with 32-bit values: a number whose magnitude needs more than 32 bits answers
// more than 0xFFFFFFFF (it is never cut to its low bits); "-N" is taken modulo 2^32 as strtoul
// takes it. `end` is where reading stopped.
uint64_t read_number_at(const char* text, const char** end) {
  // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would be
  // taken for a failure of this number.
  errno = 0;
  char* stop = nullptr;
  unsigned long long value = strtoull(text, &stop, 0);
  if (end) *end = stop;
  // Text without a number answers 0 with *end equal to text; that is how callers tell it from a
  // written 0.
  if (stop == text) return 0;
  if (errno == ERANGE) return number_out_of_range;
  // strtoull skips leading blanks and negates a signed number in 64 bits, so the sign has to be
  // found again here. "-1" comes back as 2^64-1: its magnitude is 1 and the answer is 0xFFFFFFFF.
  // "-0x100000000" has the magnitude 2^32 and is out of range.
  const char* sign = text;
  while (isspace(static_cast<unsigned char>(*sign))) ++sign;
  if (*sign == '-') {
    uint64_t magnitude = 0 - static_cast<uint64_t>(value);
    return magnitude > 0xFFFFFFFFu ? number_out_of_range : static_cast<uint32_t>(value);
  }
  return value;
}

// A number followed by nothing or by K/k or M/m (text after the letter is ignored), that fits
// 32 bits once scaled.
bool read_size_strict(const char* text, uint32_t* value) {
  const char* end = nullptr;
  uint64_t n = read_number_at(text, &end);
  if (end == text) return false;
  uint32_t scale = 1;
  if (*end != '\0') {
    // "64K" stops at the K and gets the scale 1024, so the result is 65536; "64x" gets the scale 1
    // and is refused.
    scale = size_multiplier(*end);
    if (scale == 1) return false;
  }
  // n is tested by itself first, which keeps the product below 2^52 and so free of wrapping in 64
  // bits. "4096M" passes the first test, gives exactly 2^32 and fails the second.
  if (n > 0xFFFFFFFFu || n * scale > 0xFFFFFFFFu) return false;
  *value = static_cast<uint32_t>(n * scale);
  return true;
}

}  // namespace

uint64_t read_number(const char* text) { return read_number_at(text, nullptr); }

// The whole text must be the number: "12K" and an empty text are refused, and *value is then left
// unchanged. Base 0 reads "0x10" as 16 and "010" as 8.
bool read_full_number(const char* text, uint32_t* value) {
  errno = 0;
  char* end = nullptr;
  unsigned long n = strtoul(text, &end, 0);
  if (end == text || *end != '\0' || errno == ERANGE || n > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(n);
  return true;
}

// The scale comes from the last character: "32K" reads 32 and answers 32768. A number already out
// of range is returned unscaled, so the product cannot wrap in 64 bits, but it may exceed 32 bits;
// size_value leaves that test to fit32.
uint64_t read_size(const char* text) {
  uint64_t n = read_number_at(text, nullptr);
  size_t len = strlen(text);
  if (n > 0xFFFFFFFFu || len == 0) return n;
  return n * size_multiplier(text[len - 1]);
}

// Only blanks, tabs and line ends separate, so quotes have no special meaning and a file name with
// a blank becomes two tokens. Runs of separators give no empty tokens, and text made only of
// separators gives an empty vector.
std::vector<std::string> split_option_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  const char* separators = " \t\n\r";
  size_t pos = text.find_first_not_of(separators);
  while (pos != std::string::npos) {
    size_t end = text.find_first_of(separators, pos);
    tokens.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? end : text.find_first_not_of(separators, end);
  }
  return tokens;
}

// ---------------------------------------------------------------------------------------
// The walk

namespace {

// The current processor; one simulated processor in this system.
constexpr unsigned current_proc_index = 0;

// The cursor shared by parse_options and the option functions. i rests on the last argument used:
// a function must leave it on its own last value, because the loop in parse_options then steps to
// the next argument. With "-spl_delay 3 -fast", take moves i from the option to the 3, and the
// loop moves it on to -fast.
struct Walk {
  int argc;
  char** argv;
  int i;  // index of the option being read

  // Looks ahead without moving. Code that reads argv[++i] directly relies on a peek or a count
  // test having shown that the argument exists.
  const char* peek(int ahead = 1) const { return i + ahead < argc ? argv[i + ahead] : nullptr; }
  // The next value of the option; a missing one ends the run.
  const char* take(const char* option) {
    if (i + 1 >= argc) startup_fail(-1, "Missing value for option %s\n", option);
    return argv[++i];
  }
};

// A value that does not fit the option's 32-bit setting ends the run naming the option (it was
// never meant to be cut to its low 32 bits).
uint32_t fit32(uint64_t value, const char* option, const char* text) {
  if (value > 0xFFFFFFFFu) startup_fail(-1, "Error: value %s of %s is out of range\n", text, option);
  return static_cast<uint32_t>(value);
}

// The option's next value as a number, or as a size (K/k, M/m).
uint32_t number_value(Walk& w, const char* option) {
  const char* text = w.take(option);
  return fit32(read_number(text), option, text);
}
uint32_t size_value(Walk& w, const char* option) {
  const char* text = w.take(option);
  return fit32(read_size(text), option, text);
}

using OptionFn = void (*)(Walk&, const char* option);

// apply is a plain function pointer, so the lambdas in the table cannot capture anything; they
// work through the Walk, the option's name and the globals. The name is passed on so that a
// function serving several options can quote the right one in its messages.
struct OptionRow {
  const char* name;
  OptionFn apply;
};

// ----- program, output and run

void opt_build(Walk&, const char*) {
  // Revision and date texts of this build, cut as the -build line shows them.
  static const char revision[] = "$Revision: 1.2 $";
  static const char date[] = "$Date: 2008/09/02 23:22:33 $";
  // Skipping the first character and taking three less than the length drops the leading "$" and
  // the trailing " $": of the 16 characters, 13 remain. The 16 characters kept of the date text
  // end after the day, before the time.
  std::string rev(revision + 1, strlen(revision) - 3);
  std::string when(date + 1, 16);
  printf("%s: %-16s %s\n", simulator_name.c_str(), rev.c_str(), when.c_str());
}

// Opened once the command line is read and the program loaded (open_option_outputs): a file
// named here is never emptied by a command line that then fails.
void opt_sim_stdout(Walk& w, const char* option) {
  sim_opts.sim_stdout_name = w.take(option);
  sim_opts.has_sim_stdout = true;
}

void opt_entry_pt(Walk& w, const char* option) {
  const char* value = w.take(option);
  // The first character decides. "0x8000" is an address and must be a number to its end; text such
  // as "main" is kept as an identifier. An address also clears the identifier left by an earlier
  // -entry_pt.
  if (starts_with_digit(value)) {
    if (!read_full_number(value, &sim_opts.entry_override)) startup_fail(-1, "Error in -entry_pt address\n");
    sim_opts.has_entry_override = true;
    sim_opts.entry_identifier.clear();
  } else {
    sim_opts.entry_identifier = value;
  }
}

// ----- generation and CPU

void set_generation(uint32_t bits, int fetch_set) {
  // Both settings are replaced together, so with several generation options the last one decides
  // them.
  sim_opts.isa_override = bits;
  sim_opts.fetch_set = fetch_set;
}

void opt_cpu_id(Walk& w, const char* option) {
  // Both values are known to be present before either is read: with the option at index 4, argc
  // must be at least 7.
  if (w.i + 2 >= w.argc) startup_fail(1, "Error in argument count for -cpu_id\n");
  const char* id = w.argv[++w.i];
  const char* rev = w.argv[++w.i];
  const char* end = nullptr;
  sim_opts.cpu_id = static_cast<int32_t>(fit32(read_number_at(id, &end), option, id));
  if (end == id || *end != '\0') fprintf(stderr, "Error in -cpu_id option, first parameter (%s) must be number\n", id);
  sim_opts.cpu_revision = static_cast<int32_t>(fit32(read_number_at(rev, &end), option, rev));
  if (end == rev || *end != '\0') fprintf(stderr, "Error in -cpu_id option, second parameter (%s) must be number\n", rev);
}

void opt_mode(Walk& w, const char* option) {
  const char* value = w.take(option);
  if (strcmp(value, "user") == 0) sim_opts.user_mode = 1;
  else if (strcmp(value, "super") == 0) sim_opts.user_mode = 0;
}

// Options with a checked range test the whole value, so a large one never passes as its low bits.
void opt_spl_delay(Walk& w, const char* option) {
  uint64_t n = read_number(w.take(option));
  if (n != 3 && n != 4) startup_fail(-1, "Illegal spl_delay value, must be 3 or 4\n");
  sim_opts.spl_delay = static_cast<uint32_t>(n);
}

void opt_max_prefetch(Walk& w, const char* option) {
  uint64_t n = read_number(w.take(option));
  if (n == 0 || n > 4) startup_fail(1, "-max_prefetch must be > 0 and <= 4\n");
  sim_opts.max_prefetch = static_cast<uint32_t>(n);
}

// ----- memory and peripherals

void opt_alloc(Walk& w, const char* option) {
  const char* address = w.take(option);
  const char* size = w.take(option);
  AllocRange range;
  // The range reaches sim_opts only when both halves have been read. The address takes no scale
  // letter but the size may: "-alloc 0x1000 4K" adds start 0x1000 and size 4096. Each further
  // -alloc adds a range and does not replace one.
  if (!read_full_number(address, &range.start) || !read_size_strict(size, &range.size))
    startup_fail(-1, "Error in -alloc argument\n");
  sim_opts.alloc_ranges.push_back(range);
}

// 0 means "leave this side as it is", which lets a load option and a store option be combined in
// either order. A policy whose value is 0 could therefore not be set through this function.
void set_policies(uint32_t load, uint32_t store) {
  if (load) sim_opts.load_policy = load;
  if (store) sim_opts.store_policy = store;
}

void set_banks(uint32_t mask, uint32_t shift) {
  sim_opts.mem_banks = true;
  sim_opts.bank_index_mask = mask;
  sim_opts.bank_index_shift = shift;
}

void opt_edma3(Walk& w, const char*) {
  sim_opts.edma3 = true;
  sim_opts.edma3_model = "lorado";
  // The two numbers are optional but go together: they are taken only when both following
  // arguments start with a digit. Otherwise the walk does not move, and the settings keep the
  // values they had.
  if (starts_with_digit(w.peek(1)) && starts_with_digit(w.peek(2))) {
    sim_opts.edma3_latency = strtod(w.argv[++w.i], nullptr);
    sim_opts.edma3_rate = strtod(w.argv[++w.i], nullptr);
  }
}

// One "i=file N" or "o=file N" of -kseriN; answers false when the text has neither prefix.
bool kseri_file(Walk& w, const char* option, unsigned port, const char* spec) {
  SerialPortOption& p = sim_opts.kseri[port];
  bool input = strncmp(spec, "i=", 2) == 0;
  // Answers before anything is opened or stored, so that opt_kseri can report the wrong spec.
  if (!input && strncmp(spec, "o=", 2) != 0) return false;
  const char* name = spec + 2;
  // The input is read from now on; the output is made once the program is loaded.
  FILE* f = input ? fopen(name, "rb") : nullptr;
  if (input && !f) startup_fail(-1, "Failed to open file %s for Kseri%d input\n", name, static_cast<int>(port));
  if (f) note_run_input(f, RunInput::SERIAL_INPUT);
  // A period that is not positive (0, negative, no number) would have the port transfer again and
  // again in one cycle.
  const char* period = w.take(option);
  double timing = strtod(period, nullptr);
  // The test is negated so that a NaN, which strtod reads from "nan", fails as well; "timing <= 0"
  // would let it through.
  if (!(timing > 0))
    startup_fail(-1, "Illegal Kseri%d %s period %s: the period is a positive number of cycles\n", static_cast<int>(port),
                 input ? "input" : "output", period);
  if (input) {
    // When the port already has an input, the later file takes its place and the earlier stream is
    // closed here. This happens only after the period has been accepted.
    if (p.input) fclose(p.input);
    p.input = f;
  }
  (input ? p.input_name : p.output_name) = name;
  (input ? p.input_timing : p.output_timing) = timing;
  return true;
}

// A serial port's output file, made when the program is loaded.
void open_serial_output(unsigned port) {
  SerialPortOption& p = sim_opts.kseri[port];
  // An empty name means that no "o=" part was given for this port, so there is nothing to open.
  if (p.output_name.empty()) return;
  if (p.output) fclose(p.output);
  p.output = fopen(p.output_name.c_str(), "wb");
  if (!p.output)
    startup_fail(-1, "Failed to open file %s for Kseri%d output\n", p.output_name.c_str(), static_cast<int>(port));
  watch_streamed_output(p.output, "serial-port output", p.output_name);
}

void opt_kseri(Walk& w, const char* option, unsigned port) {
  const char* first = w.peek();
  // first is tested before argv[++w.i] is evaluated, which keeps the index below argc. kseri_file
  // then takes the period itself.
  if (!first || !kseri_file(w, option, port, w.argv[++w.i]))
    startup_fail(-1, "Illegal -kseriN option, -kseriN [i=file N] [o=file N]\n");
  // The second part is optional and must have the other prefix. In "-kseri0 i=in 10 o=out 20" the
  // first call leaves the walk on 10, peek shows "o=out", and the second call uses the last two
  // arguments. Anything else stays for the main walk.
  const char* other = strncmp(first, "i=", 2) == 0 ? "o=" : "i=";
  const char* second = w.peek();
  if (second && strncmp(second, other, 2) == 0) kseri_file(w, option, port, w.argv[++w.i]);
}

void opt_efi(Walk& w, const char* option, unsigned slot_number) {
  EfiSlot& slot = sim_opts.efi[slot_number - 1];
  slot.library = w.take(option);
  const char* divider = w.take(option);
  // strchr also finds the terminating zero of "1248", so an empty value would pass the first test;
  // the second one refuses it.
  if (!strchr("1248", divider[0]) || divider[0] == '\0')
    startup_fail(1, "Illegal clock divider in -efi%u spec\n", slot_number);
  slot.divider = static_cast<uint32_t>(divider[0] - '0');
  // Used unless a number follows the divider; an argument that does not start with a digit is left
  // to the walk.
  slot.fifo_n = 6;
  if (starts_with_digit(w.peek())) {
    const char* n = w.argv[++w.i];
    slot.fifo_n = fit32(read_number(n), option, n);
  }

  slot.handle = platform_library_open(slot.library.c_str());
  if (!slot.handle) {
    // The error text is copied before anything is printed, so that no call made in between can
    // replace it.
    const std::string why = platform_library_error();
    fprintf(stderr, "Error in -hwa: Failed to load %s\n", slot.library.c_str());
    startup_fail(-1, "%s: %s\n", platform_library_open_call, why.c_str());
  }
  note_run_input(slot.library.c_str(), RunInput::PLUGIN);
  bool missing = false;
  // A missing entry is reported and remembered but does not end the run at once, so all three
  // lookups are made and one start names every entry the library lacks.
  auto find = [&](const char* entry) -> void* {
    void* address = platform_library_symbol(slot.handle, entry);
    if (!address) {
      const std::string why = platform_library_error();
      fprintf(stderr, "Failed to load \"%s:%s\"\n", slot.library.c_str(), entry);
      fprintf(stderr, "%s: %s\n", platform_library_symbol_call, why.c_str());
      missing = true;
    }
    return address;
  };
  slot.efinit = reinterpret_cast<EfiInitFn>(find("efinit"));
  slot.efcycle = reinterpret_cast<EfiCycleFn>(find("efcycle"));
  slot.efexit = reinterpret_cast<EfiExitFn>(find("efexit"));
  if (!slot.efexit) exit(1);
  if (missing) exit(1);

  // efinit has to run before the gasket is made, because the credits it answers are handed to
  // efi_gasket_create together with efcycle. The slot is marked enabled only after its handle,
  // entries and gasket are filled in.
  slot.credits = slot.efinit(static_cast<int>(slot.fifo_n));
  slot.gasket = efi_gasket_create(slot.divider, slot.fifo_n, slot.credits, slot.efcycle);
  slot.enabled = 1;
  sim_opts.efi_present = true;
}

// ----- caches

[[noreturn]] void region_error(const char* option) {
  startup_fail(1, "Error in %s option, illegal base:size specifier\n", option);
}

// base:size[K|M][:attribute]
CacheRegion parse_region(const char* option, const char* text) {
  // "0x80000000:64K:1" gives base 0x80000000, size 65536 and attribute 1. Without the last part,
  // the attribute keeps the default of CacheRegion. The base takes no scale letter, since the
  // character after it must be the colon.
  CacheRegion region;
  const char* p = nullptr;
  uint64_t base = read_number_at(text, &p);
  if (p == text || *p != ':' || base > 0xFFFFFFFFu) region_error(option);
  region.base = static_cast<uint32_t>(base);
  const char* size_text = p + 1;
  uint64_t size = read_number_at(size_text, &p);
  if (p == size_text || size > 0xFFFFFFFFu) region_error(option);
  uint32_t scale = size_multiplier(*p);
  if (scale != 1) {
    // The size was held to 32 bits above, so the product fits 64 bits and can be tested again
    // afterwards: "4096M" is 2^32 and is refused. p moves past the letter, so that what follows
    // must be a colon or the end.
    size *= scale;
    ++p;
  }
  if (size > 0xFFFFFFFFu) region_error(option);
  region.size = static_cast<uint32_t>(size);
  if (*p == ':') {
    if (!read_full_number(p + 1, &region.attribute)) region_error(option);
  } else if (*p != '\0') {
    region_error(option);
  }
  return region;
}

// The cache geometry S B A has been read; reads [c|nc] (when allowed) and the regions.
void cache_tail(Walk& w, const char* option, CacheOption& cache, bool mode_allowed) {
  // The mode word is recognised only directly after the geometry, before the regions. mode_given
  // records that it was written, since mode alone cannot tell a given value from a default.
  const char* next = w.peek();
  if (mode_allowed && next && (strcmp(next, "c") == 0 || strcmp(next, "nc") == 0)) {
    cache.mode = next[0] == 'c' ? 1 : 0;
    cache.mode_given = true;
    ++w.i;
  }
  // Regions are taken as long as arguments contain a colon and do not start with "-". The first
  // one that does not fit is only peeked at, so the main walk still sees it.
  while ((next = w.peek()) && next[0] != '-' && strchr(next, ':')) {
    cache.regions.push_back(parse_region(option, next));
    ++w.i;
  }
}

// cache_create (size, line size, associativity, write-allocate, two flags). A geometry no cache
// can have (no line size, no ways, not one set) is refused here.
void cache_create(const char* option, CacheOption& cache, uint32_t size, uint32_t line, uint32_t assoc,
                  uint32_t wa, uint32_t flag1, uint32_t flag2) {
  if (const char* error = cache_geometry_error(size, line, assoc))
    startup_fail(1, "Error in %s option, %s\n", option, error);
  // Starts from a fresh CacheOption, so a repeated cache option drops the regions, mode, miss
  // penalty and invalidation settings of the earlier one. Options that adjust a cache therefore
  // have to follow the last option that creates it.
  cache = CacheOption();
  // The two flags are read at this moment, so this mark is set only for caches given after them on
  // the command line.
  cache.quellan = sim_opts.quellan_l2_lru_bug || sim_opts.quellan_l2_sram_bug;
  cache.exists = true;
  cache.size = size;
  cache.line_size = line;
  cache.associativity = assoc;
  cache.write_allocate = wa;
  cache.flag1 = flag1;
  cache.flag2 = flag2;
}

void opt_icache(Walk& w, const char* option) {
  uint32_t size = size_value(w, option);
  uint32_t line = number_value(w, option);
  uint32_t assoc = number_value(w, option);
  // Has to be read before cache_create, which sets exists.
  bool first = !sim_opts.icache.exists;
  cache_create(option, sim_opts.icache, size, line, assoc, 0, 1, 1);
  sim_opts.icache.miss_penalty = 6;
  sim_opts.icache.second_timing = 2;
  // The first instruction cache supplies the sizes for call handling, unless -call_size was given.
  // With "-icache 16K 64 2", the segment size becomes 16384 and the block size 64. A second
  // -icache leaves them alone.
  if (first && !sim_opts.call_size_given) {
    sim_opts.call_segment_size = size;
    sim_opts.call_block_size = line;
  }
  cache_tail(w, option, sim_opts.icache, true);
}

void opt_dcache(Walk& w, const char* option) {
  uint32_t size = size_value(w, option);
  uint32_t line = number_value(w, option);
  uint32_t assoc = number_value(w, option);
  const char* wa = w.take(option);
  uint32_t write_allocate;
  if (strcmp(wa, "wa") == 0) write_allocate = 1;
  else if (strcmp(wa, "nwa") == 0) write_allocate = 0;
  else startup_fail(1, "Invalid write-allocate\n");
  // Size 0 asks for a data cache without storage. The typed line size and ways are still read, to
  // keep the walk in step, but 4 and 0 replace them before the geometry is checked.
  if (size == 0) {
    line = 4;
    assoc = 0;
  }
  cache_create(option, sim_opts.dcache, size, line, assoc, write_allocate, 1, 1);
  sim_opts.dcache.miss_penalty = 0;
  cache_tail(w, option, sim_opts.dcache, true);
}

// Shared by -l2cache and the numbered banks, which differ only in the target and in flag2.
// Write-allocate is fixed at 1, and cache_tail is told not to look for a mode word, so only
// regions may follow the three numbers.
void l2_geometry(Walk& w, const char* option, CacheOption& cache, uint32_t flag2) {
  uint32_t size = size_value(w, option);
  uint32_t line = number_value(w, option);
  uint32_t assoc = number_value(w, option);
  if (size == 0) {
    line = 4;
    assoc = 0;
  }
  cache_create(option, cache, size, line, assoc, 1, 1, flag2);
  cache.miss_penalty = 0;
  cache_tail(w, option, cache, false);
}

void opt_l2cache(Walk& w, const char* option) { l2_geometry(w, option, sim_opts.l2cache, 1); }

void opt_miss_penalty(Walk& w, const char* option, CacheOption& cache, const char* needs) {
  uint32_t n = number_value(w, option);
  // The cache must exist already because cache_create resets the whole record: a penalty stored
  // earlier would be lost.
  if (!cache.exists) startup_fail(1, "Error in %s option, %s must be specified first\n", option, needs);
  cache.miss_penalty = n;
}

void opt_l2miss_penalty(Walk& w, const char* option) {
  uint32_t n = number_value(w, option);
  bool any = false;
  // One value goes to the common cache and to each bank given so far. A bank that comes later on
  // the command line starts again at penalty 0, set by l2_geometry.
  for (CacheOption* c : {&sim_opts.l2cache, &sim_opts.l2bank[0], &sim_opts.l2bank[1], &sim_opts.l2bank[2],
                         &sim_opts.l2bank[3], &sim_opts.l2bank[4], &sim_opts.l2bank[5], &sim_opts.l2bank[6],
                         &sim_opts.l2bank[7]}) {
    if (!c->exists) continue;
    c->miss_penalty = n;
    any = true;
  }
  if (!any) startup_fail(1, "Error in %s option, -l2cache/-l2cacheN must be specified first\n", option);
}

// n or n+-r
RandomValue random_value(const char* option, const char* text) {
  RandomValue v;
  const char* p = nullptr;
  // "100+-20" stops at the plus sign and gives base 100 and range 20. A plain "100" sets only the
  // base, and the range keeps its default.
  v.base = fit32(read_number_at(text, &p), option, text);
  if (p[0] == '+' && p[1] == '-') v.range = fit32(read_number(p + 2), option, text);
  return v;
}

void opt_invalidate(Walk& w, const char* option) {
  // All five values are taken before any is interpreted, so a missing one is reported as such,
  // ahead of errors about the cache.
  const char* which = w.take(option);
  const char* interval = w.take(option);
  const char* start = w.take(option);
  const char* count = w.take(option);
  const char* run = w.take(option);
  CacheOption* cache;
  if (strcmp(which, "icache") == 0) cache = &sim_opts.icache;
  else if (strcmp(which, "dcache") == 0) cache = &sim_opts.dcache;
  else startup_fail(-1, "Illegal cache specification in -invalidate (should be icache or dcache)\n");
  if (!cache->exists) startup_fail(-1, "-invalidate must occur after the cache options\n");
  if (cache->size == 0) startup_fail(-1, "Error in -invalidate: the %s has size 0, nothing to invalidate\n", which);

  // The number of lines bounds a random count: a cache of 16384 bytes with 64-byte lines has 256.
  // The random start is bounded by the size in bytes instead.
  uint32_t lines = cache->line_size ? cache->size / cache->line_size : 0;
  cache->invalidate = true;
  cache->inv_interval = random_value(option, interval);
  cache->inv_start = strcmp(start, "random") == 0 ? RandomValue{0, cache->size} : random_value(option, start);
  cache->inv_count = strcmp(count, "random") == 0 ? RandomValue{0, lines} : random_value(option, count);
  // The word "random" here uses the base of inv_count as its range, so the count has to be stored
  // first: with a count of "8+-2" the range becomes 8. "consecutive" is stored as base 0 and range
  // 0.
  if (strcmp(run, "consecutive") == 0) cache->inv_run = RandomValue{0, 0};
  else if (strcmp(run, "random") == 0) cache->inv_run = RandomValue{0, cache->inv_count.base};
  else cache->inv_run = random_value(option, run);
}

void opt_l2_power_down(Walk& w, const char* option) {
  sim_opts.l2pd_size = size_value(w, option);
  sim_opts.l2pd_count = number_value(w, option);
  sim_opts.l2pd_p = number_value(w, option);
  sim_opts.l2pd_q = number_value(w, option);
  sim_opts.l2_power_down = true;
}

void opt_l2latency(Walk& w, const char* option) {
  uint64_t n = read_number(w.take(option));
  if (n >= 256) startup_fail(-1, "-l2latency must be less than %u cycles\n", 256u);
  sim_opts.l2latency = static_cast<uint32_t>(n);
}

void opt_max_pmc_requests(Walk& w, const char* option) {
  const char* text = w.take(option);
  uint64_t n = read_number(text);
  // Zero gets its own message; fit32 then refuses values that need more than 32 bits.
  if (n == 0) startup_fail(1, "-max_pmc_requests must be > 0\n");
  sim_opts.max_pmc_requests = fit32(n, option, text);
}

// ----- profiling and traces

void opt_path_prof(Walk& w, const char* option) {
  uint64_t wide = read_number(w.take(option));
  // The upper limit keeps the shift below defined, since shifting a 32-bit value by 32 is not. The
  // test uses the 64-bit number, so 2^32+5 is refused and does not pass as 5.
  if (wide == 0 || wide >= 32) startup_fail(1, "Error: path profiles must have 0 < depth < 32\n");
  uint32_t depth = static_cast<uint32_t>(wide);
  sim_opts.path_depth = depth;
  // A depth of 5 gives the mask 31, a table of five zeros and 4 as path_last, the index of the
  // table's last entry. Giving the option again clears the table and both state words.
  sim_opts.path_mask = (1u << depth) - 1;
  sim_opts.path_table.assign(depth, 0);
  sim_opts.path_last = depth - 1;
  sim_opts.path_state[0] = sim_opts.path_state[1] = 0;
  sim_opts.prof_enabled = true;
  sim_opts.prof_requested = true;
}

void opt_time_prof(Walk& w, const char* option) {
  double n = number_value(w, option);
  sim_opts.time_prof = true;
  // The one number serves as both the interval and the length.
  sim_opts.time_prof_interval = n;
  sim_opts.time_prof_length = n;
}

void opt_mem_prof(Walk& w, const char* option) {
  static const struct {
    const char* name;
    uint32_t bit;
  } events[] = {
      {"ref", MEM_PROF_REF},           {"read", MEM_PROF_READ},
      {"write", MEM_PROF_WRITE},       {"miss", MEM_PROF_MISS},
      {"rmiss", MEM_PROF_RMISS},       {"wmiss", MEM_PROF_WMISS},
      {"missrate", MEM_PROF_MISSRATE}, {"rmissrate", MEM_PROF_RMISSRATE},
      {"wmissrate", MEM_PROF_WMISSRATE}, {"l2miss", MEM_PROF_L2MISS},
  };
  std::string list = w.take(option);
  sim_opts.mem_prof = true;
  size_t pos = 0;
  // Splits the list at commas: "read,,miss" sets two bits, since empty items are skipped. After a
  // trailing comma pos equals the size, one empty item is seen, and the break below ends the loop.
  // Bits are only added, so several -mem_prof options combine.
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string event = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!event.empty()) {
      uint32_t bit = 0;
      for (const auto& e : events)
        if (event == e.name) bit = e.bit;
      if (!bit) startup_fail(1, "Illegal memory profiling event (%s)\n", event.c_str());
      sim_opts.mem_prof_events |= bit;
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

void opt_mem_watch(Walk& w, const char* option) {
  read_mem_watch_file(w.take(option));
  sim_opts.mem_watch = true;
}

void opt_call_size(Walk& w, const char* option) {
  const char* segment = w.take(option);
  const char* block = w.take(option);
  uint32_t size = 0;
  if (!read_size_strict(segment, &size)) startup_fail(-1, "Error in -call_size argument\n");
  sim_opts.call_segment_size = size;
  sim_opts.call_block_size = fit32(read_number(block), option, block);
  // Stops a later first -icache from replacing these sizes; sizes that an earlier -icache supplied
  // have just been overwritten.
  sim_opts.call_size_given = true;
}

// The address-triggered options: an address or identifier, then an optional count.
template <EventPointKind List>
void opt_event(Walk& w, const char* option) {
  const char* where = w.take(option);
  uint32_t address = 0;
  std::string identifier;
  // The same rule as in -entry_pt: a leading digit means an address that must be a number to its
  // end, anything else is kept as an identifier and the address stays 0.
  if (starts_with_digit(where)) {
    if (!read_full_number(where, &address)) startup_fail(-1, "Error in %s address\n", option);
  } else {
    identifier = where;
  }
  uint32_t limit = 0;
  // The count is optional and is taken only when the next argument starts with a digit.
  // "-stop_stats main 3" gives the identifier "main" with limit 3; without the 3 the limit passed
  // on is 0.
  if (starts_with_digit(w.peek())) {
    if (!read_full_number(w.argv[++w.i], &limit)) startup_fail(-1, "Error in %s count\n", option);
  }
  // List is a compile-time constant, so every option in the table gets its own copy of this
  // function and the kind needs no run-time argument. The two flags record that such points exist
  // at all.
  if (List == EP_START_PROF || List == EP_STOP_PROF) sim_opts.prof_requested = true;
  if (List == EP_START_PC_TRACE || List == EP_STOP_PC_TRACE) sim_opts.pc_trace_points = true;
  event_point_add(List, address, identifier, limit);
}

// ----- the option table

#define FLAG(name, field) {name, [](Walk&, const char*) { sim_opts.field = true; }}
#define NUMBER(name, field) {name, [](Walk& w, const char* o) { sim_opts.field = number_value(w, o); }}
#define SIZE(name, field) {name, [](Walk& w, const char* o) { sim_opts.field = size_value(w, o); }}
#define IGNORED(name) {name, [](Walk&, const char*) {}}

// Searched from the top by the exact name, so abbreviations are not recognised and the first of
// two equal names would win. Rows that take values must use up exactly those values, or the next
// one would be read as an option or as the program.
const OptionRow option_table[] = {
    // Program, output and run.
    FLAG("-quiet", quiet),
    FLAG("-q", quiet),
    FLAG("-timestamp", timestamp),
    {"-build", opt_build},
    {"-sim_stdout", opt_sim_stdout},
    {"-prefix", [](Walk& w, const char* o) { sim_opts.prefix = w.take(o); sim_opts.has_prefix = true; }},
    FLAG("-print_regs", print_regs),
    {"-entry_pt", opt_entry_pt},
    IGNORED("-extended_stats"),
    IGNORED("-emu"),

    // Generation and CPU.
    {"-mvK1000", [](Walk&, const char*) { set_generation(0x01, 0); }},
    {"-mvK5000", [](Walk&, const char*) { set_generation(0x05, 0); }},
    {"-mvK3000", [](Walk&, const char*) { set_generation(0x11, 1); sim_opts.k3000_reset = 1; }},
    {"-mvferrin", [](Walk&, const char*) { set_generation(0x31, 2); }},
    {"-mvferrinfp", [](Walk&, const char*) { set_generation(0x75, 2); }},
    {"-mvlumet", [](Walk&, const char*) { set_generation(0x45, 2); sim_opts.lumet_device = true; }},
    {"-mvtavrin", [](Walk&, const char*) { set_generation(0x45, 2); sim_opts.lumet_device = true; }},
    {"-mvK5p", [](Walk&, const char*) { set_generation(0x45, 2); sim_opts.lumet_device = true; }},
    {"-mvK5+", [](Walk&, const char*) { set_generation(0x45, 2); sim_opts.lumet_device = true; }},
    FLAG("-new_encoding", new_encoding),
    {"-old_encoding",
     [](Walk&, const char*) {
       fputs("Warning: -old_encoding no longer accepted\n"
             "         old encodings are default, use -new_encoding\n"
             "         to disallow old encodings of instructions.\n",
             stderr);
     }},
    FLAG("-fast", fast),
    FLAG("-pemmet", pemmet),
    FLAG("-xortrace", xortrace),
    FLAG("-noerror", noerror),
    {"-cpu_id", opt_cpu_id},
    {"-mode", opt_mode},
    {"-super", [](Walk&, const char*) { sim_opts.user_mode = 0; }},
    {"-spl_delay", opt_spl_delay},
    NUMBER("-fp_size", fp_size),
    {"-max_prefetch", opt_max_prefetch},
    FLAG("-warn_code_write", warn_code_write),
    SIZE("-sim_cache_size", sim_cache_size),

    // Memory and peripherals.
    {"-alloc", opt_alloc},
    {"-load_ignore", [](Walk&, const char*) { set_policies(MEM_IGNORE, 0); }},
    {"-load_warn", [](Walk&, const char*) { set_policies(MEM_WARN, 0); }},
    {"-load_trap", [](Walk&, const char*) { set_policies(MEM_TRAP, 0); }},
    {"-store_ignore", [](Walk&, const char*) { set_policies(0, MEM_IGNORE); }},
    {"-store_warn", [](Walk&, const char*) { set_policies(0, MEM_WARN); }},
    {"-store_trap", [](Walk&, const char*) { set_policies(0, MEM_TRAP); }},
    {"-mem_ignore", [](Walk&, const char*) { set_policies(MEM_IGNORE, MEM_IGNORE); }},
    {"-mem_warn", [](Walk&, const char*) { set_policies(MEM_WARN, MEM_WARN); }},
    {"-mem_trap", [](Walk&, const char*) { set_policies(MEM_TRAP, MEM_TRAP); }},
    {"-load_alloc",
     [](Walk& w, const char* o) {
       uint32_t n = size_value(w, o);
       set_policies(MEM_ALLOCATE, 0);
       if (n > 4) sim_opts.alloc_size = n;
     }},
    {"-store_alloc",
     [](Walk& w, const char* o) {
       uint32_t n = size_value(w, o);
       set_policies(0, MEM_ALLOCATE);
       // Size 0 selects the policy but keeps the present alloc_size. Loads and stores share that
       // one size, so the last option that sets it decides for both.
       if (n != 0) sim_opts.alloc_size = n;
     }},
    {"-mem_alloc",
     [](Walk& w, const char* o) {
       uint32_t n = size_value(w, o);
       set_policies(MEM_ALLOCATE, MEM_ALLOCATE);
       if (n != 0) sim_opts.alloc_size = n;
     }},
    FLAG("-mem", mem_banks),
    {"-mem4x64", [](Walk&, const char*) { set_banks(3, 3); }},
    {"-mem4x32", [](Walk&, const char*) { set_banks(3, 2); }},
    {"-mem8x32", [](Walk&, const char*) { set_banks(7, 2); }},
    {"-mem8x16", [](Walk&, const char*) { set_banks(7, 1); }},
    SIZE("-mem_limit", mem_limit),
    {"-edma",
     [](Walk&, const char*) {
       sim_opts.edma = true;
       // Takes effect on the memory model during the walk, not just on sim_opts.
       mem_add_attribute_range(0x2000000, 0x2FFFFFF, 0, 0);
     }},
    {"-edma3", opt_edma3},
    {"-efi1", [](Walk& w, const char* o) { opt_efi(w, o, 1); }},
    {"-efi2", [](Walk& w, const char* o) { opt_efi(w, o, 2); }},
    FLAG("-efi_warn", efi_warn),

    // Caches.
    {"-icache", opt_icache},
    {"-dcache", opt_dcache},
    {"-l2cache", opt_l2cache},
    {"-imiss_penalty", [](Walk& w, const char* o) { opt_miss_penalty(w, o, sim_opts.icache, "-icache"); }},
    {"-dmiss_penalty", [](Walk& w, const char* o) { opt_miss_penalty(w, o, sim_opts.dcache, "-dcache"); }},
    {"-l2miss_penalty", opt_l2miss_penalty},
    {"-invalidate", opt_invalidate},
    FLAG("-l2_pseudo_lru", l2_pseudo_lru),
    FLAG("-quellan_l2_lru_bug", quellan_l2_lru_bug),
    FLAG("-quellan_l2_sram_bug", quellan_l2_sram_bug),
    {"-l2_power_down", opt_l2_power_down},
    {"-l2latency", opt_l2latency},
    NUMBER("-umc_wait_states", umc_wait_states),
    NUMBER("-l2pstall", l2pstall),
    NUMBER("-l2rstall", l2rstall),
    NUMBER("-l2wstall", l2wstall),
    {"-l2dstall", [](Walk& w, const char* o) { sim_opts.l2rstall = sim_opts.l2wstall = number_value(w, o); }},
    NUMBER("-l2pbusy", l2pbusy),
    NUMBER("-l2rbusy", l2rbusy),
    NUMBER("-l2wbusy", l2wbusy),
    {"-l2dbusy", [](Walk& w, const char* o) { sim_opts.l2rbusy = sim_opts.l2wbusy = number_value(w, o); }},
    {"-l2busy",
     [](Walk& w, const char* o) {
       // The number is read once and then copied, since each call of number_value moves the walk
       // on by one argument.
       sim_opts.l2pbusy = sim_opts.l2rbusy = sim_opts.l2wbusy = number_value(w, o);
     }},
    {"-max_pmc_requests", opt_max_pmc_requests},
    NUMBER("-wb_size", wb_size),
    NUMBER("-wb_width", wb_width),
    IGNORED("-no_dmc_pipelining"),
    FLAG("-hit_under_victim", hit_under_victim),
    FLAG("-miss_trace", miss_trace),
    FLAG("-conflict_miss", conflict_miss),

    // Profiling and traces.
    {"-prof", [](Walk&, const char*) { sim_opts.prof_enabled = sim_opts.prof_requested = true; }},
    {"-path_prof", opt_path_prof},
    SIZE("-path_limit", path_limit),
    {"-time_prof", opt_time_prof},
    FLAG("-dma_viewer", dma_viewer),
    {"-mem_prof", opt_mem_prof},
    {"-mem_watch", opt_mem_watch},
    FLAG("-pc_trace", pc_trace),
    FLAG("-dma_trace", dma_trace),
    FLAG("-umc_trace", umc_trace),
    {"-conflict_graph",
     [](Walk&, const char*) { sim_opts.conflict_graph = sim_opts.calls = sim_opts.discover_calls = true; }},
    {"-conflict_sections",
     [](Walk&, const char*) {
       sim_opts.conflict_sections = sim_opts.calls = sim_opts.discover_calls = true;
     }},
    FLAG("-calls", calls),
    FLAG("-discover_calls", discover_calls),
    {"-call_size", opt_call_size},
    FLAG("-xml", xml),

    // Address-triggered actions.
    {"-start_prof", opt_event<EP_START_PROF>},
    {"-stop_prof", opt_event<EP_STOP_PROF>},
    {"-start_pc_trace", opt_event<EP_START_PC_TRACE>},
    {"-stop_pc_trace", opt_event<EP_STOP_PC_TRACE>},
    {"-start_stats", opt_event<EP_START_STATS>},
    {"-stop_stats", opt_event<EP_STOP_STATS>},
    {"-clear_stats", opt_event<EP_CLEAR_STATS>},
    {"-print_stats", opt_event<EP_PRINT_STATS>},
    {"-exit_sim", opt_event<EP_EXIT_SIM>},
    {"-invalidate_l1p", opt_event<EP_INVALIDATE_L1P>},
    {"-invalidate_l1d", opt_event<EP_INVALIDATE_L1D>},
    {"-invalidate_l2", opt_event<EP_INVALIDATE_L2>},
    {"-profile_start", [](Walk&, const char*) { startup_fail(1, "-profile_start has been changed to -start_prof\n"); }},
    {"-profile_end", [](Walk&, const char*) { startup_fail(1, "-profile_end has been changed to -stop_prof\n"); }},
};

#undef FLAG
#undef NUMBER
#undef SIZE
#undef IGNORED

// "-kseri" followed by the port number, "-l2cache" followed by one bank digit 0 to 7.
bool numbered_option(Walk& w, const char* arg) {
  // Tried only after the table, so plain "-l2cache" never gets here. "-kseri1" selects port 1;
  // "-kseri" followed by anything but digits answers false and is reported as unknown, while a
  // number above 2 gets its own message.
  if (strncmp(arg, "-kseri", 6) == 0 && arg[6] != '\0') {
    const char* digits = arg + 6;
    for (const char* p = digits; *p; ++p)
      if (!isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t port = 0;
    if (!read_full_number(digits, &port) || port > 2)
      startup_fail(-1, "Illegal serial port in %s, the ports are -kseri0 to -kseri2\n", arg);
    opt_kseri(w, arg, port);
    return true;
  }
  // arg[9] must be the end of the text, so "-l2cache3" selects bank 3 and "-l2cache12" is not
  // recognised.
  if (strncmp(arg, "-l2cache", 8) == 0 && arg[8] >= '0' && arg[8] <= '7' && arg[9] == '\0') {
    l2_geometry(w, arg, sim_opts.l2bank[arg[8] - '0'], 0);
    return true;
  }
  return false;
}

// ----- option files

unsigned run_cmd_file(const char* name, unsigned proc_groups) {
  FILE* f = fopen(name, "r");
  if (!f) startup_fail(-1, "Couldn't open cmd file %s\n", name);
  note_run_input(f, RunInput::OPTION_FILE);
  PlatformFileId st{};
  // The comparison is made only when the system can tell the file's identity. It covers the files
  // still being read, at any depth, so a loop through several files is refused while using one
  // file twice in a row is allowed.
  if (platform_file_id(f, &st)) {
    for (const PlatformFileId& id : open_cmd_files)
      if (platform_same_file(id, st))
        startup_fail(-1, "Error: cmd file %s includes itself\n", name);
  }
  std::string text;
  char buffer[1024];
  // line_length is kept outside the read loop because a line can continue from one buffer into the
  // next. The line end is not counted, and a line of exactly cmd_file_max_line characters is
  // accepted.
  size_t n, line_length = 0;
  unsigned line = 1;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    for (size_t k = 0; k < n; ++k) {
      if (buffer[k] == '\n') {
        line_length = 0;
        ++line;
      } else if (++line_length > cmd_file_max_line) {
        startup_fail(-1, "Error: cmd file %s: line %u is longer than %zu characters\n", name, line, cmd_file_max_line);
      }
    }
    // Tested before appending, so text never grows beyond cmd_file_max_size.
    if (text.size() + n > cmd_file_max_size)
      startup_fail(-1, "Error: cmd file %s is larger than %zu bytes\n", name, cmd_file_max_size);
    text.append(buffer, n);
  }
  fclose(f);

  std::vector<std::string> tokens = split_option_tokens(text);
  // The pointers lead into the strings of tokens, which therefore must stay unchanged until
  // parse_options returns. The closing null imitates a real argv and is not part of the count
  // passed on.
  std::vector<char*> args;
  for (std::string& t : tokens) args.push_back(&t[0]);
  args.push_back(nullptr);

  // Pushed even when the identity could not be read, which keeps the push and the pop paired. The
  // entry must be in place before parse_options runs, since a nested -cmd_file checks against it.
  open_cmd_files.push_back(st);
  unsigned count = parse_options(static_cast<int>(tokens.size()), args.data(), 0, proc_groups);
  open_cmd_files.pop_back();
  return count;
}

void set_program(int argc, char** argv, int at) {
  program_file_name = argv[at];
  // Everything from the program's name onwards belongs to the program, including arguments that
  // start with "-". The texts are copied, so they outlive the tokens of an option file.
  target_argv.assign(argv + at, argv + argc);
  target_argc = static_cast<uint32_t>(target_argv.size());
  // Each argument counts 4 bytes plus its text and terminating zero, with 8 bytes on top. For
  // "a.out x" that is 4*2+8 = 16, plus 6 and 2, which makes 24.
  uint32_t size = 4 * target_argc + 8;
  for (const std::string& s : target_argv) size += static_cast<uint32_t>(s.size()) + 1;
  target_args_size = size;
}

}  // namespace

unsigned parse_options(int argc, char** argv, int first, unsigned proc_groups) {
  Walk w{argc, argv, first};
  for (; w.i < argc; ++w.i) {
    const char* arg = argv[w.i];

    if (strcmp(arg, "-proc") == 0) {
      // proc_groups counts the -proc options seen so far, also across option files. The first one
      // raises it from 0 to 1 and the walk goes on; the second finds 1 > 0 and ends the walk with
      // the answer 2.
      if (proc_groups > current_proc_index) return proc_groups + 1;
      ++proc_groups;
      continue;
    }
    if (strcmp(arg, "-cmd_file") == 0) {
      const char* name = w.take(arg);
      // The count goes in and comes back, so a -proc inside the file is counted like one on the
      // command line. If the file only named a program, the answer is at most 1 and this walk
      // continues after the file name.
      proc_groups = run_cmd_file(name, proc_groups);
      // A walk that stopped at the -proc ending this processor's group stops this one too.
      if (proc_groups > current_proc_index + 1) return proc_groups;
      continue;
    }
    if (strcmp(arg, "-exec") == 0) {
      program_file_name = w.take(arg);
      // With -exec at index 3, take moves i to 4, this line moves it back to 3, and the loop steps
      // to 4 again. There the file name reaches set_program, which also collects the arguments
      // after it.
      --w.i;  // the file is read as the next argument
      continue;
    }
    // The first argument without a leading "-" that no option has used as a value is the program.
    // It ends this walk, so simulator options have to come before it.
    if (arg[0] != '-') {
      set_program(argc, argv, w.i);
      return proc_groups;
    }

    const OptionRow* row = nullptr;
    for (const OptionRow& r : option_table)
      if (strcmp(r.name, arg) == 0) {
        row = &r;
        break;
      }
    if (row) {
      row->apply(w, arg);
      continue;
    }
    if (numbered_option(w, arg)) continue;

    fprintf(stderr, "Unknown option %s\n", arg);
    fputs(usage_text, stderr);
    exit(1);
  }
  return proc_groups;
}

// Belongs after parse_options, which only stores the names. The report stream comes first, because
// a serial output that cannot be opened ends the run.
void open_option_outputs() {
  if (sim_opts.has_sim_stdout) {
    FILE* f = fopen(sim_opts.sim_stdout_name.c_str(), "w");
    if (f) {
      // A report file from an earlier call is closed before it is replaced, but the process's own
      // standard output is left open.
      if (sim_stdout && sim_stdout != stdout) fclose(sim_stdout);
      sim_stdout = f;
      watch_streamed_output(f, "-sim_stdout file", sim_opts.sim_stdout_name);
    } else {
      // The run goes on with its output on the standard output, and fails at its end.
      fprintf(stderr, "-sim_stdout: couldn't open file %s\n", sim_opts.sim_stdout_name.c_str());
      output_not_made();
    }
  }
  for (unsigned port = 0; port < 3; ++port) open_serial_output(port);
}

// The edit fuzzers' driver: sequences in child processes with a time limit, reproducers, findings,
// and the peers' judgements (editfuzz.h).
#include "tests/editfuzz/editfuzz.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "objfile/tests/of_test_util.h"
#include "tests/support/ktest.h"

namespace editfuzz {

// ---------------------------------------------------------------- random numbers

uint64_t RNG::next() {
  // The state moves by one fixed odd step per call and the mixing works on a copy, so the whole
  // stream follows from the starting state. Changing a constant or a shift changes what the seed
  // of a kept reproducer draws.
  uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// A sequence's seed comes from the run's seed and the index alone, so the number of jobs and the
// order in which children end play no part. Index 5 mixes 0x100000001b8 under seed 1 and
// 0x2000000036b under seed 2: runs with neighbouring seeds would need more than 2^40 sequences to
// meet.
uint64_t sequence_seed(uint64_t seed, uint64_t index) {
  RNG r(seed * 0x100000001b3ull + index);
  return r.next();
}

// ---------------------------------------------------------------- reproducers

std::string word(const std::string& text) {
  // A lone "%" stands for the empty text, which would otherwise vanish between two blanks. It
  // can't be mistaken for a percent sign, since that is written "%25".
  if (text.empty()) return "%";
  std::string out;
  for (unsigned char c : text) {
    // Blanks end a word, ';' ends an operation and '%' starts an escape, so none of them may stand
    // as itself: "a b;c" becomes "a%20b%3Bc". The loop reads unsigned bytes, so those from 0x80 on
    // compare as large and print as two digits, which with the '%' and the final NUL fill the four
    // bytes of buf.
    if (c <= ' ' || c >= 0x7f || c == ';' || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The 0x prefix is what lets number(), which reads with base 0, take the digits as hexadecimal.
std::string word(unsigned long n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%lx", n);
  return buf;
}

std::string unword(const std::string& w) {
  if (w == "%") return "";
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    // Both hexadecimal digits must be there for an escape; otherwise the '%' is kept as it stands,
    // so "5%" and "%zz" come back unchanged. The check also means std::stoul gets two digits and
    // can't throw.
    if (w[i] == '%' && i + 2 < w.size() + 0 && std::isxdigit(static_cast<unsigned char>(w[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(w[i + 2]))) {
      out += static_cast<char>(std::stoul(w.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += w[i];
    }
  }
  return out;
}

// Base 0 reads "0x10" as 16, "010" as 8 and "10" as 10. Text with anything left over, such as
// "12k", gives 0, so a caller can't tell a bad number from a zero.
unsigned long number(const std::string& w) {
  if (w.empty()) return 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(w.c_str(), &end, 0);
  return end && *end == '\0' ? v : 0;
}

std::string OP::text() const {
  std::string t = name;
  for (const std::string& a : args) t += " " + a;
  return t;
}

// The inverse of parse_line: the input's label is escaped because it may hold blanks, and the seed
// is written in hexadecimal without a prefix. The operations' arguments go out as they are, so
// they must already be words. With no operations the line ends after the seed's blank.
std::string LINE::text() const {
  char seed_text[24];
  std::snprintf(seed_text, sizeof seed_text, "%llx", static_cast<unsigned long long>(seed));
  std::string t = harness + " " + word(input) + " " + seed_text + " ";
  for (size_t i = 0; i < ops.size(); ++i) t += (i ? ";" : "") + ops[i].text();
  return t;
}

namespace {

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream ss(text);
  std::string w;
  while (ss >> w) out.push_back(w);
  return out;
}

}  // namespace

// On failure `*why` is set and `*line` keeps whatever was read before the error, so a caller must
// not use it. The label is unescaped here, but the arguments of the operations stay escaped.
bool parse_line(const std::string& text, LINE* line, std::string* why) {
  std::istringstream ss(text);
  std::string seed;
  *line = LINE();
  if (!(ss >> line->harness >> line->input >> seed)) {
    *why = "a reproducer is \"HARNESS INPUT SEED OP;OP;...\"";
    return false;
  }
  line->input = unword(line->input);
  char* end = nullptr;
  line->seed = std::strtoull(seed.c_str(), &end, 16);
  if (!end || *end) {
    *why = "the seed \"" + seed + "\" is not a hexadecimal number";
    return false;
  }
  std::string rest;
  std::getline(ss, rest);
  size_t start = 0;
  // The `<=` lets the last piece, which has no ';' after it, go through the same steps; `start`
  // then becomes rest.size() + 1 and ends the loop. Empty pieces are dropped, so "a 1;;b" gives
  // two operations and a line that stops after the seed gives none.
  while (start <= rest.size()) {
    size_t semi = rest.find(';', start);
    if (semi == std::string::npos) semi = rest.size();
    std::vector<std::string> w = split_words(rest.substr(start, semi - start));
    if (!w.empty()) line->ops.push_back({w[0], ARGS(w.begin() + 1, w.end())});
    start = semi + 1;
  }
  return true;
}

// ---------------------------------------------------------------- sessions

SESSION::SESSION(const INPUT& in, const BASELINE& base, const std::string& d) : input(in), baseline(base), dir(d) {}

void SESSION::finding(const std::string& text) {
  // Without a current operation the text stands alone, as for something found before the first
  // one.
  findings_.texts.push_back(current_op.empty() ? text : "after \"" + current_op + "\": " + text);
}

// ---------------------------------------------------------------- judges

std::string shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = st;
  return out;
}

// A file that can't be opened gives nullopt, an empty one gives "". destination_kept needs the two
// apart.
std::optional<std::string> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// 52 bytes is the size of an ELF32 header, and byte 4 is the class, 1 for 32 bits. The literal is
// split because 'E' is a hexadecimal digit and would be taken into the "\x7f" escape.
bool is_elf32(const std::string& b) { return b.size() >= 52 && b.compare(0, 4, "\x7f" "ELF") == 0 && b[4] == 1; }

// Reads n bytes (at most 4) in the byte order named by byte 5 of the header. The caller must have
// checked that at + n lies within the file. For the big-endian bytes 12 34 and n = 2, i = 0 takes
// the 34 and i = 1 takes the 12 shifted by 8, which gives 0x1234.
uint32_t elf32_field(const std::string& b, size_t at, int n) {
  const bool big = b[5] == 2;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + (big ? n - 1 - i : i)])) << (8 * i);
  return v;
}

// `before` is what file_bytes gave ahead of the refused save, nullopt when no file was there. The
// comparison is of whole contents, so a file rewritten with the same bytes counts as kept.
std::string destination_kept(const std::string& path, const std::optional<std::string>& before) {
  const std::optional<std::string> now = file_bytes(path);
  if (!before) return now ? "the refused save left a file at " + path + " where there was none" : "";
  if (!now) return "the refused save removed " + path;
  if (*now != *before) return "the refused save changed " + path;
  return "";
}

namespace {

// Single quotes keep the shell from expanding anything in the path; the path itself must hold no
// single quote, which would end the quoting.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// What readelf writes to its standard error: its listing goes to /dev/null inside a subshell, whose
// standard error shell() takes.
std::vector<std::string> readelf_complaints(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream ss(shell("(readelf -a -W " + quoted(path) + " >/dev/null)"));
  std::string line;
  while (std::getline(ss, line))
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

// Complaints are compared by their exact text: one that the input already drew stays old however
// often it comes back, while the same complaint with another number in it is news.
std::vector<std::string> readelf_news(const std::string& path, const BASELINE& base) {
  std::vector<std::string> news;
  for (const std::string& line : readelf_complaints(path))
    if (std::find(base.readelf.begin(), base.readelf.end(), line) == base.readelf.end()) news.push_back(line);
  return news;
}

// The count of errors, or -1 when the file can't be judged, which callers must keep apart from 0
// errors. The cheap questions come first, so the verifier runs only on a file that has debug
// information and that it is not known to loop on.
long dwarf_verify_errors(const std::string& path) {
  static const bool have = ktest::have_tool("llvm-dwarfdump");
  if (!have) return -1;
  // The blanks on both sides matter: ".rel.debug_info" holds the same letters but must not count
  // as the section itself.
  if (shell("readelf -S -W " + quoted(path)).find(" .debug_info ") == std::string::npos) return -1;
  if (oftest::dwarf_verifier_loops_on(path)) return -1;
  // Some inputs (the ARM C library's debug information) take it minutes: they go unjudged.
  int st = 0;
  const std::string out = shell("timeout 30 llvm-dwarfdump --verify " + quoted(path), &st);
  // 124 is the status with which `timeout` reports that it stopped the command; the output is then
  // cut short and its count would mean nothing.
  if (WIFEXITED(st) && WEXITSTATUS(st) == 124) return -1;
  long errors = 0;
  std::istringstream ss(out);
  std::string line;
  while (std::getline(ss, line))
    if (line.find("error:") != std::string::npos) ++errors;
  return errors;
}

namespace {

// An error's text as a kind: numbers (decimal and hexadecimal) as '#', quoted names as "*".
std::string error_kind(const std::string& text) {
  // A save moves offsets and so changes the numbers in an error's text, which is why counts are
  // kept by kind. For example, `error: DIE 0x0000012f names "foo"` becomes `error: DIE # names
  // "*"`.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      // A quote sign without a partner, such as an apostrophe, is copied like any other character.
      if (close != std::string::npos) {
        out += std::string(1, c) + "*" + c;
        i = close;
        continue;
      }
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (out.empty() || out.back() != '#') out += '#';
      // Steps over the 'x', which is no hexadecimal digit and would end the number after its first
      // 0. The loop below then takes the remaining digits, letters a to f included.
      if (c == '0' && i + 1 < text.size() && text[i + 1] == 'x') ++i;
      while (i + 1 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

// nullopt, with the reason in `*why` when the caller gave one, means that the file was not judged.
// An empty map means that it was judged and no error was found.
std::optional<std::map<std::string, long>> dwarf_verify_error_kinds(const std::string& path, std::string* why) {
  auto no = [why](const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
  };
  static const bool have = ktest::have_tool("llvm-dwarfdump");
  if (!have) return no("llvm-dwarfdump is missing");
  if (shell("readelf -S -W " + quoted(path)).find(" .debug_info ") == std::string::npos) return no("no .debug_info");
  if (oftest::dwarf_verifier_loops_on(path)) return no("the verifier loops on a call site outside a subprogram");
  int st = 0;
  const std::string out = shell("timeout 30 llvm-dwarfdump --verify " + quoted(path), &st);
  if (WIFEXITED(st) && WEXITSTATUS(st) == 124) return no("the verifier took more than 30 s");
  std::map<std::string, long> kinds;
  std::istringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    const size_t at = line.find("error:");
    // The kind starts at "error:", so whatever the verifier prints before it on the line does not
    // split one kind into several.
    if (at != std::string::npos) ++kinds[error_kind(line.substr(at))];
  }
  return kinds;
}

// Reports growth alone: 2 of a kind before and 3 now gives "3 x KIND (the input: 2)", while equal
// or smaller counts and kinds that are gone give nothing. An input may thus bring errors of its
// own.
std::vector<std::string> more_verify_errors(const std::map<std::string, long>& now, const std::map<std::string, long>& before) {
  std::vector<std::string> out;
  for (const auto& k : now) {
    const auto b = before.find(k.first);
    const long was = b == before.end() ? 0 : b->second;
    if (k.second > was)
      out.push_back(std::to_string(k.second) + " x " + k.first + " (the input: " + std::to_string(was) + ")");
  }
  return out;
}

namespace {

// The program a command runs first ("gcc" of "gcc -m32 -o $OUT $IN").
std::string program_of(const std::string& command) {
  std::istringstream ss(command);
  std::string first;
  ss >> first;
  return first;
}

// What the judges call a runner of i386 programs, which launcher("host") finds.
const char kI386Runner[] = "a runner of gcc -m32 programs (the host or qemu-i386)";

void add_tool(std::vector<std::string>& tools, const std::string& tool) {
  // Inputs without a link, relink or run command pass an empty name here, which is dropped, and a
  // tool that several steps share is listed once.
  if (!tool.empty() && std::find(tools.begin(), tools.end(), tool) == tools.end()) tools.push_back(tool);
}

// The other kinds that launcher() knows, "simulator" and "varnel", add nothing to the list, so
// missing_of does not ask for them.
void add_runner(std::vector<std::string>& tools, const std::string& how) {
  if (how == "host") add_tool(tools, kI386Runner);
  if (how == "qemu-arm" || how == "qemu-armeb") add_tool(tools, how);
}

// Declared ahead of its definition because missing_of below needs it; both stand in the unnamed
// namespace and so are the same function.
std::optional<std::string> launcher(const std::string& how);

}  // namespace

std::vector<std::string> judge_tools(const INPUT& in) {
  std::vector<std::string> tools;
  if (in.format == "elf") {
    add_tool(tools, "readelf");
    add_tool(tools, "llvm-dwarfdump");
  }
  add_tool(tools, program_of(in.link));
  add_tool(tools, program_of(in.relink));
  add_runner(tools, in.run);
  add_runner(tools, in.link_run);
  return tools;
}

std::string missing_of(const std::vector<std::string>& tools) {
  std::string list;
  for (const std::string& t : tools) {
    // The entry for i386 programs is a description and not a program's name, so have_tool could
    // not find it. launcher() answers by building and running a small program.
    const bool there = t == kI386Runner ? launcher("host").has_value() : ktest::have_tool(t);
    if (!there) list += (list.empty() ? "" : ", ") + t;
  }
  return list;
}

// ---------------------------------------------------------------- the corpus

namespace {

std::vector<std::string>& failures() {
  // One list per process: what a forked child adds stays in the child, so failures must be
  // recorded in the driver for its final report to show them.
  static std::vector<std::string> list;
  return list;
}

}  // namespace

void corpus_failure(const std::string& what) { failures().push_back(what); }

std::vector<std::string> corpus_failures() { return failures(); }

void forget_corpus_failures() { failures().clear(); }

std::string link_object(const INPUT& in, const std::string& object, const std::string& out) {
  std::string cmd = in.link;
  // Each pass replaces the first mark left, until none is. The path put in must therefore not
  // contain the mark itself, or the loop would not end.
  for (size_t p; (p = cmd.find("$IN")) != std::string::npos;) cmd.replace(p, 3, quoted(object));
  for (size_t p; (p = cmd.find("$OUT")) != std::string::npos;) cmd.replace(p, 4, quoted(out));
  int st = 0;
  const std::string log = shell(cmd, &st);
  // A failure must not give "", which means success, so a link that fails without printing
  // anything is reported by its wait status.
  return st == 0 ? "" : log.empty() ? "status " + std::to_string(st) : log;
}

namespace {

// What runs a program of the kind `how` here ("" for the host itself); nullopt when nothing does.
std::optional<std::string> launcher(const std::string& how) {
  if (how == "host") {
    // The probe runs once per process and its answer is kept. It takes a working "gcc -m32" as
    // well as a way to run the result: directly, or else under qemu-i386. An empty prefix is a
    // found answer (the host itself) and differs from nullopt.
    static const std::optional<std::string> i386 = [] () -> std::optional<std::string> {
      if (!ktest::have_tool("gcc")) return std::nullopt;
      char dir[] = "/tmp/editfuzz_probe_XXXXXX";
      if (!mkdtemp(dir)) return std::nullopt;
      const std::string d = dir;
      std::ofstream(d + "/p.c") << "int main(void) { return 0; }\n";
      int st = 0;
      shell("gcc -m32 -o " + d + "/p " + d + "/p.c", &st);
      std::optional<std::string> found;
      if (st == 0)
        for (std::string prefix : {"", "qemu-i386 "}) {
          shell(prefix + d + "/p", &st);
          if (st == 0) {
            found = prefix;
            break;
          }
        }
      shell("rm -rf " + d);
      return found;
    }();
    return i386;
  }
  // The blank at the end belongs to the prefix, since run_program puts the program's path right
  // after it.
  if (how == "qemu-arm" || how == "qemu-armeb")
    return ktest::have_tool(how) ? std::optional<std::string>(how + " ") : std::nullopt;
  if (how == "simulator") return std::string(KORRIN_SIMULATOR) + " -q ";
  if (how == "varnel") return std::string(KORRIN_VARNEL) + " -q ";
  return std::nullopt;
}

}  // namespace

// Gives what the program wrote to its standard output, or nullopt when nothing here can run it. A
// failing program still gives an answer, so its status can be compared like its output. For kind
// "so" the library at `path` is judged through the program in.user, which loads it.
std::optional<std::string> run_program(const INPUT& in, const std::string& path, const std::string& dir) {
  std::string how = in.run, program = path, env;
  if (in.kind == "so") {
    // The user loads this copy under the name it asks for, from a folder of its own.
    const std::string libs = dir + "/libs";
    mkdir(libs.c_str(), 0755);
    shell("cp " + quoted(path) + " " + quoted(libs + "/" + in.soname));
    env = "LD_LIBRARY_PATH=" + quoted(libs) + " ";
    program = in.user;
  } else if (!in.libs.empty()) {
    env = "LD_LIBRARY_PATH=" + quoted(in.libs) + " ";
  }
  const std::optional<std::string> prefix = launcher(how);
  if (!prefix) return std::nullopt;
  if (in.kind != "so") {
    // A copy runs: the library may hold the file it wrote open for writing, which the system
    // does not execute.
    program = dir + "/run_" + path.substr(path.rfind('/') + 1);
    shell("cp " + quoted(path) + " " + quoted(program) + " && chmod 755 " + quoted(program));
  }
  int st = 0;
  // stderr is left out: the tools say what they like there.
  // (In a subshell: shell() sends the command's stderr to its output after it.)
  std::string out =
      shell("(cd " + quoted(dir) + " && " + env + "timeout 60 " + *prefix + quoted(program) + " 2>/dev/null)", &st);
  // The status becomes part of the text, so two runs with equal output but different ends differ.
  // An exit code of 3 gives "(status 3)", an end by signal 11 gives 128 + 11, "(status 139)".
  if (st != 0) out += "(status " + std::to_string(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st)) + ")";
  return out;
}

// The steps build on each other: the recipe makes the file that the peers then read, and the
// linked program runs only after its link worked. What could not be done leaves its flag at the
// default, so later judgements can tell an input that failed from the start from one that an edit
// broke.
BASELINE make_baseline(const INPUT& in, const std::string& dir) {
  BASELINE b;
  // The recipe runs only when the input can't be opened, so a file made earlier is used again.
  if (!in.make.empty() && !file_bytes(in.path)) {
    int st = 0;
    const std::string log = shell(in.make, &st);
    if (st != 0) {
      std::printf("editfuzz: could not make %s: %s\n", in.path.c_str(), log.c_str());
      corpus_failure(in.label + ": its recipe failed");
    }
  }
  b.read = true;
  if (in.format == "elf") {
    b.readelf = readelf_complaints(in.path);
    b.dwarf_errors = dwarf_verify_errors(in.path);
  }
  if (!in.link.empty()) b.links = link_object(in, in.path, dir + "/baseline_link").empty();
  if (!in.relink.empty()) {
    // link_object takes its command from `link`, so the second command is put there in a copy of
    // the input.
    INPUT relink = in;
    relink.link = in.relink;
    b.relinks = link_object(relink, in.path, dir + "/baseline_relink").empty();
  }
  if (b.links && !in.link_run.empty()) {
    // The link's result runs as a program of its own whatever the input is. The copy's kind is set
    // to "exe" so that run_program does not treat it as a library to be loaded by in.user.
    INPUT program = in;
    program.kind = "exe";
    program.run = in.link_run;
    const std::optional<std::string> out = run_program(program, dir + "/baseline_link", dir);
    if (out) {
      b.linked_runs = true;
      b.linked_output = *out;
    }
  }
  if (!in.run.empty()) {
    const std::optional<std::string> out = run_program(in, in.path, dir);
    if (out) {
      b.runs = true;
      b.output = *out;
    }
  }
  return b;
}

// ---------------------------------------------------------------- the driver

namespace {

struct OPTIONS {
  unsigned long sequences = 0;
  uint64_t seed = 1;
  std::string filter;
  std::string replay;
  unsigned jobs = 1;
  std::string findings = "editfuzz-findings";
  unsigned time_limit = 120;
  bool list = false;
  bool every_family = false;
};

int usage(const RUNNER& r, const std::string& why) {
  std::fprintf(stderr,
               "%s\nusage: editfuzz_%s SEQUENCES SEED [FILTER] [--jobs N] [--findings DIR] [--time-limit SECONDS] "
               "[--every-family]\n"
               "       editfuzz_%s --replay 'LINE'\n       editfuzz_%s --list\n",
               why.c_str(), r.name(), r.name(), r.name());
  return 2;
}

// A filter "arm|thumb" takes labels that contain either text. An empty filter takes every label,
// but an empty alternative takes none, so "|" matches nothing.
bool matches(const std::string& label, const std::string& filter) {
  if (filter.empty()) return true;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string::npos) bar = filter.size();
    const std::string alt = filter.substr(start, bar - start);
    if (!alt.empty() && label.find(alt) != std::string::npos) return true;
    start = bar + 1;
  }
  return false;
}

std::string make_temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes the name it chose over the X's, so it needs a writable buffer that ends in NUL.
  // The result is "" when no folder could be made.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/editfuzz_XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return "";
  return buf.data();
}

// One line of the protocol between a child and the driver: a kind, a blank and a text without
// line ends.
std::string escape_lines(const std::string& text) {
  // take_lines cuts the stream at line ends, so a finding of several lines must travel as one.
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

std::string unescape_lines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A write may take only part of the text, so the rest is sent again. An error other than EINTR
// ends the attempt without a word, as when the reader is gone.
void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A sequence running in a child.
struct CHILD {
  // Also the id of the child's process group, which lets a timeout kill the child together with
  // what it started.
  pid_t pid = -1;
  int fd = -1;
  uint64_t index = 0;
  LINE line;
  std::string dir;
  std::string buffer;
  // Set by the child's last message. A pipe that closes without it means that the sequence broke
  // off.
  bool done = false;
  std::vector<std::string> findings, tallies, drawn;
  std::chrono::steady_clock::time_point deadline;
};

struct SUMMARY {
  unsigned long sequences = 0, findings = 0;
  std::map<std::string, unsigned long> ops, tallies, drawn;
};

// `text` must not be empty, which keep_finding checks. The loop steps back over lines + 1 line
// ends because the text normally closes with one: for "a\nb\nc\n" and 1 line it passes the ends
// after c and after b, and returns "c\n".
std::string tail(const std::string& text, size_t lines) {
  size_t pos = text.size();
  for (size_t n = 0; n <= lines && pos > 0; ++n) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return text.substr(pos + 1);
}

// Keeps a finding: printed, and written to the findings folder with the child's output and files.
void keep_finding(const OPTIONS& o, const RUNNER& r, const CHILD& c, const std::vector<std::string>& texts,
                  SUMMARY& sum) {
  ++sum.findings;
  char name[64];
  // The name holds the sequence's seed, so running the same sequence again replaces its earlier
  // report instead of adding another.
  std::snprintf(name, sizeof name, "%s-%llx", r.name(), static_cast<unsigned long long>(c.line.seed));
  const std::string base = o.findings + "/" + name;
  mkdir(o.findings.c_str(), 0755);
  const std::string output = file_bytes(c.dir + "/output.txt").value_or("");
  std::string report = c.line.text() + "\n";
  for (const std::string& t : texts) report += "  " + t + "\n";
  std::printf("editfuzz: FINDING %s\n", report.c_str());
  if (!output.empty()) std::printf("  output (last lines):\n%s\n", tail(output, 30).c_str());
  std::fflush(stdout);
  std::ofstream(base + ".txt") << report << "\n--- output\n" << output;
  // The old copy goes first: cp -r into a folder that exists would put the new one inside it.
  shell("rm -rf " + quoted(base + ".files") + " && cp -r " + quoted(c.dir) + " " + quoted(base + ".files"));
}

void finish_child(const OPTIONS& o, const RUNNER& r, CHILD& c, int status, bool timed_out, SUMMARY& sum) {
  // What the child itself reported is kept, and the way it ended may add one more finding. A
  // timeout is asked about first, since the status then only shows the driver's own kill. The
  // child's folder is removed last, after keep_finding has copied it.
  std::vector<std::string> texts = c.findings;
  if (timed_out) {
    texts.push_back("hang: the sequence took more than " + std::to_string(o.time_limit) + " s");
  } else if (!c.done) {
    texts.push_back(WIFSIGNALED(status) ? "crash: signal " + std::to_string(WTERMSIG(status))
                                        : "crash: the sequence ended with status " +
                                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    texts.push_back("the sequence's process ended with status " +
                    std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                    " after it finished (a sanitizer's report at exit: leaks?)");
  }
  ++sum.sequences;
  for (const OP& op : c.line.ops) ++sum.ops[op.name];
  for (const std::string& t : c.tallies) ++sum.tallies[t];
  for (const std::string& d : c.drawn) ++sum.drawn[d];
  if (!texts.empty()) keep_finding(o, r, c, texts, sum);
  shell("rm -rf " + quoted(c.dir));
}

// Handles the whole lines in the buffer and leaves a started one for the next read: of "op a
// 1\ndo" the operation is taken and "do" waits for its end. Messages of an unknown kind are
// ignored.
void take_lines(CHILD& c) {
  size_t nl;
  while ((nl = c.buffer.find('\n')) != std::string::npos) {
    const std::string msg = c.buffer.substr(0, nl);
    c.buffer.erase(0, nl + 1);
    const size_t sp = msg.find(' ');
    const std::string kind = msg.substr(0, sp), text = sp == std::string::npos ? "" : unescape_lines(msg.substr(sp + 1));
    if (kind == "input") {
      c.line.input = text;
    } else if (kind == "op") {
      LINE one;
      std::string why;
      // The words "x x 0" fill the places of harness, input and seed, so the parser of reproducers
      // can read a single operation.
      if (parse_line("x x 0 " + text, &one, &why) && !one.ops.empty()) c.line.ops.push_back(one.ops.front());
    } else if (kind == "drawn") {
      c.drawn.push_back(text);
    } else if (kind == "tally") {
      c.tallies.push_back(text);
    } else if (kind == "finding") {
      c.findings.push_back(text);
    } else if (kind == "done") {
      c.done = true;
    }
  }
}

}  // namespace

// Runs in this process, with no child and no time limit, so a crash or a hang shows directly in a
// debugger. Whatever stops the replay (a bad line, another harness, an absent tool, an unknown
// label) is returned as a finding, so it can't pass for a success.
FINDINGS run_replay(const RUNNER& runner, const std::string& text, const SEQUENCE_HOOKS& hooks) {
  FINDINGS f;
  LINE line;
  std::string why;
  if (!parse_line(text, &line, &why)) {
    f.texts.push_back(why);
    return f;
  }
  if (line.harness != runner.name()) {
    f.texts.push_back("the reproducer is for harness \"" + line.harness + "\", not \"" + runner.name() + "\"");
    return f;
  }
  for (const INPUT& in : runner.corpus()) {
    if (in.label != line.input) continue;
    std::vector<std::string> tools = judge_tools(in);
    for (const std::string& t : runner.tools()) tools.push_back(t);
    const std::string missing = missing_of(tools);
    if (!missing.empty()) {
      f.texts.push_back("the judges cannot judge here (missing: " + missing + ")");
      return f;
    }
    const std::string dir = make_temp_dir();
    BASELINE base = make_baseline(in, dir);
    runner.complete_baseline(in, base, dir);
    const std::string seq = dir + "/sequence";
    mkdir(seq.c_str(), 0755);
    // The flag before the hooks is true for a line without operations, as it is for the driver's
    // children, whose lines start empty; a line that lists its operations passes false.
    f = runner.run(in, base, seq, line, line.ops.empty(), hooks);
    shell("rm -rf " + quoted(dir));
    return f;
  }
  f.texts.push_back("no input labelled \"" + line.input + "\" in the corpus here");
  return f;
}

// The exit status is 0 for a whole run without findings, 1 for findings or for tools missing under
// CI, 2 for wrong use or a setup that failed, and 77 when the run was skipped or not whole for
// lack of tools or inputs.
int run_main(const RUNNER& runner, int argc, char** argv) {
  OPTIONS o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) return std::string("\n") + what;
      return argv[++i];
    };
    if (a == "--replay") {
      o.replay = value("--replay takes a line");
    } else if (a == "--jobs") {
      // Text that is not a number reads as 0 and is raised to 1. With 0 jobs no child would start,
      // and the loop below would ask for the front of an empty list.
      o.jobs = static_cast<unsigned>(std::max(1ul, number(value("--jobs takes a number"))));
    } else if (a == "--findings") {
      o.findings = value("--findings takes a folder");
    } else if (a == "--time-limit") {
      o.time_limit = static_cast<unsigned>(std::max(1ul, number(value("--time-limit takes seconds"))));
    } else if (a == "--list") {
      o.list = true;
    } else if (a == "--every-family") {
      o.every_family = true;
    } else if (a.compare(0, 2, "--") == 0) {
      return usage(runner, "unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  // value() marks an absent argument by a line end in front of its message, which an ordinary line
  // does not start with.
  if (!o.replay.empty() && o.replay[0] == '\n') return usage(runner, o.replay.substr(1));
  // Comes before the check of the tools because run_replay asks for those of its one input itself.
  if (!o.replay.empty()) {
    // What each operation did, as a run counts it.
    SEQUENCE_HOOKS hooks;
    hooks.op_started = [](const OP& op) { std::printf("editfuzz: %s\n", op.text().c_str()); };
    hooks.tally = [](const std::string& t) { std::printf("editfuzz:   %s\n", t.c_str()); };
    const FINDINGS f = run_replay(runner, o.replay, hooks);
    for (const std::string& t : f.texts) std::printf("editfuzz: FINDING %s\n", t.c_str());
    if (f.texts.empty()) std::printf("editfuzz: the sequence passed\n");
    return f.texts.empty() ? 0 : 1;
  }
  if (!o.list) {
    // The judges' tools, asked here: a child's answer would not reach this process.
    std::string absent;
    for (const std::string& tool : runner.tools())
      if (!ktest::have_tool(tool)) absent += (absent.empty() ? "" : ", ") + tool;
    if (!absent.empty()) {
      std::printf("Could not run here%s: the judges of editfuzz_%s (missing: %s)\n",
                  ktest::under_ci() ? ", a failure under CI" : " (skipped)", runner.name(), absent.c_str());
      return ktest::under_ci() ? 1 : 77;
    }
  }
  std::vector<INPUT> corpus = runner.corpus();
  if (o.list) {
    for (const INPUT& in : corpus) std::printf("%s\t%s\n", in.label.c_str(), in.path.c_str());
    return 0;
  }
  if (positional.size() < 2 || positional.size() > 3) return usage(runner, "SEQUENCES and SEED are needed");
  o.sequences = std::strtoul(positional[0].c_str(), nullptr, 0);
  o.seed = std::strtoull(positional[1].c_str(), nullptr, 0);
  if (positional.size() == 3) o.filter = positional[2];
  std::vector<INPUT> inputs;
  for (const INPUT& in : corpus)
    if (matches(in.label, o.filter)) inputs.push_back(in);
  if (inputs.empty()) {
    std::printf("editfuzz_%s: no input of the corpus matches \"%s\"\n", runner.name(), o.filter.c_str());
    for (const std::string& f : corpus_failures()) std::printf("editfuzz_%s: an input could not be made: %s\n", runner.name(), f.c_str());
    const std::string missing = ktest::missing_tools();
    // With nothing missing, the filter is simply wrong, which is an error of use. Otherwise the
    // inputs it names may be the ones that could not be made here, and the run counts as skipped,
    // or as failed under CI.
    if (missing.empty() && corpus_failures().empty()) return 2;
    std::printf("Could not run here%s: the corpus (missing: %s)\n", ktest::under_ci() ? ", a failure under CI" : " (skipped)",
                missing.empty() ? "inputs that could not be made" : missing.c_str());
    return ktest::under_ci() ? 1 : 77;
  }
  // Every judge is there before the first sequence: a run without one would pass unjudged.
  std::vector<std::string> tools = runner.tools();
  for (const INPUT& in : inputs)
    for (const std::string& t : judge_tools(in))
      if (std::find(tools.begin(), tools.end(), t) == tools.end()) tools.push_back(t);
  const std::string missing_judges = missing_of(tools);
  if (!missing_judges.empty()) {
    std::printf("Could not run here%s: the judges (missing: %s)\n", ktest::under_ci() ? ", a failure under CI" : " (skipped)",
                missing_judges.c_str());
    return ktest::under_ci() ? 1 : 77;
  }
  const std::string work = make_temp_dir();
  if (work.empty()) {
    std::perror("editfuzz: a folder for the sequences");
    return 2;
  }
  std::printf("editfuzz_%s: %lu sequences, seed %llu, %zu inputs, %u jobs, findings in %s\n", runner.name(),
              o.sequences, static_cast<unsigned long long>(o.seed), inputs.size(), o.jobs, o.findings.c_str());
  std::fflush(stdout);
  // What the peers say of each input before any edit, found when a sequence first draws it.
  std::vector<BASELINE> baselines(inputs.size());

  SUMMARY sum;
  std::vector<CHILD> running;
  uint64_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  // A write to a pipe whose reader is gone then returns an error, on which write_all gives up,
  // instead of ending the process. Children inherit the setting over the fork.
  signal(SIGPIPE, SIG_IGN);
  // Each round starts children up to the limit, waits for output or a deadline, then reads and
  // ends those that are ready. The loop runs until all sequences have been started and the last
  // child is gone.
  while (next < o.sequences || !running.empty()) {
    while (next < o.sequences && running.size() < o.jobs) {
      CHILD c;
      c.index = next++;
      c.line.harness = runner.name();
      c.line.seed = sequence_seed(o.seed, c.index);
      // The choice of input follows from the sequence's seed and the number of matching inputs.
      // Another filter can thus give the same seed another input, which is why a reproducer names
      // its input.
      RNG pick(c.line.seed);
      const size_t which = pick.below(static_cast<unsigned>(inputs.size()));
      c.line.input = inputs[which].label;
      // Made in the driver, before the fork: the child gets a copy with its memory, and later
      // sequences on the same input use it again.
      if (!baselines[which].read) {
        const std::string d = work + "/baseline" + std::to_string(which);
        mkdir(d.c_str(), 0755);
        baselines[which] = make_baseline(inputs[which], d);
        runner.complete_baseline(inputs[which], baselines[which], d);
      }
      c.dir = work + "/" + std::to_string(c.index);
      mkdir(c.dir.c_str(), 0755);
      int fds[2];
      if (pipe(fds) != 0) {
        std::perror("editfuzz: pipe");
        return 2;
      }
      // Text still in the buffers would be copied into the child and written a second time from
      // there.
      std::fflush(nullptr);
      c.pid = fork();
      if (c.pid == 0) {
        close(fds[0]);
        // The driver makes the same call after the fork. Whichever process runs first, the group
        // exists before anything is sent to it.
        setpgid(0, 0);
        const int out = open((c.dir + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
          dup2(out, 1);
          dup2(out, 2);
          close(out);
        }
        const int report = fds[1];
        SEQUENCE_HOOKS hooks;
        // Reports go to the pipe without a buffer, so those written before a crash reach the
        // driver and form the reproducer.
        hooks.op_started = [report](const OP& op) { write_all(report, "op " + escape_lines(op.text()) + "\n"); };
        hooks.op_drawn = [report](const OP& op) { write_all(report, "drawn " + escape_lines(op.name) + "\n"); };
        hooks.tally = [report](const std::string& t) { write_all(report, "tally " + escape_lines(t) + "\n"); };
        LINE line = c.line;
        const std::string seq = c.dir + "/sequence";
        mkdir(seq.c_str(), 0755);
        const FINDINGS f = runner.run(inputs[which], baselines[which], seq, line, true, hooks);
        for (const std::string& t : f.texts) write_all(report, "finding " + escape_lines(t) + "\n");
        write_all(report, "done\n");
        close(report);
        std::fflush(nullptr);
        // Leaves by the ordinary exit so that handlers run, among them a sanitizer's check for
        // leaks, whose status finish_child reads. It also keeps the child from going on into the
        // driver's loop.
        std::exit(0);
      }
      // While the driver held this end open, its read would not see the end of the file when the
      // child is gone.
      close(fds[1]);
      if (c.pid < 0) {
        std::perror("editfuzz: fork");
        close(fds[0]);
        return 2;
      }
      setpgid(c.pid, c.pid);
      c.fd = fds[0];
      c.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.time_limit);
      running.push_back(std::move(c));
    }
    // Waits for output of any child, or the nearest deadline.
    std::vector<pollfd> polls;
    // polls[i] belongs to running[i]. The loop below depends on this and erases from both
    // together.
    for (const CHILD& c : running) polls.push_back({c.fd, POLLIN, 0});
    auto now = std::chrono::steady_clock::now();
    auto nearest = running.front().deadline;
    for (const CHILD& c : running) nearest = std::min(nearest, c.deadline);
    // The conversion cuts off fractions, so 0.4 ms left would give 0 and the loop would spin until
    // the deadline; adding 1 makes it wait past it. The wait is also capped at one second.
    const int wait_ms = static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now).count()) + 1);
    poll(polls.data(), polls.size(), std::min(wait_ms, 1000));
    now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < running.size();) {
      CHILD& c = running[i];
      bool closed = false;
      // A child that has ended may still have output in the pipe. Each round reads up to 4096
      // bytes of it, and the pipe counts as closed only when a read finds nothing more.
      if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[4096];
        ssize_t n = read(c.fd, buf, sizeof buf);
        if (n > 0) {
          c.buffer.append(buf, static_cast<size_t>(n));
          take_lines(c);
        } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          closed = true;
        }
      }
      // A closed pipe goes before the deadline: a child that ended just in time is judged by its
      // own end and not as a hang.
      const bool late = !closed && now >= c.deadline;
      if (closed || late) {
        if (late) kill(-c.pid, SIGKILL), kill(c.pid, SIGKILL);
        int status = 0;
        // Collects the child's status and waits for its end, which may come some time after the
        // pipe closed, as its exit handlers still run.
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (late) kill(-c.pid, SIGKILL);  // what it started
        close(c.fd);
        finish_child(o, runner, c, status, late, sum);
        running.erase(running.begin() + static_cast<long>(i));
        polls.erase(polls.begin() + static_cast<long>(i));
        // The erase moved the next child to index i, so i must stay.
        continue;
      }
      ++i;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  shell("rm -rf " + quoted(work));
  std::printf("editfuzz_%s: %lu sequences in %.0f s, %lu findings\n  operations:", runner.name(), sum.sequences, seconds,
              sum.findings);
  for (const auto& op : sum.ops) std::printf(" %s %lu", op.first.c_str(), op.second);
  std::printf("\n");
  for (const auto& t : sum.tallies) std::printf("  %6lu  %s\n", t.second, t.first.c_str());
  // What each family drew (the operations asked for by the sessions, mends, left out).
  std::string undrawn;
  const auto families = runner.families();
  if (!families.empty()) std::printf("  families drawn:");
  for (const auto& f : families) {
    unsigned long n = 0;
    // Counts what the sequences drew and not what they ran, so a family reached only through
    // operations that a session asked for itself still counts as undrawn.
    for (const std::string& op : f.second) n += sum.drawn.count(op) ? sum.drawn.at(op) : 0;
    std::printf(" %s %lu;", f.first.c_str(), n);
    if (n == 0) undrawn += (undrawn.empty() ? "" : ", ") + f.first;
  }
  if (!families.empty()) std::printf("\n");
  if (o.every_family && !undrawn.empty()) {
    std::printf("editfuzz_%s: no operation of these families was drawn: %s\n", runner.name(), undrawn.c_str());
    return 1;
  }
  // Findings decide before missing tools do: a run that found something ends with 1 and not with
  // the 77 of a skipped one.
  if (sum.findings) {
    std::printf("editfuzz_%s: reproducers in %s (replay one with --replay 'LINE')\n", runner.name(), o.findings.c_str());
    return 1;
  }
  // Inputs whose recipe failed, and inputs or judges whose tools are missing: the run was not whole.
  for (const std::string& f : corpus_failures()) std::printf("editfuzz_%s: an input could not be made: %s\n", runner.name(), f.c_str());
  const std::string missing = ktest::missing_tools();
  if (!missing.empty() || !corpus_failures().empty()) {
    const std::string what = missing.empty() ? std::to_string(corpus_failures().size()) + " inputs could not be made"
                                             : "some inputs or judges (missing: " + missing + ")";
    if (ktest::under_ci()) {
      std::printf("Could not run here, a failure under CI: %s\n", what.c_str());
      return 1;
    }
    std::printf("Could not run here (skipped): %s\n", what.c_str());
    return 77;
  }
  return 0;
}

}  // namespace editfuzz

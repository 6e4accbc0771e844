// The edit fuzzers' corpus (corpus.h).
#include "tests/editfuzz/corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "objfile/tests/of_test_util.h"
#include "objfile/vxcoff/tests/vxcoff_samples.h"

namespace editfuzz {

namespace {

bool big_endian(const std::string& path) {
  const std::optional<std::string> b = file_bytes(path);
  return b && b->size() > 5 && (*b)[5] == 2;
}

// The input of a sample of the object-file tests' corpus.
INPUT input_of(const oftest::SAMPLE& s) {
  INPUT in;
  in.label = s.label;
  in.path = s.path;
  in.format = "elf";
  in.kind = s.kind;
  in.machine = s.machine;
  in.big = big_endian(s.path);
  if (s.kind == "exe" && s.runs) in.run = s.machine == "i386" ? "host" : in.big ? "qemu-armeb" : "qemu-arm";
  if (s.machine == "korrin" && s.label.find("bench") == std::string::npos) in.run = "simulator";
  if (!s.needs.empty()) in.libs = s.path.substr(0, s.path.rfind('/'));
  return in;
}

// How an object of the corpus links, and whether what it links into runs.
void set_link(INPUT& in, const std::string& command, const std::string& run) {
  in.link = command;
  in.link_run = run;
  in.relink = in.machine == "arm" ? std::string("arm-none-eabi-ld -r ") + (in.big ? "-EB" : "-EL") + " -o $OUT $IN"
                                  : "ld -m elf_i386 -r -o $OUT $IN";
}

}  // namespace

namespace {

// The programs of the ELF corpus besides the object-file tests': one that calls the C library only
// through the PLT (no other relocation), one with a start of its own and no relocation at all, one
// with many relocations of both tables, C++ with exceptions and templates, a library of
// thread-local data and one defining three versions of a symbol (with their users), and an ARM
// program that prints through printf's %d alone (linked with a runtime of its own, as the tool
// chain has no C library for big-endian code).
const char* calls_source() {
  return "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "#include <string.h>\n"
         "int main(int argc, char** argv) {\n"
         "  puts(\"calls through the PLT alone\");\n"
         "  return abs(argc - 3) + (int)strlen(argv[0]) * 0 + atoi(\"0\");\n"
         "}\n";
}

const char* start_source() {
  return "static int sys(int n, int a, int b, int c) {\n"
         "  int r;\n"
         "  __asm__ volatile(\"int $0x80\" : \"=a\"(r) : \"a\"(n), \"b\"(a), \"c\"(b), \"d\"(c) : \"memory\");\n"
         "  return r;\n"
         "}\n"
         "static const char text[] = \"a start of its own\\n\";\n"
         "void _start(void) {\n"
         "  sys(4, 1, (int)text, sizeof text - 1);\n"
         "  sys(1, 0, 0, 0);\n"
         "  for (;;) {}\n"
         "}\n";
}

const char* many_source() {
  return "#include <ctype.h>\n"
         "#include <errno.h>\n"
         "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "#include <string.h>\n"
         "extern char** environ;\n"
         "static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }\n"
         "int main(void) {\n"
         "  int v[6] = {5, 3, 9, 1, 7, 2};\n"
         "  char buf[64];\n"
         "  qsort(v, 6, sizeof v[0], cmp);\n"
         "  int key = 7;\n"
         "  int* hit = bsearch(&key, v, 6, sizeof v[0], cmp);\n"
         "  snprintf(buf, sizeof buf, \"%d %d %ld\", v[0], hit ? (int)(hit - v) : -1, strtol(\"42\", 0, 10));\n"
         "  fputs(buf, stdout);\n"
         "  putchar('\\n');\n"
         "  printf(\"%d %d %c %c %d\\n\", abs(-4), (int)labs(-5L), toupper('a'), tolower('B'), isdigit('7') != 0);\n"
         "  printf(\"%d %d %d\\n\", (int)strlen(buf), strcmp(\"a\", \"a\"), strncmp(\"ab\", \"ac\", 1));\n"
         "  memset(buf, 'x', 3);\n"
         "  memcpy(buf + 3, \"yz\", 3);\n"
         "  printf(\"%s %s %s\\n\", buf, strchr(\"hello\", 'l'), strrchr(\"hello\", 'l'));\n"
         "  printf(\"%s %d %d\\n\", strstr(\"needle in hay\", \"hay\"), environ != 0, errno == 0);\n"
         "  fflush(stdout);\n"
         "  return 0;\n"
         "}\n";
}

const char* exceptions_source() {
  return "#include <cstdio>\n"
         "#include <stdexcept>\n"
         "#include <string>\n"
         "#include <vector>\n"
         "struct Shape { virtual ~Shape() {} virtual int area() const = 0; };\n"
         "struct Rect : Shape { int w, h; Rect(int a, int b) : w(a), h(b) {} int area() const override { return w * h; } };\n"
         "template <class T> T checked(T v) { if (v < 0) throw std::invalid_argument(\"negative\"); return v; }\n"
         "int main() {\n"
         "  std::vector<int> got;\n"
         "  for (int i = -1; i < 3; ++i) {\n"
         "    try { got.push_back(checked(i) + Rect(i, 2).area()); }\n"
         "    catch (const std::exception& e) { std::printf(\"caught %s\\n\", e.what()); }\n"
         "  }\n"
         "  std::string s;\n"
         "  for (int v : got) s += std::to_string(v) + \" \";\n"
         "  std::printf(\"%s\\n\", s.c_str());\n"
         "  return 0;\n"
         "}\n";
}

const char* tls_library_source() {
  return "__thread int tls_counter = 4;\n"
         "static __thread int tls_private;\n"
         "int tls_bump(int by) { tls_private += by; return tls_counter += tls_private; }\n";
}

const char* tls_user_source() {
  return "#include <stdio.h>\n"
         "extern __thread int tls_counter;\n"
         "int tls_bump(int);\n"
         "__thread int own_tls = 9;\n"
         "int main(void) { printf(\"%d %d %d\\n\", tls_bump(2), tls_bump(3), tls_counter + own_tls); return 0; }\n";
}

const char* versions_source() {
  return "int foo_v1(void) { return 1; }\n"
         "int foo_v2(void) { return 2; }\n"
         "int foo_v3(void) { return 3; }\n"
         "__asm__(\".symver foo_v1,foo@VERS_1\");\n"
         "__asm__(\".symver foo_v2,foo@VERS_2\");\n"
         "__asm__(\".symver foo_v3,foo@@VERS_3\");\n"
         "int bar(void) { return 10; }\n";
}

const char* versions_script() {
  return "VERS_1 { global: foo; bar; local: *; };\n"
         "VERS_2 { global: foo; } VERS_1;\n"
         "VERS_3 { global: foo; } VERS_2;\n";
}

const char* versions_user_source() {
  return "#include <stdio.h>\n"
         "int foo(void); int bar(void);\n"
         "int main(void) { printf(\"%d %d\\n\", foo(), bar()); return 0; }\n";
}

const char* arm_program_source() {
  return "extern int printf(const char*, ...);\n"
         "int counter = 3;\n"
         "static const char msg[] = \"big-endian arm\";\n"
         "int table[16];\n"
         "int helper(int x) { return x + counter + msg[x & 7] + table[x & 15]; }\n"
         "int main(void) { table[2] = 5; printf(\"arm %d\\n\", helper(2)); return 0; }\n";
}

// A library of GNU hash style holding data objects in .rodata and .data beside its functions, in
// two versions of a script that leaves its helper local; the program that loads it, and the
// objects that the link judge links against a library (each takes the address of an exported
// function and reads exported data, when the library has any).
const char* data_library_source() {
  return "const int ef_table[4] = {2, 3, 5, 7};\n"
         "const char ef_banner[] = \"gnu hash data\";\n"
         "int ef_counter = 11;\n"
         "int ef_scale[3] = {1, 2, 3};\n"
         "int ef_helper(int n) { return n * ef_scale[n % 3]; }\n"
         "int ef_sum(int n) { int s = 0; for (int i = 0; i < 4 && i < n; ++i) s += ef_helper(ef_table[i]); return s; }\n"
         "int ef_bump(int by) { ef_counter += by; return ef_counter + ef_banner[0]; }\n";
}

const char* data_library_script() {
  return "EFDATA_1 { global: ef_table; ef_counter; ef_sum; local: *; };\n"
         "EFDATA_2 { global: ef_banner; ef_scale; ef_bump; } EFDATA_1;\n";
}

const char* data_user_source() {
  return "#include <stdio.h>\n"
         "extern const int ef_table[4]; extern const char ef_banner[]; extern int ef_counter; extern int ef_scale[3];\n"
         "int ef_sum(int); int ef_bump(int);\n"
         "int main(void) {\n"
         "  printf(\"%d %d %d %s %d\\n\", ef_sum(3), ef_bump(2), ef_table[1], ef_banner, ef_scale[2] + ef_counter);\n"
         "  return 0;\n"
         "}\n";
}

// The link judge's programs, by the library they link against.
const char* link_user_vers() {
  return "#include <stdio.h>\n"
         "int lib_twice(int); int lib_calls(void);\n"
         "int main(void) { int (*f)(int) = lib_twice; printf(\"%d %d\\n\", f(6), lib_calls()); return 0; }\n";
}

const char* link_user_tls() {
  return "#include <stdio.h>\n"
         "extern __thread int tls_counter;\n"
         "int tls_bump(int);\n"
         "int main(void) { int (*f)(int) = tls_bump; int a = f(5); printf(\"%d %d\\n\", a, tls_counter); return 0; }\n";
}

const char* link_user_multi() {
  return "#include <stdio.h>\n"
         "int foo(void); int bar(void);\n"
         "int main(void) { int (*f)(void) = foo; printf(\"%d %d\\n\", f(), bar()); return 0; }\n";
}

const char* link_user_tails() {
  return "#include <stdio.h>\n"
         "int tail_b(int); int tail_c(int);\n"
         "int main(void) { int (*f)(int) = tail_b; printf(\"%d %d\\n\", f(4), tail_c(2)); return 0; }\n";
}

const char* link_user_data() {
  return "#include <stdio.h>\n"
         "extern const int ef_table[4]; extern const char ef_banner[]; extern int ef_counter;\n"
         "int ef_sum(int);\n"
         "int main(void) {\n"
         "  int (*f)(int) = ef_sum;\n"
         "  printf(\"%d %d %d %s\\n\", f(4), ef_counter, ef_table[3], ef_banner);\n"
         "  return 0;\n"
         "}\n";
}

// The loader judge's program: loads the library named on the first line of the file "queries" in
// its folder with RTLD_NOW (with RTLD_LAZY when that fails) and looks up each name of the lines
// after it (NAME, or NAME@VERSION through dlvsym), printing per name whether it was found and
// where: in the library (its address less the library's base, and whole), elsewhere, or in no
// object (an absolute symbol).
const char* loader_probe_source() {
  return "#define _GNU_SOURCE\n"
         "#include <dlfcn.h>\n"
         "#include <link.h>\n"
         "#include <stdio.h>\n"
         "#include <string.h>\n"
         "int main(void) {\n"
         "  FILE* q = fopen(\"queries\", \"r\");\n"
         "  char line[4096];\n"
         "  if (!q || !fgets(line, sizeof line, q)) { puts(\"no queries\"); return 2; }\n"
         "  line[strcspn(line, \"\\n\")] = 0;\n"
         "  void* h = dlopen(line, RTLD_NOW | RTLD_LOCAL);\n"
         "  if (h) { puts(\"loads now\"); } else {\n"
         "    printf(\"does not load now: %s\\n\", dlerror());\n"
         "    h = dlopen(line, RTLD_LAZY | RTLD_LOCAL);\n"
         "    if (!h) { printf(\"does not load: %s\\n\", dlerror()); return 0; }\n"
         "  }\n"
         "  struct link_map* map = 0;\n"
         "  if (dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map) { puts(\"no link map\"); return 2; }\n"
         "  while (fgets(line, sizeof line, q)) {\n"
         "    line[strcspn(line, \"\\n\")] = 0;\n"
         "    if (!line[0]) continue;\n"
         "    char* at = strchr(line, '@');\n"
         "    dlerror();\n"
         "    void* p;\n"
         "    if (at) { *at = 0; p = dlvsym(h, line, at + 1); *at = '@'; } else { p = dlsym(h, line); }\n"
         "    if (dlerror()) { printf(\"%s none\\n\", line); continue; }\n"
         "    Dl_info info;\n"
         "    const char* where = \"nowhere\";\n"
         "    if (dladdr(p, &info) && info.dli_fname) where = strcmp(info.dli_fname, map->l_name) == 0 ? \"here\" : \"elsewhere\";\n"
         "    printf(\"%s %s 0x%lx 0x%lx\\n\", line, where, (unsigned long)p - (unsigned long)map->l_addr, (unsigned long)p);\n"
         "  }\n"
         "  return 0;\n"
         "}\n";
}

// A copy of a 32-bit ELF file of either byte order without its section header table: e_shoff,
// e_shentsize, e_shnum and e_shstrndx zeroed, cut after the last byte a program header names (as a
// firmware image is stripped). False when `in` is no such file.
bool strip_section_headers(const std::string& in, const std::string& out) {
  std::string b = oftest::read_file(in);
  if (!is_elf32(b)) return false;
  auto u = [&b](size_t at, int n) { return elf32_field(b, at, n); };
  const unsigned long phoff = u(28, 4), phentsize = u(42, 2), phnum = u(44, 2);
  unsigned long end = phoff + phentsize * phnum;
  if (phentsize < 32 || end > b.size()) return false;
  for (unsigned long i = 0; i < phnum; ++i)
    end = std::max<unsigned long>(end, static_cast<unsigned long>(u(phoff + i * phentsize + 4, 4)) + u(phoff + i * phentsize + 16, 4));
  if (end > b.size()) return false;
  for (size_t o : {32, 33, 34, 35, 46, 47, 48, 49, 50, 51}) b[o] = 0;
  oftest::write_file(out, b.substr(0, end));
  chmod(out.c_str(), 0755);
  return true;
}

// The samples of the recipes that could be made here (built once per build tree). A recipe whose
// tool is missing leaves its input out (the driver names the tool); one that fails with its tool
// there is kept as a corpus failure.
std::vector<oftest::SAMPLE> build_all(const std::vector<oftest::RECIPE>& recipes,
                                      const std::map<std::string, std::string>& sources) {
  std::vector<oftest::SAMPLE> list;
  for (const oftest::RECIPE& r : recipes) {
    oftest::SAMPLE s = r.sample;
    s.path = oftest::built_input(s.label, r.tool, r.command, sources);
    if (!s.path.empty())
      list.push_back(s);
    else if (ktest::have_tool(r.tool))
      corpus_failure(s.label + ": its recipe failed (" + r.command + ")");
  }
  return list;
}

// The label of the input a file without section headers was made from (the label itself for others).
std::string unstripped(const std::string& label) {
  const std::string tail = "_nosh";
  return label.size() > tail.size() && label.compare(label.size() - tail.size(), tail.size(), tail) == 0
             ? label.substr(0, label.size() - tail.size())
             : label;
}

}  // namespace

std::string elf_loader_probe() {
  static const std::string path = [] {
    const std::string made = oftest::built_input("ef_loader_probe", "gcc", "gcc -m32 -O1 -o $OUT probe.c -ldl",
                                                 {{"probe.c", loader_probe_source()}});
    if (made.empty() && ktest::have_tool("gcc")) corpus_failure("ef_loader_probe: its recipe failed");
    return made;
  }();
  return path;
}

std::string elf_link_user(const INPUT& library) {
  if (library.kind != "so" || library.machine != "i386") return "";
  static const std::map<std::string, std::string> users = {
      {"libvers.so", "vers"},   {"ef_libvers_sysv.so", "vers"}, {"ef_libvers_both.so", "vers"}, {"libeftls.so", "tls"},
      {"libefmulti.so", "multi"}, {"libtails.so", "tails"},       {"libefdata.so", "data"},
  };
  const auto it = users.find(unstripped(library.label));
  if (it == users.end()) return "";
  const std::string kind = it->second;
  const char* source = kind == "vers" ? link_user_vers() : kind == "tls" ? link_user_tls() : kind == "multi" ? link_user_multi()
                       : kind == "tails" ? link_user_tails() : link_user_data();
  const std::string name = "ef_link_user_" + kind + ".o";
  const std::string made = oftest::built_input(name, "gcc", "gcc -m32 -O1 -fno-pie -c -o $OUT user.c", {{"user.c", source}});
  if (made.empty() && ktest::have_tool("gcc")) corpus_failure(name + ": its recipe failed");
  return made;
}

std::vector<INPUT> elf_corpus() {
  static std::vector<INPUT> list;
  static bool made = false;
  if (made) return list;
  made = true;
  std::vector<oftest::SAMPLE> samples = oftest::corpus();
  // More of the same kinds: every optimisation level, DWARF version and hash style; and what users
  // build besides: clang's output, sections per function collected by the linker, programs bound
  // at load with read-only relocations, build-id notes, C++ with exceptions, thread-local data in
  // objects, programs and a library, several versions of one symbol, many dynamic relocations, a
  // program without relocations, ARM Thumb code of both byte orders.
  const std::map<std::string, std::string> sources = {
      {"prog.c", oftest::corpus_sources::program()},
      {"lib.c", oftest::corpus_sources::library()},
      {"vers.map", oftest::corpus_sources::version_script()},
      {"use.c", oftest::corpus_sources::library_user()},
      {"part.cpp", oftest::corpus_sources::comdat_part()},
      {"main.cpp", oftest::corpus_sources::comdat_main()},
      {"arm.c", oftest::corpus_sources::arm_c()},
      {"rt.c", oftest::corpus_sources::arm_linux_runtime()},
      {"armprog.c", arm_program_source()},
      {"calls.c", calls_source()},
      {"start.c", start_source()},
      {"many.c", many_source()},
      {"exc.cpp", exceptions_source()},
      {"tlslib.c", tls_library_source()},
      {"usetls.c", tls_user_source()},
      {"multi.c", versions_source()},
      {"multi.map", versions_script()},
      {"usemulti.c", versions_user_source()},
      {"data.c", data_library_source()},
      {"data.map", data_library_script()},
      {"usedata.c", data_user_source()},
  };
  const std::string lib = "gcc -m32 -O2 -fPIC -shared -Wl,--version-script=vers.map -Wl,-soname,libvers.so ";
  const std::string arm = "arm-none-eabi-gcc -DNO_TLS ";
  const std::string armeb = "arm-none-eabi-gcc -mbig-endian ";
  const std::string tls_lib = "gcc -m32 -O1 -fPIC -shared -Wl,-soname,libeftls.so -o libeftls.so tlslib.c";
  const std::string multi_lib =
      "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=multi.map -Wl,-soname,libefmulti.so -o libefmulti.so multi.c";
  const std::string data_lib =
      "gcc -m32 -O1 -fPIC -shared -Wl,--hash-style=gnu -Wl,--version-script=data.map -Wl,-soname,libefdata.so ";
  const std::vector<oftest::RECIPE> recipes = {
      {{"ef_i386_O0_dw2.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -O0 -gdwarf-2 -g3 -c -o $OUT prog.c"},
      {{"ef_i386_O2_dw3.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -O2 -gdwarf-3 -g3 -c -o $OUT prog.c"},
      {{"ef_i386_O0_dw2", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O0 -no-pie -gdwarf-2 -g3 -o $OUT prog.c"},
      {{"ef_i386_O2_pie_dw3", "", "exe", "i386", true, ""}, "gcc",
       "gcc -m32 -O2 -pie -fPIE -gdwarf-3 -g3 -o $OUT prog.c"},
      {{"ef_i386_O2_static", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O2 -static -o $OUT prog.c"},
      {{"ef_libvers_sysv.so", "", "so", "i386", false, ""}, "gcc", lib + "-Wl,--hash-style=sysv -o $OUT lib.c"},
      {{"ef_libvers_both.so", "", "so", "i386", false, ""}, "gcc", lib + "-Wl,--hash-style=both -g -o $OUT lib.c"},
      {{"ef_cpp_part.o", "", "obj", "i386", false, ""}, "g++", "g++ -m32 -O0 -c -o $OUT part.cpp"},
      {{"ef_cpp", "", "exe", "i386", true, ""}, "g++", "g++ -m32 -O0 -o $OUT part.cpp main.cpp"},
      {{"ef_arm_O2_dw3_le.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       arm + "-O2 -gdwarf-3 -g3 -c -o $OUT prog.c"},
      {{"ef_arm_O0_dw2_be.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       arm + "-O0 -gdwarf-2 -g3 -mbig-endian -c -o $OUT prog.c"},
      {{"ef_arm_O2_le.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       arm + "-O2 -g -specs=rdimon.specs -o $OUT prog.c"},
      {{"ef_arm_O0_be.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       armeb + "-O1 -c -o rt.o rt.c && " + armeb + "-O0 -g -nostdlib -static -o $OUT armprog.c rt.o"},
      {{"ef_arm_thumb_le.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       "arm-none-eabi-gcc -O1 -ffunction-sections -mthumb -march=armv7-a -c -o $OUT arm.c"},
      {{"ef_arm_thumb_be.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       armeb + "-O2 -g -mthumb -march=armv7-a -ffunction-sections -fdata-sections -c -o $OUT arm.c"},
      {{"ef_clang_O1.o", "", "obj", "i386", false, ""}, "clang", "clang -m32 -O1 -g -c -o $OUT prog.c"},
      {{"ef_clang_O2", "", "exe", "i386", true, ""}, "clang", "clang -m32 -O2 -o $OUT prog.c"},
      {{"ef_clang_O0_pie", "", "exe", "i386", true, ""}, "clang", "clang -m32 -O0 -fPIE -pie -g -o $OUT prog.c"},
      {{"ef_gc_sections", "", "exe", "i386", true, ""}, "gcc",
       "gcc -m32 -O2 -ffunction-sections -fdata-sections -Wl,--gc-sections -o $OUT prog.c"},
      {{"ef_gc_sections.o", "", "obj", "i386", false, ""}, "gcc",
       "gcc -m32 -O2 -ffunction-sections -fdata-sections -c -o $OUT prog.c"},
      {{"ef_now_relro", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -Wl,-z,now -Wl,-z,relro -o $OUT prog.c"},
      {{"ef_now_relro_nopie", "", "exe", "i386", true, ""}, "gcc",
       "gcc -m32 -O1 -no-pie -Wl,-z,now -Wl,-z,relro -Wl,--build-id=sha1 -o $OUT many.c"},
      {{"ef_plt_only", "", "exe", "i386", true, ""}, "gcc",
       "gcc -m32 -O0 -no-pie -Wl,-z,nodynamic-undefined-weak -o $OUT calls.c"},
      {{"ef_own_start", "", "exe", "i386", true, ""}, "gcc",
       "gcc -m32 -O1 -no-pie -nostartfiles -Wl,--no-as-needed -o $OUT start.c"},
      {{"ef_static_pie", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O2 -static-pie -o $OUT many.c"},
      {{"ef_many_relocs", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O1 -Wl,--build-id=md5 -o $OUT many.c"},
      {{"ef_many_relocs_nopie", "", "exe", "i386", true, ""}, "gcc", "gcc -m32 -O0 -no-pie -o $OUT many.c"},
      {{"ef_exceptions", "", "exe", "i386", true, ""}, "g++", "g++ -m32 -O1 -o $OUT exc.cpp"},
      {{"ef_exceptions.o", "", "obj", "i386", false, ""}, "g++", "g++ -m32 -O1 -c -o $OUT exc.cpp"},
      {{"ef_tls.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -O1 -fPIC -c -o $OUT tlslib.c"},
      {{"libeftls.so", "", "so", "i386", false, ""}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,-soname,libeftls.so -Wl,--build-id -o $OUT tlslib.c"},
      {{"ef_usetls", "", "exe", "i386", true, "libeftls.so"}, "gcc",
       tls_lib + " && gcc -m32 -O1 -o $OUT usetls.c -L. -leftls"},
      {{"libefmulti.so", "", "so", "i386", false, ""}, "gcc",
       "gcc -m32 -O1 -fPIC -shared -Wl,--version-script=multi.map -Wl,-soname,libefmulti.so -o $OUT multi.c"},
      {{"ef_usemulti", "", "exe", "i386", true, "libefmulti.so"}, "gcc",
       multi_lib + " && gcc -m32 -O1 -o $OUT usemulti.c -L. -lefmulti"},
      {{"libefdata.so", "", "so", "i386", false, ""}, "gcc", data_lib + "-o $OUT data.c"},
      {{"ef_usedata", "", "exe", "i386", true, "libefdata.so"}, "gcc",
       data_lib + "-o libefdata.so data.c && gcc -m32 -O1 -o $OUT usedata.c -L. -lefdata"},
  };
  for (const oftest::SAMPLE& s : build_all(recipes, sources)) samples.push_back(s);
  // More programs stripped of their section headers (as firmware images are), and libraries: one of
  // each kind the corpus holds with them (programs position-independent or not, static, bound at
  // load, C++ with exceptions, with a start of their own, from clang, loading a library of the
  // corpus, ARM of both byte orders; libraries of each hash style, of thread-local data, of several
  // versions of a symbol, of data objects).
  for (const char* from : {"i386_nopie", "libvers.so", "ef_cpp", "ef_now_relro", "ef_static_pie", "ef_exceptions",
                           "ef_own_start", "ef_clang_O2", "ef_usemulti", "ef_arm_O2_le.elf", "ef_arm_O0_be.elf",
                           "ef_libvers_sysv.so", "ef_libvers_both.so", "libeftls.so", "libefmulti.so", "libefdata.so"}) {
    auto it = std::find_if(samples.begin(), samples.end(), [from](const oftest::SAMPLE& x) { return x.label == from; });
    if (it == samples.end()) continue;
    oftest::SAMPLE stripped = *it;
    stripped.label += "_nosh";
    stripped.path = oftest::inputs_dir() + "/" + stripped.label;
    if (!oftest::file_exists(stripped.path)) {
      const std::string tmp = oftest::temp_dir() + "/" + stripped.label;
      if (!strip_section_headers(it->path, tmp)) {
        corpus_failure(stripped.label + ": " + it->path + " could not be stripped of its section headers");
        continue;
      }
      std::rename(tmp.c_str(), stripped.path.c_str());
    }
    samples.push_back(stripped);
  }
  for (const oftest::SAMPLE& s : samples) list.push_back(input_of(s));
  // What the judges of saved libraries run, made with the corpus.
  elf_loader_probe();
  for (const INPUT& in : list) elf_link_user(in);
  std::map<std::string, INPUT*> by_label;
  for (INPUT& in : list) by_label[in.label] = &in;
  for (INPUT& in : list) {
    // A shared object runs through a program that loads it (by its name: the three libvers take
    // the one user).
    if (in.kind == "so") {
      const std::string soname = in.label.find("libvers") != std::string::npos ? "libvers.so" : unstripped(in.label);
      for (const oftest::SAMPLE& s : samples)
        if (s.needs == soname && by_label.count(s.label)) {
          in.soname = soname;
          in.user = s.path;
          in.run = "host";
        }
    }
    if (in.kind != "obj") continue;
    // The i386 objects of prog.c and the C++ part link into programs that run (the C++ program of
    // exceptions alone); a library's into a library; the others are linked alone, their outside
    // references left open.
    if (in.machine == "i386" && in.label.find("cpp") != std::string::npos) {
      const std::string main_obj = oftest::built_input("ef_cpp_main.o", "g++", "g++ -m32 -O0 -c -o $OUT main.cpp", sources);
      if (!main_obj.empty()) set_link(in, "g++ -m32 -o $OUT $IN " + main_obj, "host");
    } else if (in.label == "ef_exceptions.o") {
      set_link(in, "g++ -m32 -o $OUT $IN", "host");
    } else if (in.label == "ef_tls.o") {
      set_link(in, "gcc -m32 -shared -o $OUT $IN", "");
    } else if (in.machine == "i386") {
      set_link(in, "gcc -m32 -o $OUT $IN", in.label.find("stabs") == std::string::npos ? "host" : "");
    } else if (in.machine == "arm") {
      set_link(in, std::string("arm-none-eabi-ld ") + (in.big ? "-EB" : "-EL") +
                       " --unresolved-symbols=ignore-all -e 0 -o $OUT $IN", "");
      if (in.label == "ef_arm_O2_dw3_le.o") set_link(in, "arm-none-eabi-gcc -specs=rdimon.specs -o $OUT $IN", "qemu-arm");
    }
  }
  return list;
}

namespace {

// The program of the DWARF corpus: types of every kind, static, inlined and external functions,
// nested blocks, a switch, macros; it prints through printf's %d alone, which the runtime of the
// ARM programs linked without a C library provides.
const char* dwarf_c_source() {
  return "extern int printf(const char*, ...);\n"
         "#define SCALE 3\n"
         "#define TWICE(x) ((x) * 2)\n"
         "typedef unsigned char byte_t;\n"
         "enum shape { CIRCLE = 1, SQUARE, TRIANGLE = 7 };\n"
         "struct point { int x, y; };\n"
         "union word { unsigned u; byte_t b[4]; };\n"
         "struct node { struct point at; enum shape kind; struct node* next; const char* label; };\n"
         "static struct node nodes[3];\n"
         "int total = 0;\n"
         "static inline int square(int v) { return v * v; }\n"
         "static int area(const struct node* n) {\n"
         "  int a = 0;\n"
         "  switch (n->kind) {\n"
         "    case CIRCLE: a = 3 * square(n->at.x); break;\n"
         "    case SQUARE: a = square(n->at.x - n->at.y); break;\n"
         "    default: { int half = n->at.x / 2; a = half * n->at.y; } break;\n"
         "  }\n"
         "  return a;\n"
         "}\n"
         "int walk(struct node* first, int limit) {\n"
         "  int sum = 0, count = 0;\n"
         "  for (struct node* n = first; n && count < limit; n = n->next, ++count) {\n"
         "    int local = area(n);\n"
         "    if (local > 10) { int big = local - 10; sum += TWICE(big); } else { sum += local; }\n"
         "  }\n"
         "  return sum;\n"
         "}\n"
         "unsigned mix(unsigned v) { union word w; w.u = v; w.b[0] ^= w.b[3]; return w.u * SCALE; }\n"
         "int main(void) {\n"
         "  for (int i = 0; i < 3; ++i) {\n"
         "    nodes[i].at.x = i + 2;\n"
         "    nodes[i].at.y = i;\n"
         "    nodes[i].kind = i == 2 ? TRIANGLE : (enum shape)(i + 1);\n"
         "    nodes[i].next = i < 2 ? &nodes[i + 1] : 0;\n"
         "    nodes[i].label = \"node\";\n"
         "  }\n"
         "  total = walk(nodes, 3);\n"
         "  printf(\"walk=%d\\n\", total);\n"
         "  printf(\"mix=%d\\n\", (int)(mix(0x01020304u) & 0x7fffffff));\n"
         "  return 0;\n"
         "}\n";
}

// Its C++ companion: a namespace, classes with virtual functions, a template, references.
const char* dwarf_cpp_source() {
  return "#include <cstdio>\n"
         "namespace geo {\n"
         "template <class T> struct vec { T x, y; T dot(const vec& o) const { return x * o.x + y * o.y; } };\n"
         "struct shape { int id = 1; virtual ~shape() {} virtual int area() const { return id; } };\n"
         "struct rect : shape {\n"
         "  int w, h;\n"
         "  rect(int a, int b) : w(a), h(b) {}\n"
         "  int area() const override { return w * h + id; }\n"
         "};\n"
         "inline int twice(int v) { return v + v; }\n"
         "}  // namespace geo\n"
         "static int sum(const geo::vec<long>& v) { return (int)v.dot(v); }\n"
         "int main() {\n"
         "  geo::rect r(3, 4);\n"
         "  const geo::shape& s = r;\n"
         "  geo::vec<int> a{2, 5};\n"
         "  geo::vec<long> b{1, 7};\n"
         "  std::printf(\"area=%d dot=%d sum=%d twice=%d\\n\", s.area(), a.dot(a), sum(b), geo::twice(r.w));\n"
         "  return 0;\n"
         "}\n";
}

// C++ as programs are written: namespaces (one nested), classes with methods defined in the class
// and outside it, a static member, a class template with a member defined outside it, a function
// template, an operator; printing through printf's %d alone (the runtime of the ARM programs).
const char* dwarf_classes_source() {
  return "extern \"C\" int printf(const char*, ...);\n"
         "namespace geo {\n"
         "namespace detail {\n"
         "template <class T> T clamp(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }\n"
         "}  // namespace detail\n"
         "class Shape {\n"
         " public:\n"
         "  explicit Shape(int id) : id_(id) {}\n"
         "  virtual int area() const = 0;\n"
         "  int id() const { return id_; }\n"
         "  static int count;\n"
         " protected:\n"
         "  int id_;\n"
         "};\n"
         "int Shape::count = 0;\n"
         "class Rect : public Shape {\n"
         " public:\n"
         "  Rect(int id, int w, int h);\n"
         "  int area() const override;\n"
         "  Rect& grow(int by) { w_ += by; h_ += by; return *this; }\n"
         " private:\n"
         "  int w_, h_;\n"
         "};\n"
         "Rect::Rect(int id, int w, int h) : Shape(id), w_(w), h_(h) { ++count; }\n"
         "int Rect::area() const { return w_ * h_; }\n"
         "template <class T, int N> class Stack {\n"
         " public:\n"
         "  void push(const T& v) { if (top_ < N) items_[top_++] = v; }\n"
         "  T pop();\n"
         "  bool empty() const { return top_ == 0; }\n"
         " private:\n"
         "  T items_[N];\n"
         "  int top_ = 0;\n"
         "};\n"
         "template <class T, int N> T Stack<T, N>::pop() { return top_ ? items_[--top_] : T(); }\n"
         "struct Pair {\n"
         "  int a, b;\n"
         "  Pair operator+(const Pair& o) const { return Pair{a + o.a, b + o.b}; }\n"
         "};\n"
         "}  // namespace geo\n"
         "template <class T> static T sum_all(geo::Stack<T, 8>& s) {\n"
         "  T total = T();\n"
         "  while (!s.empty()) total = total + s.pop();\n"
         "  return total;\n"
         "}\n"
         "int main() {\n"
         "  geo::Rect r(1, 3, 4);\n"
         "  r.grow(1);\n"
         "  const geo::Shape& s = r;\n"
         "  geo::Stack<int, 8> ints;\n"
         "  for (int i = 0; i < 5; ++i) ints.push(i * i);\n"
         "  geo::Stack<geo::Pair, 8> pairs;\n"
         "  pairs.push(geo::Pair{1, 2});\n"
         "  pairs.push(geo::Pair{3, 4});\n"
         "  const geo::Pair p = sum_all(pairs);\n"
         "  const int n = sum_all(ints);\n"
         "  printf(\"area=%d id=%d count=%d\\n\", s.area(), s.id(), geo::Shape::count);\n"
         "  printf(\"sum=%d pair=%d,%d clamp=%d\\n\", n, p.a, p.b, geo::detail::clamp(n, 0, 20));\n"
         "  return 0;\n"
         "}\n";
}

// A second unit for the objects of two units: a structure and a function of their own.
const char* dwarf_second_unit() {
  return "struct pair { int a, b; };\n"
         "static int add(const struct pair* p) { return p->a + p->b; }\n"
         "int twice_pair(int v) { struct pair p = {v, v}; return add(&p); }\n";
}

// A program whose main goes to .text.startup and whose functions are split into a hot and a cold
// part (.text.unlikely) at -O2: its unit, its functions and their blocks hold range lists whose
// ranges lie in three sections, the first of a unit's list above the others.
const char* dwarf_split_source() {
  return "#include <stdio.h>\n"
         "#include <stdlib.h>\n"
         "struct item { int key; int weight; };\n"
         "static struct item items[8];\n"
         "__attribute__((cold, noinline)) static void complain(const char* what, int value) {\n"
         "  fprintf(stderr, \"bad %s: %d\\n\", what, value);\n"
         "  exit(3);\n"
         "}\n"
         "__attribute__((noinline)) int weigh(const struct item* it, int n) {\n"
         "  int total = 0;\n"
         "  for (int i = 0; i < n; ++i) {\n"
         "    if (it[i].weight < 0) complain(\"weight\", it[i].weight);\n"
         "    int scaled = it[i].weight * (i + 1);\n"
         "    total += scaled > 50 ? scaled - 50 : scaled;\n"
         "  }\n"
         "  return total;\n"
         "}\n"
         "__attribute__((noinline)) int lookup(int key) {\n"
         "  for (int i = 0; i < 8; ++i)\n"
         "    if (items[i].key == key) return i;\n"
         "  if (key < -1000) complain(\"key\", key);\n"
         "  return -1;\n"
         "}\n"
         "int main(int argc, char** argv) {\n"
         "  for (int i = 0; i < 8; ++i) {\n"
         "    items[i].key = i * 7 + argc;\n"
         "    items[i].weight = (i * 13) % 11;\n"
         "  }\n"
         "  const int found = lookup(22 + (argv[0] != 0));\n"
         "  printf(\"weigh=%d lookup=%d missing=%d\\n\", weigh(items, 8), found, lookup(5));\n"
         "  return 0;\n"
         "}\n";
}

}  // namespace

std::vector<INPUT> dwarf_corpus() {
  static std::vector<INPUT> list;
  static bool made = false;
  if (made) return list;
  made = true;
  const std::map<std::string, std::string> sources = {
      {"dwprog.c", dwarf_c_source()},
      {"dwprog.cpp", dwarf_cpp_source()},
      {"dwclasses.cpp", dwarf_classes_source()},
      {"rt.c", oftest::corpus_sources::arm_linux_runtime()},
      {"pair.c", dwarf_second_unit()},
      {"dwsplit.c", dwarf_split_source()},
  };
  // DWARF 2 and 3, -O0 and -O2, -g3 (macros, which DWARF 2 and 3 hold only with -gstrict-dwarf;
  // the GNU extensions otherwise: location views, call sites, typed expressions).
  const std::string i386 = "gcc -m32 -fno-asynchronous-unwind-tables ";
  const std::string le = "arm-none-eabi-gcc -mlittle-endian ", be = "arm-none-eabi-gcc -mbig-endian ";
  const std::string arm_exe = "-O1 -c -o rt.o rt.c && ";  // the runtime, without debug information
  const std::string armxx = "arm-none-eabi-g++ -fno-exceptions -fno-rtti ";
  const std::vector<oftest::RECIPE> recipes = {
      {{"dw_i386_O0_dw2_g3.o", "", "obj", "i386", false, ""}, "gcc",
       i386 + "-O0 -gdwarf-2 -g3 -gstrict-dwarf -c -o $OUT dwprog.c"},
      {{"dw_i386_O2_dw3.o", "", "obj", "i386", false, ""}, "gcc", "gcc -m32 -O2 -gdwarf-3 -c -o $OUT dwprog.c"},
      {{"dw_i386_O2_dw2_strict.o", "", "obj", "i386", false, ""}, "gcc",
       i386 + "-O2 -gdwarf-2 -gstrict-dwarf -c -o $OUT dwprog.c"},
      {{"dw_i386_O0_dw3_g3", "", "exe", "i386", true, ""}, "gcc",
       i386 + "-O0 -no-pie -gdwarf-3 -g3 -gstrict-dwarf -o $OUT dwprog.c"},
      {{"dw_i386_O2_dw2_pie", "", "exe", "i386", true, ""}, "gcc", i386 + "-O2 -pie -fPIE -gdwarf-2 -o $OUT dwprog.c"},
      {{"dw_cpp_O0_dw3.o", "", "obj", "i386", false, ""}, "g++", "g++ -m32 -O0 -gdwarf-3 -c -o $OUT dwprog.cpp"},
      {{"dw_cpp_O2_dw2", "", "exe", "i386", true, ""}, "g++", "g++ -m32 -O2 -gdwarf-2 -o $OUT dwprog.cpp"},
      // main in .text.startup, functions in a hot and a cold part: linked, and an object linked as
      // the judges link it.
      {{"dw_i386_split_O2_dw2", "", "exe", "i386", true, ""}, "gcc", i386 + "-O2 -gdwarf-2 -o $OUT dwsplit.c"},
      {{"dw_i386_split_O2_dw3", "", "exe", "i386", true, ""}, "gcc", i386 + "-O2 -gdwarf-3 -o $OUT dwsplit.c"},
      {{"dw_i386_split_O2_dw3.o", "", "obj", "i386", false, ""}, "gcc", i386 + "-O2 -gdwarf-3 -c -o $OUT dwsplit.c"},
      // Two units, linked into one relocatable object: entries move and copy from one to the other.
      {{"dw_i386_two_units_dw3.o", "", "obj", "i386", false, ""}, "gcc",
       i386 + "-O1 -gdwarf-3 -c dwprog.c pair.c && ld -m elf_i386 -r -o $OUT dwprog.o pair.o"},
      {{"dw_arm_be_two_units_dw2.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       be + "-O0 -gdwarf-2 -c dwprog.c pair.c && arm-none-eabi-ld -EB -r -o $OUT dwprog.o pair.o"},
      {{"dw_arm_le_O2_dw3.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       le + "-O2 -gdwarf-3 -c -o $OUT dwprog.c"},
      {{"dw_arm_be_O0_dw2_g3.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       be + "-O0 -gdwarf-2 -g3 -gstrict-dwarf -c -o $OUT dwprog.c"},
      {{"dw_arm_le_O0_dw2.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       le + arm_exe + le + "-O0 -gdwarf-2 -nostdlib -static -o $OUT dwprog.c rt.o"},
      {{"dw_arm_be_O2_dw3_g3.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       be + arm_exe + be + "-O2 -gdwarf-3 -g3 -gstrict-dwarf -nostdlib -static -o $OUT dwprog.c rt.o"},
      // clang, DWARF 2 and 3, C and C++ (whose version 2 line programs use the opcodes of version 3).
      {{"dw_clang_O0_dw2.o", "", "obj", "i386", false, ""}, "clang", "clang -m32 -O0 -gdwarf-2 -c -o $OUT dwprog.c"},
      {{"dw_clang_O1_dw3", "", "exe", "i386", true, ""}, "clang", "clang -m32 -O1 -gdwarf-3 -o $OUT dwprog.c"},
      {{"dw_clangxx_O0_dw3.o", "", "obj", "i386", false, ""}, "clang++",
       "clang++ -m32 -O0 -gdwarf-3 -c -o $OUT dwclasses.cpp"},
      {{"dw_clangxx_O2_dw2", "", "exe", "i386", true, ""}, "clang++", "clang++ -m32 -O2 -gdwarf-2 -o $OUT dwclasses.cpp"},
      // C++ with namespaces, templates and classes with methods.
      {{"dw_cpp_classes_O0_dw3.o", "", "obj", "i386", false, ""}, "g++",
       "g++ -m32 -O0 -gdwarf-3 -c -o $OUT dwclasses.cpp"},
      {{"dw_cpp_classes_O1_dw2", "", "exe", "i386", true, ""}, "g++", "g++ -m32 -O1 -gdwarf-2 -o $OUT dwclasses.cpp"},
      // A section for each function.
      {{"dw_i386_fsections_dw3.o", "", "obj", "i386", false, ""}, "gcc",
       i386 + "-O1 -gdwarf-3 -ffunction-sections -c -o $OUT dwprog.c"},
      {{"dw_clang_fsections_dw2.o", "", "obj", "i386", false, ""}, "clang",
       "clang -m32 -O1 -gdwarf-2 -ffunction-sections -c -o $OUT dwprog.c"},
      // Thumb code of both byte orders.
      {{"dw_thumb_le_O1_dw3.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       le + "-mthumb -O1 -gdwarf-3 -c -o $OUT dwprog.c"},
      {{"dw_thumb_be_O0_dw2_fsections.o", "", "obj", "arm", false, ""}, "arm-none-eabi-gcc",
       be + "-mthumb -O0 -gdwarf-2 -ffunction-sections -c -o $OUT dwprog.c"},
      {{"dw_thumb_be_O2_dw3.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-gcc",
       be + arm_exe + be + "-mthumb -O2 -gdwarf-3 -nostdlib -static -o $OUT dwprog.c rt.o"},
      {{"dw_thumb_cpp_le_O1_dw3.elf", "", "exe", "arm", true, ""}, "arm-none-eabi-g++",
       le + arm_exe + armxx + "-mlittle-endian -mthumb -O1 -gdwarf-3 -nostdlib -static -o $OUT dwclasses.cpp rt.o"},
      {{"dw_thumb_cpp_be_O0_dw2.o", "", "obj", "arm", false, ""}, "arm-none-eabi-g++",
       armxx + "-mbig-endian -mthumb -O0 -gdwarf-2 -c -o $OUT dwclasses.cpp"},
  };
  for (const oftest::RECIPE& r : recipes) {
    // A recipe that fails while its tool is here is a corpus failure, no input dropped in silence.
    if (!oftest::have_tool(r.tool)) continue;
    oftest::SAMPLE sample = r.sample;
    sample.path = oftest::built_input(sample.label, r.tool, r.command, sources);
    if (sample.path.empty())
      corpus_failure(sample.label + ": its recipe failed (" + r.command + ")");
    else
      list.push_back(input_of(sample));
  }
  for (INPUT& in : list) {
    if (in.kind != "obj") continue;
    if (in.machine == "i386") {
      const bool cxx = in.label.find("cpp") != std::string::npos || in.label.find("xx") != std::string::npos;
      set_link(in, std::string(cxx ? "g++" : "gcc") + " -m32 -o $OUT $IN", "host");
    } else {
      // Linked with the runtime of its byte order into a program that runs.
      const std::string order = in.big ? "be" : "le";
      const std::string runtime = oftest::built_input("dw_runtime_" + order + ".o", "arm-none-eabi-gcc",
                                                      (in.big ? be : le) + "-O1 -c -o $OUT rt.c", sources);
      if (runtime.empty()) corpus_failure("dw_runtime_" + order + ".o: its recipe failed");
      if (!runtime.empty())
        set_link(in, (in.big ? be : le) + "-nostdlib -static -o $OUT $IN " + runtime, in.big ? "qemu-armeb" : "qemu-arm");
    }
  }
  // Korrin programs of both byte orders, which the simulator runs.
  for (const std::string& p : oftest::korrin_programs())
    for (const char* wanted : {"/k3000-le/intmath.out", "/k3000-be/hello.out", "/k1000-le/sort.out"})
      if (p.size() > std::strlen(wanted) && p.compare(p.size() - std::strlen(wanted), std::string::npos, wanted) == 0) {
        INPUT in;
        in.label = std::string(wanted + 1, std::strlen(wanted) - 5);
        in.path = p;
        in.format = "elf";
        in.kind = "exe";
        in.machine = "korrin";
        in.big = big_endian(p);
        in.run = "simulator";
        list.push_back(in);
      }
  return list;
}

namespace {

// An ARM object compiled from one source and converted to VX-COFF.
struct OBJECT_RECIPE {
  const char* label;
  const char* file;
  const char* text;        // null: the file another recipe writes
  const char* compile;     // the compiler and its options, the byte order's option added
  bool needs_version_3;    // long section names and groups
};

const std::vector<OBJECT_RECIPE>& object_recipes() {
  static const std::vector<OBJECT_RECIPE> list = {
      {"obj_c", "vx_unit.c",
       "extern int report(const char* what, int value);\n"
       "extern int counter_ext;\n"
       "struct entry { const char* name; int (*fn)(int); short weight; };\n"
       "static int square(int x) { return x * x; }\n"
       "static int twice(int x) { return x + x; }\n"
       "int negate(int x) { return -x; }\n"
       "static const char* const names[] = {\"square\", \"twice\", \"negate\"};\n"
       "struct entry table[] = {{\"square\", square, 3}, {\"twice\", twice, 2}, {\"negate\", negate, 1}};\n"
       "int total;\n"
       "static int calls;\n"
       "int apply_all(int x) {\n"
       "  int sum = 0;\n"
       "  for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {\n"
       "    sum += table[i].fn(x) * table[i].weight;\n"
       "    ++calls;\n"
       "  }\n"
       "  total += sum;\n"
       "  return report(names[x & 1], sum) + counter_ext;\n"
       "}\n"
       "int calls_made(void) { return calls + square(total) + twice(calls); }\n",
       "arm-none-eabi-gcc -O1 -fno-common -fno-merge-constants", false},
      // The same as Thumb code, optimised further (other relocations, fewer functions).
      {"obj_thumb", "vx_unit.c", nullptr, "arm-none-eabi-gcc -mthumb -O2 -fno-common -fno-merge-constants", false},
      // The same with a section for each function and datum, and debug sections with their
      // relocations.
      {"obj_sections", "vx_unit.c", nullptr, "arm-none-eabi-gcc -O0 -g -ffunction-sections -fdata-sections -fno-common",
       true},
      // Templates and inline functions, each in a section of its own in a COMDAT group, Thumb code,
      // with debug sections and their relocations.
      {"obj_cxx", "vx_unit.cpp",
       "template <class T> struct Stack {\n"
       "  T items[8];\n"
       "  int n = 0;\n"
       "  void push(T v) { if (n < 8) items[n++] = v; }\n"
       "  T pop() { return n ? items[--n] : T(); }\n"
       "};\n"
       "template <class T> T largest(const T* v, int n) { T m = v[0]; for (int i = 1; i < n; ++i) if (v[i] > m) m = v[i]; return m; }\n"
       "inline int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }\n"
       "extern \"C\" int external_hook(int);\n"
       "int g_values[4] = {3, 1, 4, 1};\n"
       "static int g_uses;\n"
       "int use_stacks(int x) {\n"
       "  Stack<int> a;\n"
       "  Stack<short> b;\n"
       "  a.push(clamp(x, 0, 9));\n"
       "  b.push(static_cast<short>(x));\n"
       "  ++g_uses;\n"
       "  return a.pop() + b.pop() + largest(g_values, 4) + largest<short>(&b.items[0], 1) + external_hook(x) + g_uses;\n"
       "}\n",
       "arm-none-eabi-g++ -mthumb -O0 -g -ffunction-sections -fdata-sections -fno-exceptions -fno-rtti", true},
  };
  return list;
}

// The input of a recipe converted to a version and byte order, made when first drawn.
INPUT converted_object(const OBJECT_RECIPE& r, int version, bool big, const std::string& dir) {
  const std::string source = dir + "/" + r.file;
  if (r.text && !oftest::file_exists(source)) {
    const std::string tmp = source + "." + std::to_string(getpid());
    oftest::write_file(tmp, r.text);
    std::rename(tmp.c_str(), source.c_str());
  }
  INPUT in;
  const std::string order = big ? "be" : "le";
  in.label = std::string(r.label) + "_v" + std::to_string(version) + "_" + order;
  in.path = dir + "/ef_" + in.label + ".o";
  in.make = "w=$(mktemp -d) && " + std::string(r.compile) + (big ? " -mbig-endian" : " -mlittle-endian") + " -c '" +
            source + "' -o \"$w/in.o\" && " + KORRIN_ELF2VXCOFF + " -v " + std::to_string(version) +
            " \"$w/in.o\" \"$w/out.o\" && mv \"$w/out.o\" '" + in.path + "'; s=$?; rm -rf \"$w\"; exit $s";
  in.format = "vxcoff";
  in.kind = "obj";
  in.machine = "arm";
  in.big = big;
  return in;
}

}  // namespace

std::vector<INPUT> vxcoff_corpus() {
  static std::vector<INPUT> list;
  static bool made = false;
  if (made) return list;
  made = true;
  const std::string dir = oftest::inputs_dir();
  // The fixture sample of the VX-COFF tests in every version and byte order.
  for (int version = 1; version <= 3; ++version)
    for (bool big : {false, true}) {
      INPUT in;
      in.label = std::string("sample_v") + std::to_string(version) + (big ? "_be" : "_le");
      in.path = dir + "/ef_" + in.label + ".out";
      if (!oftest::file_exists(in.path)) {
        const std::string tmp = in.path + "." + std::to_string(getpid());
        oftest::write_file(tmp, vxfix::write_file(vxfix::sample(version, big)));
        std::rename(tmp.c_str(), in.path.c_str());
      }
      in.format = "vxcoff";
      in.kind = "exe";
      in.machine = "korrin";
      in.big = big;
      list.push_back(in);
    }
  // Relocatable objects of every version and byte order, with relocations (of code, data and
  // constants, against sections, local and global symbols and undefined ones), line numbers and,
  // in version 3 (which alone holds them), COMDAT groups: ARM objects compiled here and converted
  // when first drawn.
  if (ktest::have_tool("arm-none-eabi-gcc") && ktest::have_tool("arm-none-eabi-g++"))
    for (const OBJECT_RECIPE& r : object_recipes())
      for (int version = 1; version <= 3; ++version)
        for (bool big : {false, true}) {
          if (r.needs_version_3 && version != 3) continue;
          list.push_back(converted_object(r, version, big, dir));
        }
  // The shared programs, converted to each version.
  for (const std::string& p : oftest::korrin_programs()) {
    const size_t end = p.rfind('/'), begin = p.rfind('/', end - 1);
    const std::string folder = p.substr(begin + 1, end - begin - 1), name = p.substr(end + 1, p.size() - end - 5);
    for (int version = 1; version <= 3; ++version) {
      INPUT in;
      in.label = folder + "/" + name + "_v" + std::to_string(version);
      in.path = dir + "/ef_" + folder + "_" + name + "_v" + std::to_string(version) + ".out";
      // Converted when first drawn, under a private name and then renamed into place.
      const std::string tmp = "'" + in.path + "'.$$";
      in.make = std::string(KORRIN_ELF2VXCOFF) + " -v " + std::to_string(version) + " '" + p + "' " + tmp +
                " && mv " + tmp + " '" + in.path + "'";
      in.format = "vxcoff";
      in.kind = "exe";
      in.machine = "korrin";
      in.big = folder.find("-be") != std::string::npos;
      if (name != "bench") in.run = "simulator";
      list.push_back(in);
    }
  }
  return list;
}

}  // namespace editfuzz

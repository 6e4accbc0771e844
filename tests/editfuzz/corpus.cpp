// The edit fuzzers' corpus (corpus.h).
#include "tests/editfuzz/corpus.h"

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

std::vector<INPUT> elf_corpus() {
  static std::vector<INPUT> list;
  static bool made = false;
  if (made) return list;
  made = true;
  std::vector<oftest::SAMPLE> samples = oftest::corpus();
  // More of the same kinds: every optimisation level, DWARF version and hash style.
  const std::map<std::string, std::string> sources = {
      {"prog.c", oftest::corpus_sources::program()},
      {"lib.c", oftest::corpus_sources::library()},
      {"vers.map", oftest::corpus_sources::version_script()},
      {"use.c", oftest::corpus_sources::library_user()},
      {"part.cpp", oftest::corpus_sources::comdat_part()},
      {"main.cpp", oftest::corpus_sources::comdat_main()},
  };
  const std::string lib = "gcc -m32 -O2 -fPIC -shared -Wl,--version-script=vers.map -Wl,-soname,libvers.so ";
  const std::string arm = "arm-none-eabi-gcc -DNO_TLS ";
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
      {{"ef_arm_O0_be.elf", "", "exe", "arm", false, ""}, "arm-none-eabi-gcc",
       arm + "-O0 -g -mbig-endian -specs=rdimon.specs -o $OUT prog.c"},
  };
  for (const oftest::SAMPLE& s : oftest::build_samples(recipes, sources)) samples.push_back(s);
  for (const oftest::SAMPLE& s : samples) list.push_back(input_of(s));
  std::map<std::string, INPUT*> by_label;
  for (INPUT& in : list) by_label[in.label] = &in;
  for (INPUT& in : list) {
    // A shared object runs through a program that loads it (by its name: the three libvers take
    // the one user).
    if (in.kind == "so") {
      const std::string soname = in.label.find("libvers") != std::string::npos ? "libvers.so" : in.label;
      for (const oftest::SAMPLE& s : samples)
        if (s.needs == soname && by_label.count(s.label)) {
          in.soname = soname;
          in.user = s.path;
          in.run = "host";
        }
    }
    if (in.kind != "obj") continue;
    // The i386 objects of prog.c and the C++ part link into programs that run; the others are
    // linked alone, their outside references left open.
    if (in.machine == "i386" && in.label.find("cpp") != std::string::npos) {
      const std::string main_obj = oftest::built_input("ef_cpp_main.o", "g++", "g++ -m32 -O0 -c -o $OUT main.cpp", sources);
      if (!main_obj.empty()) set_link(in, "g++ -m32 -o $OUT $IN " + main_obj, "host");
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

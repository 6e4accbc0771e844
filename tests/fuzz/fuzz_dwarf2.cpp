// Varnel's DWARF 2 reader and writer on any sections: a COFF program holding them is read
// (entries, the type package's export, line programs and call-frame tables), queried, dumped as
// text and XML, finalized and written (the type exchange's cross-unit check included), and what
// was written is read again. A damaged input may end with the library's reported error (an exit
// here returns to the harness); a crash, a sanitizer report or a hang is a finding.
//
// An input is a flag byte (bit 0: big-endian target; bit 1: without the type package) and then
// the sections .debug_abbrev, .debug_info, .debug_str, .debug_line and .debug_frame, each as a
// 32-bit little-endian length and its bytes. Besides libFuzzer's byte mutations, the mutator
// changes attribute forms in .debug_abbrev, so that values are read in forms they were not
// written in (a name's DW_FORM_strp read as DW_FORM_sdata, say).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/tests/coff_fixture.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/loader/dwarf_debug.h"
#include "winbuild/loader/user_msg.h"

using namespace VARNEL;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

const char* const kSections[] = {".debug_abbrev", ".debug_info", ".debug_str", ".debug_line", ".debug_frame"};
constexpr size_t kSectionCount = sizeof kSections / sizeof kSections[0];
enum { ABBREV = 0 };

struct Input {
  uint8_t flags = 0;
  std::vector<uint8_t> sections[kSectionCount];
};

Input decode(const uint8_t* data, size_t size) {
  Input in;
  size_t at = 0;
  if (at < size) in.flags = data[at++];
  for (std::vector<uint8_t>& s : in.sections) {
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i) length |= uint32_t(data[at++]) << (8 * i);
    const size_t n = length < size - at ? length : size - at;
    s.assign(data + at, data + at + n);
    at += n;
  }
  return in;
}

std::vector<uint8_t> encode(const Input& in) {
  std::vector<uint8_t> out = {in.flags};
  for (const std::vector<uint8_t>& s : in.sections) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(s.size() >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// The places of the one-byte forms of the attribute specifications in an abbreviation section.
std::vector<size_t> form_places(const std::vector<uint8_t>& a) {
  std::vector<size_t> places;
  size_t at = 0;
  auto uleb = [&](size_t* start) {
    *start = at;
    uint64_t v = 0;
    for (int shift = 0; at < a.size() && shift < 64; shift += 7) {
      const uint8_t b = a[at++];
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    return v;
  };
  size_t start;
  while (at < a.size()) {
    if (uleb(&start) == 0) continue;  // the end of a table; another may follow
    uleb(&start);                     // tag
    ++at;                             // children
    while (at < a.size()) {
      const uint64_t attribute = uleb(&start);
      const uint64_t form = uleb(&start);
      if (attribute == 0 && form == 0) break;
      if (at - start == 1) places.push_back(start);
    }
  }
  return places;
}

// A program with code at 0x8000 and data behind it (the shared programs' addresses) and the
// input's sections.
std::vector<uint8_t> program(const Input& in) {
  coff_fixture::File f;
  const bool big = in.flags & 1;
  f.flags = big ? 0x0200 : 0x0100;
  coff_fixture::Section text;
  text.name = ".text";
  text.paddr = text.vaddr = 0x8000;
  text.flags = 0x20;
  text.units = 0x10000;
  coff_fixture::Section data = text;
  data.name = ".data";
  data.paddr = data.vaddr = 0x18000;
  data.flags = 0x80;
  f.sections = {text, data};
  for (size_t i = 0; i < kSectionCount; ++i) {
    coff_fixture::Section s;
    s.name = kSections[i];
    s.flags = 0x10;  // copy section
    s.width = 8;
    s.data = in.sections[i];
    f.sections.push_back(s);
  }
  coff_fixture::Symbol file = coff_fixture::with_aux(coff_fixture::symbol(".file", 0, -2, 0, 103), coff_fixture::aux_file("fuzz.c"));
  coff_fixture::Symbol text_symbol =
      coff_fixture::with_aux(coff_fixture::symbol(".text", 0x8000, 1, 0, 3), coff_fixture::aux_section(0x10000, 0, 0));
  f.symbols = {file, text_symbol};
  return f.bytes();
}

// The files of one input. They live outside the call, so that what an exit abandons (the files'
// models and their open streams) is freed after it as well.
std::unique_ptr<COFF_FILE> read_file, written_file;
FILE* null_stream = nullptr;

void exercise(const std::string& in, const std::string& out) {
  read_file.reset(new COFF_FILE());
  COFF_FILE& f = *read_file;
  if (f.open(in.c_str(), false) != 0) return;
  DWARF_DEBUG* d = f.dwarf();
  SLIST functions(nullptr);
  d->collect_functions(functions);
  for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    uint32_t address = 0, size = 0;
    if (s->known_address(&address)) {
      d->source_position(address, nullptr);
      d->frame->frame_size(address, s->section(), &size);
    }
    if (s->has_name()) (void)s->name();
  }
  SLIST branches(nullptr), entries(nullptr);
  d->collect_branches(branches);
  d->collect_address_entries(entries);
  d->dump(null_stream);
  XMLGEN x(null_stream);
  d->xml(x);
  d->write(true, true);
  if (f.write_file(out.c_str()) != 0) return;
  written_file.reset(new COFF_FILE());
  if (written_file->open(out.c_str(), false) == 0) written_file->dwarf();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports and dumps go nowhere (reports unless VARNEL_FUZZ_VERBOSE is set); reports never
  // reach the error limit that would end the process.
  null_stream = std::fopen("/dev/null", "w");
  if (!null_stream) std::abort();
  if (!std::getenv("VARNEL_FUZZ_VERBOSE")) USER_MSG::set_streams(null_stream, null_stream);
  USER_MSG::get_umsg_obj()->set_error_limit(1 << 30);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input input = decode(data, size);
  const std::vector<uint8_t> bytes = program(input);
  const std::string in = fuzz::write_input("dwarf.out", bytes.data(), bytes.size());
  if (input.flags & 2)
    DWARF_DEBUG::clear_debug_option(DEBUG_OPT_TYPE_PACKAGE);
  else
    DWARF_DEBUG::set_debug_option(DEBUG_OPT_TYPE_PACKAGE);
  const std::string out = fuzz::scratch_dir() + "/written.out";
  FUZZ_CALL(exercise(in, out));
  written_file.reset();
  read_file.reset();
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  std::minstd_rand rng(seed);
  Input input = decode(data, size);
  const std::vector<size_t> forms = form_places(input.sections[ABBREV]);
  switch (rng() % 8) {
    case 0:
    case 1:
    case 2:
      if (!forms.empty()) {
        // Another form (DW_FORM_addr to DW_FORM_indirect), now and then one no reader knows.
        const uint8_t form = rng() % 16 ? static_cast<uint8_t>(1 + rng() % 0x16) : static_cast<uint8_t>(rng() % 0x80);
        input.sections[ABBREV][forms[rng() % forms.size()]] = form;
        break;
      }
      [[fallthrough]];
    case 3:
      input.flags ^= static_cast<uint8_t>(1u << (rng() % 2));
      break;
    default: {
      std::vector<uint8_t>& s = input.sections[rng() % kSectionCount];
      const size_t used = s.size();
      s.resize(used + 64 + used / 4);
      s.resize(LLVMFuzzerMutate(s.data(), used, s.size()));
      break;
    }
  }
  const std::vector<uint8_t> out = encode(input);
  if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::copy(out.begin(), out.end(), data);
  return out.size();
}

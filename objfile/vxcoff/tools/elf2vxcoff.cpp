// Converts a Korrin ELF executable into a VX-COFF executable through the object-file library (the
// tests run the shared test programs from such files).
//
//   elf2vxcoff [-v 1|2|3] [-no-cinit] [-coff-names] input.out output.out
//
// Every allocated section is carried with its addresses, contents and kind; the contents of
// writable data sections travel as .cinit records (the sections themselves become uninitialised)
// unless -no-cinit is given; symbols keep their names, values, sections and binding; the entry
// point, byte order and ISA version follow. Format versions 1 and 2 keep at most 8 characters of a
// section name and hold no debug sections; version 3 (the default) carries the debug sections too.
//
// -coff-names writes the symbol names as COFF tool chains do: a name of the C namespace (one that
// begins with a letter or an underscore and holds no '$') takes a leading underscore, so that C's
// _CIOBUF_ and __c_args__ become __CIOBUF_ and ___c_args__; the assembler's names (C$$IO$$,
// C$$EXIT) stay as they are. Loaders that know the special symbols only by their COFF names (the
// Windows build's) need this.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "base/FILEIO/output_file.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace {

const uint32_t SHT_PROGBITS_ = 1, SHT_NOBITS_ = 8, SHF_WRITE_ = 1;

[[noreturn]] void die(const std::string& text) {
  std::fprintf(stderr, "elf2vxcoff: %s\n", text.c_str());
  std::exit(1);
}

// Errors of the library that make the result unusable (warnings and truncations are not).
void check(OBJECT_FILE* of, const char* what) {
  int code = of->error_code();
  if (code == 0 || code == OFE_WARNING || code == OFE_TRUNCATED) return;
  die(std::string(what) + ": " + OBJECT_FILE::error_code_name(code) + ": " + of->error_text());
}

// The COFF form of an ELF symbol name (-coff-names).
std::string coff_name(const char* name) {
  const bool c_namespace = (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                           !std::strchr(name, '$');
  return c_namespace ? std::string("_") + name : std::string(name);
}

struct CINIT_RECORD {
  uint32_t address;
  std::string bytes;
};

std::string cinit_image(const std::vector<CINIT_RECORD>& records, bool big) {
  DATA_MAP map;
  map.set_endian(big ? DATA_MAP::BIG : DATA_MAP::LITTLE);
  for (const CINIT_RECORD& r : records) {
    map.UINT32_write(static_cast<uint32_t>(r.bytes.size()));
    map.UINT32_write(r.address);
    map.write(r.bytes.data(), static_cast<uint32_t>(r.bytes.size()));
    while (map.size() % 8) map.UINT8_write(0);
  }
  map.UINT32_write(0);
  map.load();
  return std::string(reinterpret_cast<const char*>(map.mempool()), map.size());
}

}  // namespace

int main(int argc, char** argv) {
  OUTPUT_FILE::guard_signals();
  int version = 3;
  bool use_cinit = true;
  bool coff_names = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-v") == 0 && i + 1 < argc)
      version = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "-no-cinit") == 0)
      use_cinit = false;
    else if (std::strcmp(argv[i], "-coff-names") == 0)
      coff_names = true;
    else
      files.push_back(argv[i]);
  }
  if (files.size() != 2 || version < 1 || version > 3)
    die("usage: elf2vxcoff [-v 1|2|3] [-no-cinit] [-coff-names] input.out output.out");

  OBJECT_FILE* in = OBJECT_FILE::new_OBJECT_FILE(files[0]);
  if (!in || in->format() != OFF_ELF) die(std::string("not an ELF file: ") + files[0]);
  check(in, files[0]);
  if (in->machine() != OFM_KORRIN) die(std::string("not a Korrin program: ") + files[0]);
  const bool big = in->machine_endian() == 2;
  const unsigned long isa = in->isa_version();

  OBJECT_FILE* out = OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, version, OFM_KORRIN);
  VXCOFF_FILE* vx = out->VXCOFF_api();
  vx->set_machine_endian(big ? 2 : 1);
  vx->file_header().f_opthdr = VXCOFF_AOUTHDR_SIZE;
  vx->set_file_type(2);
  vx->set_entry_point(in->entry_point());

  // Sections, by the ELF section's index.
  OF_SECTION_TABLE* elf_sections = in->section_table();
  OF_SECTION_TABLE* vx_sections = out->section_table();
  std::vector<OF_SECTION*> carried(elf_sections->scnnum(), nullptr);
  std::vector<CINIT_RECORD> records;
  for (unsigned i = 0; i < elf_sections->scnnum(); ++i) {
    ELF_SECTION* es = static_cast<ELF_SECTION*>(elf_sections->section(i));
    if (!es) continue;
    const Elf32_Shdr& h = es->section_header();
    const std::string name = es->name();
    if ((h.sh_type != SHT_PROGBITS_ && h.sh_type != SHT_NOBITS_) || name.empty() || name == ".cinit") continue;
    const bool alloc = es->allocated();
    if (!alloc && (version < 3 || h.sh_type != SHT_PROGBITS_)) continue;  // debug names need version 3
    OF_SECTION* s = vx_sections->new_section(name.c_str());
    if (!s) die("too many sections");
    carried[i] = s;
    const unsigned long octets = es->size_in_octets();
    std::string bytes;
    if (h.sh_type == SHT_PROGBITS_ && octets) {
      DATA_MAP& raw = es->raw_data_map();
      raw.load();
      if (raw.mempool() && raw.size() >= octets) bytes.assign(reinterpret_cast<const char*>(raw.mempool()), octets);
    }
    if (!alloc) {
      s->set_allocated(false);
      s->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
      continue;
    }
    s->set_run_addr(es->run_addr());
    s->set_load_addr(es->load_addr());
    unsigned long align = es->align();
    if (align && !(align & (align - 1)) && align <= s->max_align()) s->set_align(align);
    const bool as_cinit = use_cinit && (h.sh_flags & SHF_WRITE_) && !bytes.empty() && !es->exec();
    if (h.sh_type == SHT_NOBITS_ || as_cinit) {
      s->set_bss();
      s->set_size(octets);
      if (as_cinit && !DATA_MAP::contains_all_zeroes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        records.push_back({static_cast<uint32_t>(es->load_addr()), bytes});
      continue;
    }
    if (es->exec())
      s->set_exec();
    else
      s->set_data();
    s->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
  }

  // Symbols.
  OF_SYMBOL_TABLE* elf_symbols = in->symbol_table();
  OF_SYMBOL_TABLE* vx_symbols = out->symbol_table();
  for (unsigned i = 1; elf_symbols && i < elf_symbols->symnum(); i = elf_symbols->next_symbol_id(i)) {
    OF_SYMBOL* es = elf_symbols->symbol(i);
    if (!es || !es->name()[0] || es->type() == OFST_SECTION || es->type() == OFST_FILE) continue;
    VXCOFF_SYMBOL* s = static_cast<VXCOFF_SYMBOL*>(vx_symbols->new_symbol());
    s->set_name(coff_names ? coff_name(es->name()).c_str() : es->name());
    s->set_value(es->value());
    s->set_storage_class(es->binding() == OFSB_LOCAL ? C_STAT : C_EXT);
    OF_SECTION* home = es->section();
    if (home && home->id() < carried.size() && carried[home->id()])
      s->set_section(carried[home->id()]);
    else
      s->set_kind(es->kind() == OFSK_UNDEFINED ? OFSK_UNDEFINED : OFSK_ABSOLUTE);
  }

  // What the input's sections and symbols said as they were read (a damaged table, say): the
  // simulator refuses such a program, and so does the conversion.
  check(in, files[0]);

  // Initialised data through .cinit: the loader writes the records when ___cinit__ is all ones.
  if (!records.empty()) {
    OF_SECTION* cinit = vx_sections->new_section(".cinit");
    cinit->set_allocated(false);
    std::string image = cinit_image(records, big);
    cinit->write_to_raw_data(reinterpret_cast<const unsigned char*>(image.data()), image.size(), 0);
    VXCOFF_SYMBOL* s = static_cast<VXCOFF_SYMBOL*>(vx_symbols->new_symbol());
    s->set_name("___cinit__");
    s->set_storage_class(C_EXT);
    s->set_kind(OFSK_ABSOLUTE);
    s->set_value(0xFFFFFFFFul);
  }

  // The generation: build attributes and header flags in version 3; the header flags alone before
  // (the build-attribute section's name needs version 3).
  if (version == 3)
    out->set_isa_version(isa, false);
  else
    static_cast<KORRIN_MACHINE_DB*>(out->machine_db())->set_vxcoff_fh_isa(isa);

  check(out, "conversion");
  if (out->save_obj(files[1]) != 0) check(out, files[1]);
  check(out, files[1]);
  delete out;
  delete in;
  return 0;
}

// Converts a Korrin ELF executable into a VX-COFF executable through the object-file library (the
// tests run the shared test programs from such files), and a relocatable ELF object of Korrin or ARM
// into a relocatable VX-COFF object of the same machine (the edit fuzzer's inputs with relocations,
// line numbers and groups).
//
//   elf2vxcoff [-v 1|2|3] [-no-cinit] [-coff-names] input output
//
// Every allocated section is carried with its addresses, contents and kind; the contents of
// writable data sections travel as .cinit records (the sections themselves become uninitialised)
// unless -no-cinit is given; symbols keep their names, values, sections and binding; the entry
// point, byte order and ISA version follow. Format versions 1 and 2 keep at most 8 characters of a
// section name and hold no debug sections; version 3 (the default) carries the debug sections too.
//
// An object's sections are placed one after the other from address 0, each at its alignment, and
// keep their contents (no .cinit records). Its symbols take the addresses of their sections; each
// function becomes a function symbol with the ".bf" and ".ef" symbols of its scope and a line
// number for every 8 bytes of its code (line 1 at its start, the next line every 8 bytes: the
// object's debug information, if any, is not read for them). Its relocations keep their places
// (the address of the section plus the offset), their symbols (a section's symbol for one against a
// section) and their kind: each takes the VX-COFF type of the same relocation template, and one
// whose template has no VX-COFF type is left out. Its COMDAT groups become group sections
// (version 3; versions 1 and 2 hold no groups) with their members and signature symbols.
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
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/korrin_mach.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/of_reloc.h"
#include "objfile/OBJEDIT04/of_section.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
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


// The contents of an ELF section: none for one without file bytes (SHT_NOBITS), or whose bytes
// cannot be read whole.
std::string contents_of(ELF_SECTION* es) {
  const unsigned long octets = es->size_in_octets();
  if (es->section_header().sh_type != SHT_PROGBITS_ || !octets) return "";
  DATA_MAP& raw = es->raw_data_map();
  raw.load();
  if (!raw.mempool() || raw.size() < octets) return "";
  return std::string(reinterpret_cast<const char*>(raw.mempool()), octets);
}

// ---------------------------------------------------------------- relocatable objects

const uint32_t SHT_GROUP_ = 17;
const unsigned long kBytesPerLine = 8;

struct OBJECT_CONVERSION {
  OBJECT_FILE* in;
  OBJECT_FILE* out;
  int version;
  bool coff_names;
  std::vector<OF_SECTION*> carried;         // by the ELF section's index
  std::vector<VXCOFF_SYMBOL*> symbols;      // by the ELF symbol's index

  // The VX-COFF symbol a relocation or a group names for an ELF symbol: its own, or the symbol of
  // its section for a section symbol.
  OF_SYMBOL* symbol_for(OF_SYMBOL* es) {
    if (!es) return nullptr;
    if (es->type() == OFST_SECTION) {
      OF_SECTION* home = es->section();
      OF_SECTION* s = home && home->id() < carried.size() ? carried[home->id()] : nullptr;
      if (!s) return nullptr;
      // The section's symbol stands at the section's start.
      OF_SYMBOL* y = s->symbol();
      y->set_value(s->run_addr());
      return y;
    }
    return es->id() < symbols.size() ? symbols[es->id()] : nullptr;
  }

  void sections() {
    OF_SECTION_TABLE* elf_sections = in->section_table();
    carried.assign(elf_sections->scnnum(), nullptr);
    unsigned long next = 0;
    for (unsigned i = 0; i < elf_sections->scnnum(); ++i) {
      ELF_SECTION* es = static_cast<ELF_SECTION*>(elf_sections->section(i));
      if (!es) continue;
      const Elf32_Shdr& h = es->section_header();
      const std::string name = es->name();
      if ((h.sh_type != SHT_PROGBITS_ && h.sh_type != SHT_NOBITS_) || name.empty()) continue;
      const bool alloc = es->allocated();
      if (!alloc && version < 3) continue;  // debug names need version 3
      OF_SECTION* s = out->section_table()->new_section(name.c_str());
      if (!s) die("too many sections");
      carried[i] = s;
      const unsigned long octets = es->size_in_octets();
      const std::string bytes = contents_of(es);
      if (!alloc) {
        s->set_allocated(false);
        s->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
        continue;
      }
      unsigned long align = es->align();
      if (align && !(align & (align - 1)) && align <= s->max_align()) {
        s->set_align(align);
        next = (next + align - 1) & ~(align - 1);
      }
      s->set_run_addr(next);
      s->set_load_addr(next);
      next += octets;
      if (h.sh_type == SHT_NOBITS_) {
        s->set_bss();
        s->set_size(octets);
        continue;
      }
      if (es->exec())
        s->set_exec();
      else
        s->set_data();
      s->write_to_raw_data(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    }
  }

  // A function: its symbol (a function returning int, with its size), the ".bf" and ".ef" of its
  // scope, and its line numbers.
  void function(VXCOFF_SYMBOL* f, OF_SECTION* s, unsigned long size) {
    OF_SYMBOL_TABLE* t = out->symbol_table();
    f->set_derived_type(1, DT_FCN);
    f->set_basic_type(4);
    f->set_auxnum(1);
    f->set_size(size);
    auto scope = [&](const char* name, unsigned long value, unsigned line) {
      VXCOFF_SYMBOL* y = static_cast<VXCOFF_SYMBOL*>(t->new_symbol());
      y->set_name(name);
      y->set_storage_class(C_FCN);
      y->set_section(s);
      y->set_value(value);
      y->set_auxnum(1);
      if (VXCoff_auxent* a = y->aux(0)) a->block.x_lnno = static_cast<uint16_t>(line);
    };
    const unsigned lines = static_cast<unsigned>((size + kBytesPerLine - 1) / kBytesPerLine);
    scope(".bf", f->value(), 1);
    scope(".ef", f->value() + (size ? size - 1 : 0), lines ? lines : 1);
    VXCOFF_LNNO_TABLE* lt = static_cast<VXCOFF_SECTION*>(s)->lnno_table();
    lt->new_lnno(f)->set_symndx(f->id());
    for (unsigned k = 0; k < lines; ++k) {
      VXCOFF_LNNO* l = lt->new_lnno(f);
      l->record().l_addr = static_cast<uint32_t>(f->value() + k * kBytesPerLine);
      l->record().l_lnno = static_cast<uint16_t>(k + 1);
    }
  }

  void symbols_of_object() {
    OF_SYMBOL_TABLE* elf_symbols = in->symbol_table();
    OF_SYMBOL_TABLE* vx_symbols = out->symbol_table();
    symbols.assign(elf_symbols ? elf_symbols->symnum() : 0, nullptr);
    for (unsigned i = 1; elf_symbols && i < elf_symbols->symnum(); i = elf_symbols->next_symbol_id(i)) {
      OF_SYMBOL* es = elf_symbols->symbol(i);
      if (!es || !es->name()[0] || es->type() == OFST_SECTION || es->type() == OFST_FILE) continue;
      VXCOFF_SYMBOL* s = static_cast<VXCOFF_SYMBOL*>(vx_symbols->new_symbol());
      symbols[i] = s;
      s->set_name(coff_names ? coff_name(es->name()).c_str() : es->name());
      s->set_storage_class(es->binding() == OFSB_LOCAL ? C_STAT : C_EXT);
      OF_SECTION* home = es->section();
      OF_SECTION* to = home && home->id() < carried.size() ? carried[home->id()] : nullptr;
      if (!to) {
        s->set_value(es->value());
        s->set_kind(es->kind() == OFSK_UNDEFINED || es->kind() == OFSK_COMMON ? OFSK_UNDEFINED : OFSK_ABSOLUTE);
        continue;
      }
      s->set_section(to);
      s->set_value(to->run_addr() + es->value());
      if (es->type() == OFST_FUNCTION && to->exec()) function(s, to, es->size());
    }
  }

  void relocations() {
    OF_SECTION_TABLE* elf_sections = in->section_table();
    for (unsigned i = 0; i < elf_sections->scnnum(); ++i) {
      ELF_SECTION* es = static_cast<ELF_SECTION*>(elf_sections->section(i));
      ELF_RELOC_TABLE* rt = es && es->rel_or_rela_type() ? es->reloc_table_api() : nullptr;
      OF_SECTION* target = rt ? rt->section_relocated() : nullptr;
      OF_SECTION* to = target && target->id() < carried.size() ? carried[target->id()] : nullptr;
      if (!to) continue;
      for (unsigned j = 0; j < rt->relnum(); ++j) {
        OF_RELOC* er = rt->reloc(j);
        const unsigned long templ = er ? ofrt_template_id(er->type()) : 0;
        OF_RELOC_TYPE* type = templ ? out->reloc_type(templ) : nullptr;
        if (!type || type == &OFR_INVALID || !type->templ) continue;
        OF_SYMBOL* y = symbol_for(er->symbol());
        if (type->is_symrel() && !y) continue;
        OF_RELOC* r = to->new_reloc(false);
        r->set_type(type);
        r->set_offset(to->run_addr() + er->scnrel_offset());
        if (type->is_symrel()) r->set_symbol(y);
      }
    }
  }

  void groups() {
    if (version != 3) return;
    OF_SECTION_TABLE* elf_sections = in->section_table();
    for (unsigned i = 0; i < elf_sections->scnnum(); ++i) {
      ELF_SECTION* es = static_cast<ELF_SECTION*>(elf_sections->section(i));
      OF_GROUP_TABLE* eg = es && es->section_header().sh_type == SHT_GROUP_ ? es->group_api() : nullptr;
      OF_SYMBOL* signature = eg ? symbol_for(eg->symbol()) : nullptr;
      if (!signature) continue;
      std::vector<OF_SECTION*> members;
      for (unsigned m = 0; m < eg->memnum(); ++m)
        if (OF_SECTION* em = eg->member(m))
          if (em->id() < carried.size() && carried[em->id()]) members.push_back(carried[em->id()]);
      if (members.empty()) continue;
      OF_GROUP_TABLE* g = out->section_table()->new_group(es->name());
      if (!g) die("the group section cannot be made");
      for (OF_SECTION* m : members) g->add_member(m);
      g->set_symbol(signature);
      if (eg->comdat_flag()) g->set_comdat_flag();
    }
  }
};

// A relocatable object of the input's machine, of the input's byte order.
OBJECT_FILE* convert_object(OBJECT_FILE* in, int version, bool coff_names) {
  const int machine = in->machine();
  if (machine != OFM_KORRIN && machine != OFM_ARM) die("not a Korrin or ARM object");
  OBJECT_FILE* out = OBJECT_FILE::new_OBJECT_FILE(OFF_VXCOFF, version, machine);
  out->VXCOFF_api()->set_machine_endian(in->machine_endian() == 2 ? 2 : 1);
  out->set_file_type(1);
  OBJECT_CONVERSION c{in, out, version, coff_names, {}, {}};
  c.sections();
  c.symbols_of_object();
  c.relocations();
  c.groups();
  return out;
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
    die("usage: elf2vxcoff [-v 1|2|3] [-no-cinit] [-coff-names] input output");

  OBJECT_FILE* in = OBJECT_FILE::new_OBJECT_FILE(files[0]);
  if (!in || in->format() != OFF_ELF) die(std::string("not an ELF file: ") + files[0]);
  check(in, files[0]);
  if (in->file_type() == 1) {
    OBJECT_FILE* out = convert_object(in, version, coff_names);
    check(in, files[0]);
    check(out, "conversion");
    if (out->save_obj(files[1]) != 0) check(out, files[1]);
    check(out, files[1]);
    delete out;
    delete in;
    return 0;
  }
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
    const std::string bytes = contents_of(es);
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

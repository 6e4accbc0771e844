// The whole-model judge: what a model holds, as lines (model_view.h).
#include "tests/editfuzz/model_view.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/dyn_db.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_reloc.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_symbol.h"
#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_build_attr.h"
#include "objfile/OBJEDIT04/of_group.h"
#include "objfile/OBJEDIT04/ver_tables.h"
#include "objfile/tests/of_test_util.h"
#include "objfile/vxcoff/vxcoff_file.h"
#include "objfile/vxcoff/vxcoff_lnno.h"
#include "objfile/vxcoff/vxcoff_reloc.h"
#include "objfile/vxcoff/vxcoff_section.h"
#include "objfile/vxcoff/vxcoff_symbol.h"

using namespace OFE;

namespace editfuzz {

std::string section_bytes(OFE::OF_SECTION* s) {
  if (!s->initialized()) return "";
  DATA_MAP& d = s->raw_data_map();
  std::string got(d.size(), '\0');
  d.seek(0);
  if (d.size()) d.read(&got[0], d.size());
  return got;
}

std::string digest(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
  return text;
}

namespace {

std::string hex(unsigned long v) {
  char text[24];
  std::snprintf(text, sizeof text, "%lx", v);
  return text;
}


// ---------------------------------------------------------------- ELF

// The thread-local storage segment's type.
const uint32_t kTlsSegment = 7;

// Sections whose bytes and size a save writes from their entries (the entries are lines of their
// own, or, for the string tables, the names that use them).
bool derived_table(ELF_SECTION* s) {
  switch (s->type()) {
    case SHT_SYMTAB:
    case SHT_DYNSYM:
    case SHT_STRTAB:
    case SHT_REL:
    case SHT_RELA:
    case SHT_HASH:
    case SHT_GNU_HASH:
    case SHT_DYNAMIC:
    case SHT_GNU_versym:
    case SHT_GNU_verdef:
    case SHT_GNU_verneed:
    case SHT_GROUP:
    case SHT_SYMTAB_SHNDX:
    case SHT_VX_ATTRIBUTES:
    case SHT_VX_SEG_ATTR:
    case SHT_VX_SH_FLAGS:
    case SHT_VX_SYMALIAS:
      return true;
    default:
      return s->build_attr_type() || s->vx_sh_flags_type() || s->symalias_type();
  }
}

class ELF_VIEW {
 public:
  ELF_VIEW(ELF_FILE* e, const VIEW_OPTIONS& o) : e_(e), t_(e->elf_section_table()), o_(o) {}

  std::vector<std::string> lines() {
    // The save reads the dynamic linking information first; in a program read without section
    // headers it makes the sections of the dynamic linking tables. A file as written is seen as its
    // section headers describe it (the information, read, may take its sections from elsewhere).
    if (o_.dynamic && dynamic_linked() && !o_.as_written) e_->dynamic_db();
    // The versions deleted: their symbols lose them.
    if (dynamic_linked() && e_->has_dynamic_db()) {
      ELF_DYNAMIC_DB* db = e_->dynamic_db();
      if (db->verdef_table_exists())
        if (ELF_VERDEF_TABLE* v = db->verdef_table()) v->deleted_versions(deleted_versions_);
      if (db->verneed_table_exists())
        if (ELF_VERNEED_TABLE* v = db->verneed_table()) v->deleted_versions(deleted_versions_);
    }
    header();
    sections();
    symbols();
    relocations();
    segments();
    groups();
    dynamic();
    attributes(e_, out_);
    std::sort(out_.begin(), out_.end());
    return out_;
  }

  static void attributes(OBJECT_FILE* f, std::vector<std::string>& out);

 private:
  ELF_SECTION* live(unsigned i) {
    ELF_SECTION* s = i < t_->scnnum() ? t_->elf_section(i) : nullptr;
    if (s && o_.without_dynamic_tables && (s->dynamic_type() || dynamic_table(s) || holds_exports(s))) return nullptr;
    return s && !gone(s) ? s : nullptr;
  }
  // A section of code or data that a dynamic symbol names: the save of a model read without
  // section headers makes one where its exports lie, beside the dynamic linking tables.
  bool holds_exports(ELF_SECTION* s) {
    if (!s->allocated() || !(s->progbits_type() || s->nobits_type())) return false;
    for (unsigned i = 1; i < t_->scnnum(); ++i) {
      ELF_SECTION* d = t_->elf_section(i);
      ELF_SYMBOL_TABLE* y = d && d->dynsym_type() ? d->symbol_table_api() : nullptr;
      for (unsigned j = 1; y && j < y->symnum(); ++j)
        if (ELF_SYMBOL* sym = y->elf_symbol(j))
          if (sym->refs_section() && sym->section_id() == s->id()) return true;
    }
    return false;
  }
  // A section the save does not write: deleted, or a group left without members (which goes with
  // the symbols defined in it).
  bool gone(OF_SECTION* s) {
    if (t_->is_deleted(s)) return true;
    ELF_SECTION* e = static_cast<ELF_SECTION*>(s);
    if (!e->group_type()) return false;
    OF_GROUP_TABLE* g = e->group_api();
    return g && !g->has_live_members();
  }
  std::string name_of(unsigned i) {
    if (i == 0) return "0";
    ELF_SECTION* s = live(i);
    return s ? oftest::locked_name(s->name()) : "#deleted";
  }
  // The section that starts at an address, by name ("" for none).
  // The sections that start at an address, whichever their order in the table (a section moved
  // onto another's address shares it); a dynamic linking table the save places anew is not where
  // the model has it, and names no address.
  std::string section_at(unsigned long addr) {
    if (addr == 0) return "0";
    std::vector<std::string> names;
    for (unsigned i = 1; i < t_->scnnum(); ++i)
      if (ELF_SECTION* s = live(i))
        if (s->allocated() && s->run_addr() == addr && s->size() && !placed(s)) names.push_back(s->name());
    if (names.empty()) return "(no section)";
    std::sort(names.begin(), names.end());
    std::string text = names.front();
    for (size_t k = 1; k < names.size(); ++k) text += "|" + names[k];
    return text;
  }

  bool dynamic_linked() {
    return (e_->file_type() == 2 || e_->file_type() == 3) && e_->segment_table()->segment_type(PT_DYNAMIC, 0);
  }

  void header() {
    Elf32_Ehdr& h = e_->file_header();
    char text[160];
    std::snprintf(text, sizeof text, "header type=%u machine=%u entry=%lx flags=%lx osabi=%u abiversion=%u",
                  h.e_type, h.e_machine, static_cast<unsigned long>(h.e_entry), static_cast<unsigned long>(h.e_flags),
                  e_->ei_osabi(), e_->ei_abiversion());
    out_.push_back(text);
  }

  void sections() {
    const unsigned long names = t_->shstrndx();
    for (unsigned i = 1; i < t_->scnnum(); ++i) {
      ELF_SECTION* s = live(i);
      // The table of section names is the save's (made for a model read without section headers).
      if (!s || i == names || dropped_by_save(s)) continue;
      const Elf32_Shdr& h = s->section_header();
      std::string line = "section " + oftest::locked_name(s->name()) + " type=" + hex(h.sh_type) +
                         " flags=" + hex(h.sh_flags) + (placed(s) ? std::string(" (placed by the save)") : " addr=" + hex(h.sh_addr)) +
                         " align=" + hex(h.sh_addralign) +
                         // A group's link is its signature's table, which the group line gives.
                         (s->group_type() ? std::string() : " link=" + (s->link_is_section_index() ? name_of(h.sh_link) : hex(h.sh_link)));
      if (s->info_is_section_index())
        line += " info=" + name_of(h.sh_info);
      else if (!s->symtab_or_dynsym_type() && !s->verdef_type() && !s->verneed_type() && !s->group_type())
        line += " info=" + hex(h.sh_info);
      if (s->allocated() && !placed(s)) line += " load=" + hex(s->load_addr());
      if (s->vx_flags()) line += " vx=" + hex(s->vx_flags());
      if (!derived_table(s)) {
        line += " entsize=" + hex(h.sh_entsize) + " size=" + hex(s->size());
        if (s->initialized()) line += " bytes=" + digest(section_bytes(s));
      }
      out_.push_back(line);
      // Where the model holds the section to lie in the file, and the index a caller finds it at.
      // The header's size and the raw indices of its links are the lock's, which makes them from the
      // model as it stands (the data's size, deleted symbols and sections gone); the line above
      // gives what they stand for.
      if (o_.objects)
        out_.push_back("objects of section " + oftest::locked_name(s->name()) + ": index=" + std::to_string(i) +
                       " offset=" + hex(h.sh_offset));
    }
    // A hash table deleted is made anew by the save, of the dynamic symbols, where the save places it
    // (the model expects it; a file read back shows what it holds).
    for (uint32_t type : o_.remade_hash_tables) {
      if (o_.as_written || !dynamic_linked() || of_type(type)) continue;
      ELF_SECTION* dynsym = of_type(SHT_DYNSYM);
      if (!dynsym) continue;
      out_.push_back(std::string("section ") + (type == SHT_HASH ? ".hash" : ".gnu.hash") + " type=" + hex(type) +
                     " flags=" + hex(SHF_ALLOC) + " (placed by the save) align=" + hex(4) +
                     " link=" + oftest::locked_name(dynsym->name()) + " info=" + hex(0));
    }
  }

  bool remade(uint32_t type) const {
    return std::find(o_.remade_hash_tables.begin(), o_.remade_hash_tables.end(), type) != o_.remade_hash_tables.end();
  }

  // The live section of a type the save keeps, or null.
  ELF_SECTION* of_type(uint32_t type) {
    for (unsigned i = 1; i < t_->scnnum(); ++i)
      if (ELF_SECTION* s = live(i))
        if (s->type() == type && !dropped_by_save(s)) return s;
    return nullptr;
  }

  // The section a symbol is defined in, as the save leaves it: "" when the save drops the symbol.
  std::string symbol_section(ELF_SYMBOL* y, bool dynamic) {
    const unsigned shndx = y->sym().st_shndx;
    if (shndx == SHN_ABS) return "*ABS*";
    if (shndx == SHN_COMMON) return "*COM*";
    if (!y->refs_section()) return "*UND*";
    OF_SECTION* s = y->section();
    if (s && !gone(s) && !dropped_by_save(static_cast<ELF_SECTION*>(s))) return oftest::locked_name(s->name());
    // Its section was deleted (or goes with the save, a dynamic table emptied), or the model has
    // none of that index (a program read without section headers).
    if (!dynamic && ELF32_ST_BIND(y->sym().st_info) == STB_LOCAL) return "";
    return "*UND*";
  }

  void symbols() {
    for (unsigned i = 1; i < t_->scnnum(); ++i) {
      ELF_SECTION* s = live(i);
      if (!s || !s->symtab_or_dynsym_type()) continue;
      ELF_SYMBOL_TABLE* t = s->symbol_table_api();
      const bool dynamic = s->dynsym_type();
      const std::string table = dynamic ? "dynsym " : "symtab ";
      for (unsigned j = 1; t && j < t->symnum(); ++j) {
        if (t->is_deleted(j)) continue;
        ELF_SYMBOL* y = t->elf_symbol(j);
        if (!y) continue;
        const std::string where = symbol_section(y, dynamic);
        if (where.empty()) continue;
        const Elf32_Sym& r = y->sym();
        const unsigned type = ELF32_ST_TYPE(r.st_info);
        const std::string name = type == STT_SECTION ? "(section " + where + ")" : y->name();
        std::string line = "symbol " + table + name + " value=" + hex(r.st_value) + " size=" + hex(r.st_size) +
                           " type=" + hex(type) + " bind=" + hex(ELF32_ST_BIND(r.st_info)) +
                           " vis=" + hex(r.st_other & 3) + " in=" + where;
        if (dynamic) {
          line += " ver=";
          if (!deleted_versions_.count(y->veridx() & 0x7fffu)) {
            line += y->verdef_name();
            line += y->vndep_name();
          }
        }
        out_.push_back(line);
      }
    }
  }

  void relocations() {
    for (unsigned i = 1; i < t_->scnnum(); ++i) {
      ELF_SECTION* s = live(i);
      if (!s || !s->rel_or_rela_type()) continue;
      ELF_RELOC_TABLE* t = s->reloc_table_api();
      OF_SECTION* target = t ? t->section_relocated() : nullptr;
      if (target && t_->is_deleted(target)) continue;
      const std::string head = "reloc " + oftest::locked_name(s->name()) + " of " +
                               (target ? oftest::locked_name(target->name()) : std::string("(none)"));
      for (unsigned j = 0; t && j < t->relnum(); ++j) {
        ELF_RELOC* r = t->elf_reloc(j);
        if (!reloc_kept(t, r)) continue;
        std::string sym;
        if (OF_SYMBOL* y = r->symbol()) {
          ELF_SYMBOL* ey = static_cast<ELF_SYMBOL*>(y);
          sym = ey && ELF32_ST_TYPE(ey->sym().st_info) == STT_SECTION && y->section()
                    ? "(section " + oftest::locked_name(y->section()->name()) + ")"
                    : y->name();
        }
        out_.push_back(head + " at=" + hex(r->offset()) + " type=" + hex(ELF32_R_TYPE(r->r_info())) + " sym=" + sym +
                       " addend=" + std::to_string(r->addend()));
      }
    }
  }

  // A dynamic relocation table left without entries leaves the file with its dynamic entries; so
  // does a version table left without versions, and the version symbol table with the last of them
  // (unless the file came without version tables).
  bool dropped_by_save(ELF_SECTION* s) { return emptied_dynamic_relocs(s) || emptied_versions(s); }

  bool emptied_dynamic_relocs(ELF_SECTION* s) {
    if (!s->rel_or_rela_type() || !s->allocated() || !dynamic_linked()) return false;
    return size_of(s) == 0;
  }

  bool emptied_versions(ELF_SECTION* s) {
    if (!dynamic_linked() || !e_->has_dynamic_db()) return false;
    ELF_DYNAMIC_DB* db = e_->dynamic_db();
    const unsigned long id = s->id();
    const bool defs = id == db->slot_index(ELF_DYNAMIC_DB::SLOT_VERDEF), needs = id == db->slot_index(ELF_DYNAMIC_DB::SLOT_VERNEED);
    const bool symbols = id == db->slot_index(ELF_DYNAMIC_DB::SLOT_VERSYM);
    if (!defs && !needs && !symbols) return false;
    bool defs_left = false, needs_left = false;
    if (db->verdef_table_exists())
      if (ELF_VERDEF_TABLE* v = db->verdef_table())
        for (unsigned long i = 0; i < v->verdefnum(); ++i)
          defs_left |= !deleted_versions_.count(v->verdef(i)->ndx() & 0x7fffu);
    if (db->verneed_table_exists())
      if (ELF_VERNEED_TABLE* v = db->verneed_table())
        for (unsigned long i = 0; i < v->verneednum(); ++i)
          for (unsigned long k = 0; k < v->verneed(i)->vndepnum(); ++k)
            needs_left |= !deleted_versions_.count(v->verneed(i)->vndep(k)->other() & 0x7fffu);
    if (defs) return !defs_left;
    if (needs) return !needs_left;
    const bool had = db->verdef_table_exists() || db->verneed_table_exists();
    return !defs_left && !needs_left && (had || s->made_since_read());
  }

  // Whether the save writes a relocation of the table: not one deleted, nor one whose symbol goes
  // (deleted, or a local one of the static table with its section), nor one whose field does not
  // lie inside the section it relocates (a warning).
  bool reloc_kept(ELF_RELOC_TABLE* t, ELF_RELOC* r) {
    if (!r || r->is_deleted()) return false;
    ELF_SYMBOL_TABLE* symbols = t->symbol_table();
    const unsigned long index = r->sym_id();
    if (symbols && index && r->carries_symbol_index()) {
      if (index >= symbols->symnum() || symbols->is_deleted(static_cast<unsigned>(index))) return false;
      ELF_SYMBOL* y = symbols->elf_symbol(static_cast<unsigned>(index));
      if (y && symbols->symtab_type() && symbol_section(y, false).empty()) return false;
    }
    // (In a linked file the offset is an address.)
    OF_SECTION* target = e_->file_type() == 1 ? t->section_relocated() : nullptr;
    if (target) {
      const unsigned bits = r->type() && r->type()->container_size() ? r->type()->container_size() : 32;
      if (r->offset() + bits / 8 > target->size()) return false;
    }
    return true;
  }

  // The memory a section takes as the save writes it: a relocation table takes its entries'.
  unsigned long size_of(ELF_SECTION* s) {
    if (o_.as_written || !s->rel_or_rela_type()) return s->size();
    ELF_RELOC_TABLE* t = s->reloc_table_api();
    unsigned long live = 0;
    for (unsigned j = 0; t && j < t->relnum(); ++j)
      if (reloc_kept(t, t->elf_reloc(j))) ++live;
    return live * (s->rela_type() ? 12 : 8);
  }

  // The sections a segment holds, its nested segments' included.
  void segment_sections(ELF_SEGMENT_TABLE* segs, ELF_SEGMENT* g, std::vector<ELF_SECTION*>& out, bool* header,
                        unsigned depth) {
    for (unsigned k = 0; k < g->seg_object_num() && depth < 8; ++k) {
      const ELF_SEGMENT::SEG_OBJECT* o = g->seg_object(k);
      if (o->kind == ELF_SEGMENT::SEG_OBJECT::HEADER) *header = true;
      if (o->reference < 0) continue;
      if (o->kind == ELF_SEGMENT::SEG_OBJECT::SECTION) {
        if (ELF_SECTION* s = live(static_cast<unsigned>(o->reference))) out.push_back(s);
      } else if (o->kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT && static_cast<unsigned long>(o->reference) < segs->segnum()) {
        // A nested segment deleted leaves what it held to the one that held it.
        if (ELF_SEGMENT* inner = segs->segment(static_cast<unsigned>(o->reference)))
          if (inner != g) segment_sections(segs, inner, out, header, depth + 1);
      }
    }
  }

  // The objects a segment holds, as the model holds them. A segment deleted (the lock drops it)
  // hands the sections it holds on to the loadable segment that holds it: they are listed as that
  // segment's own.
  std::vector<std::string> segment_objects(ELF_SEGMENT_TABLE* segs, ELF_SEGMENT* g) {
    std::vector<std::string> out;
    std::vector<long> sections;
    auto section = [&](long index) {
      ELF_SECTION* s = index >= 0 ? live(static_cast<unsigned>(index)) : nullptr;
      // An emptied dynamic relocation or version table goes with the save (the section lines leave
      // it out).
      if (!s || dropped_by_save(s) || std::find(sections.begin(), sections.end(), index) != sections.end()) return;
      sections.push_back(index);
      out.push_back(oftest::locked_name(s->name()) + "@" + hex(s->run_addr()));
    };
    for (unsigned k = 0; k < g->seg_object_num(); ++k) {
      const ELF_SEGMENT::SEG_OBJECT* o = g->seg_object(k);
      if (o->kind == ELF_SEGMENT::SEG_OBJECT::HEADER) {
        out.push_back("(file header)");
      } else if (o->kind == ELF_SEGMENT::SEG_OBJECT::SECTION) {
        section(o->reference);
      } else if (o->kind == ELF_SEGMENT::SEG_OBJECT::SEGMENT) {
        const bool gone = o->reference >= 0 && static_cast<unsigned long>(o->reference) < segs->segnum() &&
                          segs->is_deleted(static_cast<unsigned>(o->reference));
        if (!gone) {
          out.push_back("(segment type=" + segment_type(o->reference) + ")");
        } else if (g->load_type()) {
          ELF_SEGMENT* inner = segs->segment(static_cast<unsigned>(o->reference));
          for (unsigned j = 0; inner && inner != g && j < inner->seg_object_num(); ++j)
            if (inner->seg_object(j)->kind == ELF_SEGMENT::SEG_OBJECT::SECTION) section(inner->seg_object(j)->reference);
        }
      }
    }
    return out;
  }

  std::string segment_type(long index) {
    ELF_SEGMENT_TABLE* segs = e_->segment_table();
    ELF_SEGMENT* g = index >= 0 && static_cast<unsigned long>(index) < segs->segnum() ? segs->segment(static_cast<unsigned>(index)) : nullptr;
    return g ? hex(g->type()) : "?";
  }

  // A segment by what it describes: the sections in the memory its sections span (a segment made
  // over two sections describes all between them, as a loader reads it), those the save may place
  // anew left out.
  void segments() {
    ELF_SEGMENT_TABLE* segs = e_->segment_table();
    for (unsigned i = 0; i < segs->segnum(); ++i) {
      if (segs->is_deleted(i)) continue;
      ELF_SEGMENT* g = segs->segment(i);
      if (!g) continue;
      uint64_t lo = ~0ull, hi = 0;
      if (o_.as_written) {
        // What the file says: the memory of its program header.
        lo = g->run_addr();
        hi = lo + g->mem_size();
      } else {
        // What the model says: the memory of the program header read, while its sections keep the
        // memory they were read with; else the memory its sections span.
        std::vector<ELF_SECTION*> held;
        bool header = false;
        segment_sections(segs, g, held, &header, 0);
        bool kept = g->from_file();
        for (ELF_SECTION* s : held)
          if (!s->keeps_loaded_extent() || placed(s)) kept = false;
        if (kept) {
          lo = g->run_addr();
          hi = lo + g->mem_size();
        } else {
          for (ELF_SECTION* s : held)
            if (s->allocated() && size_of(s) != 0 && !placed(s)) {
              lo = std::min<uint64_t>(lo, s->run_addr());
              hi = std::max<uint64_t>(hi, uint64_t(s->run_addr()) + size_of(s));
            }
        }
      }
      // Thread-local sections are the thread-local segment's (their memory is each thread's).
      const bool tls = g->type() == kTlsSegment;
      std::vector<std::string> members;
      for (unsigned k = 1; k < t_->scnnum() && (lo < hi || tls); ++k)
        if (ELF_SECTION* s = live(k)) {
          const unsigned long size = size_of(s);
          if (!s->allocated() || size == 0 || placed(s) || dropped_by_save(s) || ((s->flags() & SHF_TLS) != 0) != tls)
            continue;
          if (!tls && (s->run_addr() < lo || s->run_addr() + size > hi)) continue;
          // As written, a section with file bytes is in a segment when its bytes are too (what
          // readelf says): a copy elsewhere in the file is not what the segment loads.
          // In the model, a section that no segment holds (a copy of a table of a program read
          // without section headers) is in none.
          if (!o_.as_written && !tls && s->initialized() && !s->in_segment()) continue;
          if (o_.as_written && !tls && s->initialized() &&
              (s->file_offset() < g->file_offset() || s->file_offset() + size > uint64_t(g->file_offset()) + g->file_size()))
            continue;
          members.push_back(oftest::locked_name(s->name()));
        }
      std::sort(members.begin(), members.end());
      std::string line = "segment type=" + hex(g->type()) + " flags=" + hex(g->flags()) + " align=" + hex(g->align());
      for (const std::string& m : members) line += " " + m;
      out_.push_back(line);
      if (!o_.objects) continue;
      // What the model holds the segment to be made of, as it holds it. Segments go by their type,
      // not their index, which the lock makes anew (deleted segments gone, loadable ones in order).
      const Elf32_Phdr& p = g->program_header();
      std::string objects = "objects of segment type=" + hex(g->type()) + ": offset=" + hex(p.p_offset) + " vaddr=" +
                            hex(p.p_vaddr) + " paddr=" + hex(p.p_paddr) + " filesz=" + hex(p.p_filesz) +
                            " memsz=" + hex(p.p_memsz) + " holds";
      std::vector<std::string> held = segment_objects(segs, g);
      // A loadable segment places what it holds by address: the order it holds them in is none.
      if (g->load_type()) std::sort(held.begin(), held.end());
      for (const std::string& h : held) objects += " " + h;
      out_.push_back(objects);
    }
  }

  void groups() {
    for (unsigned i = 1; i < t_->scnnum(); ++i) {
      ELF_SECTION* s = live(i);
      OF_GROUP_TABLE* g = s && s->group_type() ? s->group_api() : nullptr;
      if (!g) continue;
      // Its members: those that did not leave it.
      std::vector<std::string> members;
      for (unsigned m = 0; m < g->memnum(); ++m)
        if (OF_SECTION* x = g->member(m))
          if (!t_->is_deleted(x) && x->group() == g) members.push_back(oftest::locked_name(x->name()));
      std::sort(members.begin(), members.end());
      // A signature the user deleted is none: the lock lets the group go without it.
      OF_SYMBOL* signature = g->symbol();
      if (signature && signature->symbol_table() && signature->symbol_table()->is_deleted(signature->id())) signature = nullptr;
      std::string line = "group " + std::string(s->name()) + " signature=" + (signature ? signature->name() : "") +
                         (g->comdat_flag() ? " comdat" : "");
      for (const std::string& m : members) line += " " + m;
      out_.push_back(line);
    }
  }

  void dynamic() {
    if (!o_.dynamic || !dynamic_linked()) return;
    ELF_DYNAMIC_DB* db = e_->dynamic_db();
    if (!db) return;
    for (unsigned long i = 0; i < db->needed_libnum(); ++i)
      out_.push_back("dynamic needed " + std::to_string(i) + " " + db->needed_lib(i));
    for (unsigned long i = 0; i < db->rpathnum(); ++i) out_.push_back(std::string("dynamic rpath ") + db->rpath(i));
    for (unsigned long i = 0; i < db->runpathnum(); ++i) out_.push_back(std::string("dynamic runpath ") + db->runpath(i));
    out_.push_back(std::string("dynamic soname ") + db->soname() + " flags=" + hex(db->flags()));
    static const char* const slots[] = {"dynamic", "hash", "dynstr", "dynsym", "rel", "pltrel", "versym", "verdef", "verneed"};
    for (unsigned k = 0; k < ELF_DYNAMIC_DB::SLOT_COUNT; ++k) {
      ELF_SECTION* s = db->slot_index(k) ? db->elf_section(k) : nullptr;
      if (s && !t_->is_deleted(s) && !dropped_by_save(s))
        out_.push_back(std::string("dynamic slot ") + slots[k] + " " + s->name());
      else if (k == ELF_DYNAMIC_DB::SLOT_HASH && !o_.as_written && remade(SHT_HASH) && of_type(SHT_DYNSYM))
        out_.push_back(std::string("dynamic slot ") + slots[k] + " .hash");
    }
    const std::pair<const char*, uint32_t> addresses[] = {{"pltgot", db->pltgot()},       {"init", db->init()},
                                                          {"fini", db->fini()},           {"init_array", db->init_array()},
                                                          {"fini_array", db->fini_array()}, {"preinit_array", db->preinit_array()}};
    for (const auto& a : addresses)
      if (a.second) out_.push_back(std::string("dynamic ") + a.first + " " + section_at(a.second));
    if (db->verdef_table_exists())
      if (ELF_VERDEF_TABLE* v = db->verdef_table())
        for (unsigned long i = 0; i < v->verdefnum(); ++i)
          if (ELF_VERDEF* d = v->verdef(i)) {
            if (deleted_versions_.count(d->ndx() & 0x7fffu)) continue;
            std::string line = "version defined flags=" + hex(d->flags());
            for (unsigned long n = 0; n < d->namenum(); ++n) line += std::string(" ") + d->name(n);
            out_.push_back(line);
          }
    if (db->verneed_table_exists())
      if (ELF_VERNEED_TABLE* v = db->verneed_table())
        for (unsigned long i = 0; i < v->verneednum(); ++i)
          if (ELF_VERNEED* n = v->verneed(i))
            for (unsigned long k = 0; k < n->vndepnum(); ++k)
              if (ELF_VNDEP* d = n->vndep(k))
                if (!deleted_versions_.count(d->other() & 0x7fffu))
                  out_.push_back(std::string("version needed ") + n->file() + " " + d->name() + " flags=" + hex(d->flags()));
  }

  // A dynamic linking table, which a save places anew when it grew over its neighbours (when the
  // edits may have made it grow).
  bool placed(ELF_SECTION* s) { return o_.dynamic_tables_placed && dynamic_table(s); }

  static bool dynamic_table(ELF_SECTION* s) {
    if (!s->allocated()) return false;
    switch (s->type()) {
      case SHT_HASH:
      case SHT_GNU_HASH:
      case SHT_DYNSYM:
      case SHT_STRTAB:
      case SHT_REL:
      case SHT_RELA:
      case SHT_GNU_versym:
      case SHT_GNU_verdef:
      case SHT_GNU_verneed:
        return true;
      default:
        return false;
    }
  }

  ELF_FILE* e_;
  ELF_SECTION_TABLE* t_;
  const VIEW_OPTIONS& o_;
  std::map<unsigned, std::string> deleted_versions_;
  std::vector<std::string> out_;
};

void ELF_VIEW::attributes(OBJECT_FILE* f, std::vector<std::string>& out) {
  if (!f->build_attributes_exist()) return;
  OF_BUILD_ATTR_TABLE* t = f->build_attributes();
  for (unsigned v = 0; t && v < t->vscnnum(); ++v) {
    OFBA_VENDOR_SCN* vs = t->vscn(v);
    for (unsigned l = 0; vs && l < vs->attrlistnum(); ++l) {
      OFBA_ATTR_LIST* list = vs->attrlist(l);
      if (!list) continue;
      std::string scope = std::string("attribute ") + vs->vendor_name() + " scope=" + hex(list->scope());
      // The sections or symbols a list of section or symbol scope is about.
      if (list->scope() == OFBA_TAG_SECTION)
        for (unsigned k = 0; k < list->scnnum(); ++k)
          if (OF_SECTION* s = list->section(k)) scope += std::string(" ") + s->name();
      if (list->scope() == OFBA_TAG_SYMBOL)
        for (unsigned k = 0; k < list->symnum(); ++k)
          if (OF_SYMBOL* y = list->symbol(k)) scope += std::string(" ") + y->name();
      for (unsigned k = 0; k < list->attrnum(); ++k)
        if (OFBA_ATTR* at = list->attr(k))
          out.push_back(scope + " tag=" + hex(at->tag() ? at->tag()->id : 0) + " value=" + (at->value() ? at->value() : "(none)"));
    }
  }
}

// ---------------------------------------------------------------- VX-COFF

class VX_VIEW {
 public:
  VX_VIEW(VXCOFF_FILE* f, const VIEW_OPTIONS& o) : f_(f), t_(f->section_table()), o_(o) {}

  std::vector<std::string> lines() {
    char text[160];
    std::snprintf(text, sizeof text, "header version=%d machine=%d type=%d entry=%lx stamp=%lx", f_->format_version(),
                  f_->machine(), f_->file_type(), f_->has_entry_point() ? f_->entry_point() : 0ul,
                  f_->time_stamp() ? static_cast<unsigned long>(f_->time_stamp()) : 0ul);
    std::string header = text;
    // A model without a stamp is stamped by the save.
    stamped_ = f_->time_stamp() != 0;
    if (!stamped_) header = header.substr(0, header.find(" stamp="));
    out_.push_back(header);
    sections();
    symbols();
    ELF_VIEW::attributes(f_, out_);
    if (o_.objects) order();
    std::sort(out_.begin(), out_.end());
    return out_;
  }
  bool stamped() const { return stamped_; }

 private:
  VXCOFF_SECTION* live(unsigned i) {
    OF_SECTION* s = i < t_->scnnum() ? t_->section(i) : nullptr;
    return s && !gone(s) ? static_cast<VXCOFF_SECTION*>(s) : nullptr;
  }
  // A section the save does not write: deleted, or a group left without members (which goes with
  // the symbols defined in it).
  bool gone(OF_SECTION* s) {
    if (t_->is_deleted(s)) return true;
    OF_GROUP_TABLE* g = static_cast<VXCOFF_SECTION*>(s)->is_group_flag() ? s->group_api() : nullptr;
    return g && !g->has_live_members();
  }

  // Where the model holds each section and symbol (index and slot, deleted ones too): what a caller
  // names them by, which a refused save leaves as it was.
  void order() {
    for (unsigned i = 0; i < t_->scnnum(); ++i)
      if (OF_SECTION* s = t_->section(i))
        if (!t_->is_deleted(s)) out_.push_back("objects of section " + std::string(s->name()) + ": index=" + hex(i));
    OF_SYMBOL_TABLE* t = f_->symbol_table();
    for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i))
      if (OF_SYMBOL* y = t->symbol(i))
        out_.push_back("objects of symbol " + std::string(y->name()) + ": slot=" + hex(i) + (t->is_deleted(i) ? " deleted" : ""));
  }

  void sections() {
    OF_SYMBOL_TABLE* symbols = f_->symbol_table();
    for (unsigned i = 0; i < t_->scnnum(); ++i) {
      VXCOFF_SECTION* s = live(i);
      if (!s) continue;
      const std::string name = s->name();
      // The size and bytes of a group or of the build attributes are written from their tables
      // (judged below and with the attributes).
      const bool from_table = s->is_group_flag() || s->is_build_attr();
      std::string line = "section " + name + " flags=" + hex(s->section_header().flags()) + " addr=" +
                         hex(s->run_addr()) + " load=" + hex(s->load_addr()) +
                         (from_table ? std::string() : " size=" + hex(s->size())) +
                         " unit=" + hex(s->obj_unit_size()) + " page=" + hex(s->page());
      if (s->initialized() && !from_table) line += " bytes=" + digest(section_bytes(s));
      out_.push_back(line);
      if (OF_GROUP_TABLE* g = s->is_group_flag() ? s->group_api() : nullptr) {
        std::vector<std::string> members;
        for (unsigned m = 0; m < g->memnum(); ++m)
          if (OF_SECTION* x = g->member(m))
            if (!gone(x)) members.push_back(x->name());
        std::sort(members.begin(), members.end());
        std::string text = "group " + name + " signature=" + (g->symbol() ? g->symbol()->name() : "") +
                           (g->comdat_flag() ? " comdat" : "");
        for (const std::string& m : members) text += " " + m;
        out_.push_back(text);
      }
      for (unsigned k = 0; k < s->reloc_table_num(); ++k) {
        OF_RELOC_TABLE* rt = s->reloc_table(k);
        for (unsigned j = 0; rt && j < rt->relnum(); ++j) {
          OF_RELOC* r = rt->reloc(j);
          if (!r || r->is_deleted()) continue;
          // A relocation whose symbol goes (deleted, or settled with its deleted section) goes with it.
          if (r->carries_symbol_index() && r->sym_id() < symbols->symnum()) {
            if (symbols->is_deleted(static_cast<unsigned>(r->sym_id()))) continue;
            if (symbol_dropped(static_cast<VXCOFF_SYMBOL*>(symbols->symbol(static_cast<unsigned>(r->sym_id()))))) continue;
          }
          OF_SYMBOL* y = r->symbol();
          out_.push_back("reloc of " + name + " at=" + hex(r->offset()) + " type=" + hex(r->type() ? r->type()->number : 0) +
                         " sym=" + (y ? y->name() : ""));
        }
      }
      if (VXCOFF_LNNO_TABLE* lt = s->lnnonum() ? s->lnno_table() : nullptr) {
        for (unsigned long j = 0; j < lt->lnnonum(); ++j) {
          VXCOFF_LNNO* l = lt->lnno(j);
          if (!l) continue;
          // The line numbers of a function whose symbol was deleted go with it.
          if (l->func() < symbols->symnum() && symbols->is_deleted(static_cast<unsigned>(l->func()))) continue;
          OF_SYMBOL* y = l->func() < symbols->symnum() ? symbols->symbol(static_cast<unsigned>(l->func())) : nullptr;
          out_.push_back("line " + name + " " + (y ? y->name() : "?") + " line=" + std::to_string(l->lnno()) +
                         (l->is_function() ? std::string(" (function)") : " at=" + hex(static_cast<unsigned long>(l->paddr()))));
        }
      }
    }
  }

  // Whether the save drops a symbol: its section was deleted, and it is local or a function (which
  // goes with its scope).
  bool symbol_dropped(VXCOFF_SYMBOL* y) {
    if (!y || !y->refs_section()) return false;
    OF_SECTION* s = y->section();
    if (s && !gone(s)) return false;
    return y->binding() == OFSB_LOCAL || y->derived_type(1) == DT_FCN;
  }

  void symbols() {
    OF_SYMBOL_TABLE* t = f_->symbol_table();
    for (unsigned i = 0; t && i < t->symnum(); i = t->next_symbol_id(i)) {
      if (t->is_deleted(i)) continue;
      VXCOFF_SYMBOL* y = static_cast<VXCOFF_SYMBOL*>(t->symbol(i));
      if (!y) continue;
      std::string where;
      if (!y->refs_section()) {
        where = y->kind() == OFSK_ABSOLUTE ? "*ABS*" : y->kind() == OFSK_COMMON ? "*COM*" : "*UND*";
      } else if (OF_SECTION* s = y->section()) {
        where = gone(s) ? "" : s->name();
      }
      if (where.empty()) {
        // Its section was deleted: a local one goes, and so does a function with its scope.
        if (y->binding() == OFSB_LOCAL || y->derived_type(1) == DT_FCN) continue;
        where = "*UND*";
      }
      out_.push_back("symbol " + std::string(y->name()) + " value=" + hex(y->value()) + " class=" +
                     std::to_string(y->storage_class()) + " type=" + hex(y->vxcoff_type()) + " aux=" +
                     std::to_string(y->auxnum()) + " in=" + where);
    }
  }

  VXCOFF_FILE* f_;
  OF_SECTION_TABLE* t_;
  const VIEW_OPTIONS& o_;
  std::vector<std::string> out_;
  bool stamped_ = true;
};

}  // namespace

std::vector<std::string> model_view(OBJECT_FILE* f, const VIEW_OPTIONS& options) {
  if (!f) return {};
  // (Asked for the interface of the other format, a file reports an error.)
  if (f->format() == OFF_ELF) return ELF_VIEW(f->ELF_api(), options).lines();
  if (f->format() == OFF_VXCOFF) return VX_VIEW(f->VXCOFF_api(), options).lines();
  return {};
}

std::vector<std::string> without_objects(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines)
    if (line.compare(0, 8, "objects ") != 0) out.push_back(line);
  return out;
}

std::string view_differences(const std::vector<std::string>& model, const std::vector<std::string>& back) {
  std::vector<std::string> lost, added;
  std::set_difference(model.begin(), model.end(), back.begin(), back.end(), std::back_inserter(lost));
  std::set_difference(back.begin(), back.end(), model.begin(), model.end(), std::back_inserter(added));
  std::string text;
  for (size_t i = 0; i < lost.size() && i < 6; ++i) text += "\n    model:     " + lost[i];
  for (size_t i = 0; i < added.size() && i < 6; ++i) text += "\n    read back: " + added[i];
  if (lost.size() + added.size() > 12) text += "\n    (" + std::to_string(lost.size() + added.size()) + " lines in all)";
  return text;
}

}  // namespace editfuzz

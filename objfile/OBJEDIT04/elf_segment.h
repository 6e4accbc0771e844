// Program segments of an ELF file and the program header table.
//
// A segment either carries its own bytes (a raw segment) or is described by the objects it holds:
// the ELF file header, sections and other segments. Containment is detected when a segment is
// loaded; from then on the contained objects are laid out and written by their owners, in the
// places the containing segment gives them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/DATA_MAP/data_map.h"
#include "objfile/OBJEDIT04/elf_records.h"
#include "objfile/OBJEDIT04/of_purge.h"
#include "objfile/OBJEDIT04/of_state.h"

class XMLGEN;
class FHM_FILE;
class TEXT_TABLE;

namespace OFE {

class ELF_FILE;
class ELF_LAYOUT;
class OF_JOURNAL;
class ELF_SEGMENT_TABLE;
class ELF_SEG_ATTR;
class ELF_SEG_ATTR_DB;

enum : uint32_t { PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3, PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6, PT_TLS = 7 };
enum : uint32_t { PF_X = 1, PF_W = 2, PF_R = 4 };

class ELF_SEGMENT : public OF_STATE_MACHINE {
 public:
  // What a segment holds: the ELF file header, a section (by index) or a segment (by index).
  struct SEG_OBJECT {
    enum : int { HEADER = 0, SECTION = 1, SEGMENT = 2 };
    int kind;
    long reference;
  };

  ELF_SEGMENT(ELF_SEGMENT_TABLE* table, uint16_t id);
  ~ELF_SEGMENT() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  // The program header and what the segment holds (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal) override;
  virtual const char* p_type_name(uint32_t type);
  virtual const char* p_flag_name(uint32_t flag);
  virtual const char* p_flags_str();

  const Elf32_Phdr& program_header() const { return phdr_m; }
  Elf32_Phdr& program_header() { return phdr_m; }
  uint32_t type() const { return phdr_m.p_type; }
  unsigned long file_offset() const { return phdr_m.p_offset; }
  unsigned long run_addr() const { return phdr_m.p_vaddr; }
  unsigned long load_addr() const { return phdr_m.p_paddr; }
  unsigned long file_size() const { return phdr_m.p_filesz; }
  unsigned long mem_size() const { return phdr_m.p_memsz; }
  unsigned long align() const { return phdr_m.p_align; }
  uint32_t flags() const { return phdr_m.p_flags; }
  bool read_flag() const { return (phdr_m.p_flags & PF_R) != 0; }
  bool write_flag() const { return (phdr_m.p_flags & PF_W) != 0; }
  bool execute_flag() const { return (phdr_m.p_flags & PF_X) != 0; }
  bool load_type() const { return phdr_m.p_type == PT_LOAD; }
  bool allocated() const { return load_type(); }
  uint16_t id() const { return id_m; }
  // A segment its table deleted and purged, kept for whoever still holds it: it reads as it was,
  // its id is all ones and nothing of it reaches a file.
  bool retired() const { return id_m == retired_id<uint16_t>(); }
  ELF_SEGMENT_TABLE* segment_table() const { return table_m; }
  ELF_FILE* efile() const;
  bool has_objects() const { return has_objects_m; }
  bool contained() const { return contained_m; }
  // No loadable segment holds the segment, but some hold sections of it: it describes them where
  // those segments place them (by address), and places none itself.
  bool follows_loads() const { return follows_loads_m; }
  // The segment's header came from the file's program header table (not from new_segment).
  bool from_file() const { return from_file_m; }
  unsigned seg_object_num() const { return has_objects_m ? static_cast<unsigned>(objects_m.size()) : 0; }
  const SEG_OBJECT* seg_object(unsigned i) const { return i < seg_object_num() ? &objects_m[i] : nullptr; }

  void set_run_addr(unsigned long a);

  // Attributes of this segment (the file's segment-attribute table).
  ELF_SEG_ATTR* seg_attr_tag(unsigned tag);
  ELF_SEG_ATTR* new_seg_attr();

  // Objects.
  void add_seg_object(int kind, long reference);
  void delete_seg_object(unsigned j);
  void purge_deleted_seg_objects();
  // Turns the segment into a raw segment and answers its bytes.
  DATA_MAP& raw_data();

  // Layout, on the plan of a save: the segment's file offset and the places of what it holds
  // (answers the end of its file image), and its sizes.
  unsigned long format_segment(ELF_LAYOUT& plan, unsigned long offset);
  void calculate_size(ELF_LAYOUT& plan);
  // Bytes the segment writes itself (a raw segment's image; the bytes a loadable segment kept from
  // its file that nothing it places covers now): file offsets [first, last) take `bytes` from
  // offset `from` on.
  struct OWN_BYTES {
    uint64_t first, last;
    DATA_MAP* bytes;
    uint32_t from;
  };
  // Where they go in the file that `plan` lays out.
  std::vector<OWN_BYTES> own_bytes(const ELF_LAYOUT& plan);
  // The bytes the segment kept from its file that no object of it describes, each piece from its
  // first to past its last byte other than zero, as addresses [first, second) where `plan` puts
  // the segment.
  std::vector<std::pair<uint64_t, uint64_t>> kept_loose_bytes(const ELF_LAYOUT& plan);
  void generate_text_info(TEXT_TABLE& table);

 private:
  friend class ELF_SEGMENT_TABLE;
  friend class ELF_LAYOUT;
  // Whether the segment's contents are laid out by their run addresses: the model's answer without
  // a plan, the plan's with one.
  bool laid_by_address(const ELF_LAYOUT* plan) const;
  // The file offset of this segment's address, as the loadable segments that place its lowest
  // section map it in the plan (a segment that follows them).
  uint64_t offset_by_loads(const ELF_LAYOUT& plan);
  // The file and memory sizes the objects give the segment: with a plan, where it places them,
  // objects that start below the segment reported and moved to its start there; with none, where
  // the file had them (the sections' addresses and sizes as read, objects below the segment's
  // start left out).
  void objects_extent(ELF_LAYOUT* plan, uint64_t* file, uint64_t* memory);
  void note_loaded_extent();
  // What reading the segment's objects from the file notes: whether it follows loadable segments,
  // the extent they span, the bytes none covers.
  void note_read_objects(bool free_standing);
  // The lowest address of the objects (a section with an address and bytes or memory, a segment
  // with an extent), in the plan or, without one, where the file had them; false when there is
  // none, or the segment holds the file header (which has no address of its own).
  bool objects_low(const ELF_LAYOUT* plan, uint64_t* low);
  // Whether the memory the segment stands for in `plan` takes in a section it does not describe,
  // which the two did not share when the file was read: each such section reported.
  bool covers_others(const ELF_LAYOUT& plan);
  // Keeps the bytes of a loadable segment read from a file that no section, file header or
  // program header table covered (the whole image of a file without section headers, with the
  // segments it holds; fill between sections); a save writes them back at their place.
  void note_loose_bytes();

  ELF_SEGMENT_TABLE* table_m;
  DATA_MAP* raw_m = nullptr;
  bool has_objects_m = false;
  std::vector<SEG_OBJECT> objects_m;
  std::vector<bool> deleted_objects_m;
  uint16_t id_m;
  Elf32_Phdr phdr_m{};
  bool contained_m = false;
  bool follows_loads_m = false;
  bool from_file_m = false;
  // The sizes a segment read from a file had, and what its objects spanned then (from their lowest
  // address, when they have one).
  bool loaded_extent_m = false;
  uint32_t loaded_vaddr_m = 0, loaded_filesz_m = 0, loaded_memsz_m = 0;
  uint64_t loaded_objects_file_m = 0, loaded_objects_mem_m = 0;
  bool loaded_low_known_m = false;
  uint64_t loaded_objects_low_m = 0;
  // The lowest address of the objects when the header was last set (read, or taken from a save's
  // plan): a segment other than a loadable one that describes them by address moves as far as they
  // do.
  bool low_known_m = false;
  Elf32_Addr objects_low_m = 0;
  // Bytes no object covered when the segment was read, by their offset from the segment's start.
  struct LOOSE_BYTES {
    uint32_t at;
    DATA_MAP bytes;
  };
  std::vector<LOOSE_BYTES> loose_m;
};

class ELF_SEGMENT_TABLE : public OF_STATE_MACHINE {
 public:
  explicit ELF_SEGMENT_TABLE(ELF_FILE* efile);
  ~ELF_SEGMENT_TABLE() override;

  int progress_to_state(int target) override;
  int revert_to_state(int target) override;
  // The segments at their indexes, each with what it holds, and the segment-attribute database; a
  // segment the save read or made is retired at the roll back, a database it made goes.
  void keep_in(OF_JOURNAL& journal) override;

  virtual ELF_SEGMENT* segment(unsigned i);
  virtual ELF_SEGMENT* segment_addr(unsigned long address, unsigned start = 0);
  virtual ELF_SEGMENT* segment_type(uint32_t type, unsigned start = 0);
  virtual ELF_SEGMENT* segment_offset_type(unsigned long offset, uint32_t type, unsigned start = 0);
  virtual ELF_SEGMENT* segment_section(unsigned long section_index);
  // The loadable segment that places a section: segment_section, or the loadable segment that
  // holds a segment that describes it (the interpreter's name, the dynamic section, a note); null
  // when none does.
  ELF_SEGMENT* loadable_holder(unsigned long section_index);
  virtual ELF_SEGMENT* new_segment();
  virtual void delete_segment(unsigned i);
  virtual void purge_deleted_segments();
  virtual unsigned segnum() const { return segnum_m; }
  virtual unsigned long program_header_size() const { return phentsize_m; }
  virtual ELF_SEGMENT* alloc_segment(uint16_t id);
  // Reads phnum program headers of phentsize bytes at phoff; -1 when they do not fit the file.
  virtual int load(unsigned long phoff, unsigned long phentsize, unsigned long phnum);
  virtual void load_segment_into_mem(unsigned i);
  virtual void load_all_segments_into_mem();
  virtual void generate_text_info(TEXT_TABLE& table);
  virtual int save();
  virtual int save_text(FILE* stream);
  virtual int save_xml(XMLGEN& xml);

  ELF_FILE* efile() const { return efile_m; }
  unsigned long file_offset() const { return file_offset_m; }
  unsigned long page_size() const { return page_size_m; }
  void set_page_size(unsigned long n) { page_size_m = n; }
  bool phdr_in_segment() const { return phdr_in_segment_m; }
  bool is_deleted(unsigned i) const { return i < deleted_m.size() && deleted_m[i]; }
  // The program header of segment i (loading it), or null.
  const Elf32_Phdr* program_header(unsigned i) {
    ELF_SEGMENT* s = segment(i);
    return s ? &s->program_header() : nullptr;
  }

  void update_translations(const std::vector<uint16_t>& order);
  void patch_segment_refs();
  void update_section_refs(const std::vector<unsigned long>& translations);
  // Section renumbering is carried by update_section_refs; nothing is left to patch here.
  void patch_section_refs() {}
  void lock_segment_ordering();
  void lock_segment_table();
  // On the plan of a save: segments the caller added (a note, say) whose sections a loadable
  // segment holds become objects of that segment, laid out by address like the segments read from
  // the file; their run and load addresses, where the caller gave none, are derived from where
  // their lowest section lies. A segment that no loadable segment holds whole, over sections that
  // loadable segments hold, follows them. The model takes this with the rest of an accepted plan.
  void hold_added_segments(ELF_LAYOUT& plan);
  // Sections made after the segments were read (from the dynamic entries of a file read without
  // section headers) join the segments whose images hold them, as they would have had the file's
  // section headers named them: from then on they are laid out and written where the segments map
  // them.
  void hold_sections_read_late(const std::vector<unsigned>& sections);
  void clear();
  void clear_data();

  // Layout, on the plan of a save (ELF_LAYOUT): it reads the places it builds on from the plan and
  // writes what it decides there.
  unsigned long format_segments(ELF_LAYOUT& plan, unsigned long offset);
  void calculate_segment_sizes(ELF_LAYOUT& plan);
  unsigned long format_program_headers(ELF_LAYOUT& plan, unsigned long offset);
  // A file read from disk whose program header table lay inside a loadable segment (a static
  // program, whose start-up code reads the table through the auxiliary vector) keeps it there while
  // it fits: places it and answers true; false when no segment holds it.
  bool place_held_program_headers(ELF_LAYOUT& plan);
  // The program header table that a loadable segment holds in memory (through a PT_PHDR segment,
  // or as read) and that grew over a section there (segments were added) moves behind everything
  // that segment holds, where neither a section nor another loadable segment lies; the PT_PHDR
  // segment follows it and the loadable segment grows over it. No section moves. Answers -1 (error
  // recorded, naming the segments) when there is no such room.
  int place_program_header_table(ELF_LAYOUT& plan);
  // Section `section_index`, placed by a segment, leaves every segment that holds it and joins
  // `to`, a loadable segment that holds objects (which then places it by its run address).
  void move_section_object(ELF_LAYOUT& plan, unsigned long section_index, ELF_SEGMENT* to);
  // What a loader reads through the segments `plan` lays out: every section a loadable segment's
  // memory reaches is in its file image at the offset that maps the section's address, and every
  // other segment laid out by address finds its sections at the offsets its own header maps them
  // to, and covers the memory of no section it does not describe (unless the two lie as the file
  // had them); no two loadable segments share memory. Each fault is reported, naming its segment;
  // -1 when any was found.
  int check_segment_images(const ELF_LAYOUT& plan);

  // The file's segment-attribute database: has_seg_attr_db tells whether one exists (or the file
  // carries an attribute section or segment), seg_attr_db makes it on first use.
  bool has_seg_attr_db();
  ELF_SEG_ATTR_DB* seg_attr_db();
  void forget_seg_attr_db();
  // Keeps a database that dropped itself from the file until the table goes.
  void retire_seg_attr_db(ELF_SEG_ATTR_DB* db) { retired_seg_attr_db_m = db; }

 private:
  friend class ELF_SEGMENT;
  friend class ELF_LAYOUT;
  void detect_seg_objects(ELF_SEGMENT* s);
  // Whether segment s, read from the file, takes section j (its range holds it, and no segment read
  // before places it); adds it as an object then.
  bool take_read_section(ELF_SEGMENT* s, bool free_standing, unsigned j);
  // Whether loadable segment `load` holds the object itself or through a segment it holds, in the
  // plan.
  bool load_holds(const ELF_LAYOUT& plan, ELF_SEGMENT* load, const ELF_SEGMENT::SEG_OBJECT& o);
  // Whether a loadable segment with header `load` holds a segment with header `h` (its memory, or
  // its file image when it takes no memory).
  static bool load_holds_header(const Elf32_Phdr& load, const Elf32_Phdr& h);
  // The first word-aligned address behind everything a loadable segment holds in the plan (its
  // sections and the segments in it but the PT_PHDR one), where its program header table can move.
  uint64_t behind_contents(const ELF_LAYOUT& plan, ELF_SEGMENT* load, ELF_SEGMENT* phdr);
  void read_header(unsigned i, Elf32_Phdr& h);
  // The file's bytes of a segment (as far as the file holds them).
  void read_file_image(DATA_MAP& map, const Elf32_Phdr& h);

  ELF_FILE* efile_m;
  std::vector<ELF_SEGMENT*> segments_m;
  std::vector<uint16_t> translations_m;
  DATA_MAP phdr_data_m;
  std::vector<bool> deleted_m;
  uint16_t segnum_m = 0;
  unsigned long phentsize_m = ELF32_PHDR_SIZE;
  unsigned long file_offset_m = 0;
  unsigned long page_size_m = 0;
  bool phdr_in_segment_m = false;
  bool translations_changed_m = false;
  // The loadable segment whose file image held the program header table when the file was read,
  // the table's place in it and its size then.
  ELF_SEGMENT* phdr_holder_m = nullptr;
  unsigned long phdr_holder_delta_m = 0;
  unsigned long phdr_loaded_size_m = 0;
  ELF_SEG_ATTR_DB* seg_attr_db_m = nullptr;
  ELF_SEG_ATTR_DB* retired_seg_attr_db_m = nullptr;
  RETIRED_ENTRIES<ELF_SEGMENT> retired_m;
  // The segments read from the file, in the order their objects were found.
  std::vector<ELF_SEGMENT*> read_order_m;
};

}  // namespace OFE

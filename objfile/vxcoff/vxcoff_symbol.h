// VX-COFF symbols: an 18-byte symbol entry followed by its auxiliary entries, each in a slot of
// its own, and the symbol table, which orders, links and strips them when the file is written.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/CONTAINERS/oalloc.h"
#include "objfile/OBJEDIT04/of_symbol.h"
#include "objfile/vxcoff/vxcoff_records.h"

class XMLGEN;

namespace OFE {

class VXCOFF_FILE;
class VXCOFF_SYMBOL_TABLE;

// Storage classes used by name.
enum : int {
  C_NULL = 0,
  C_EXT = 2,
  C_STAT = 3,
  C_EXTREF = 5,
  C_LABEL = 6,
  C_STRTAG = 10,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_ENTAG = 15,
  C_UEXT = 19,
  C_STATLAB = 20,
  C_EXTLAB = 21,
  C_SYSTEM = 23,
  C_EXTREG = 25,
  C_EXTREFREG = 26,
  C_EXTDEF = 28,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_EMOG = 109
};

// Section numbers with a meaning of their own.
enum : uint16_t { N_UNDEF = 0, N_ABS = 0xffff, N_DEBUG = 0xfffe };

// Derived types.
enum : unsigned { DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3 };

// Kinds of auxiliary entries, as aux_type answers them.
enum VXCOFF_AUX_KIND : int {
  AUX_NONE = 0,
  AUX_TAG = 1,
  AUX_EOS = 2,
  AUX_FUNC = 3,
  AUX_BLOCK = 4,
  AUX_ARRAY = 5,
  AUX_SYM = 6,
  AUX_FILE = 7,
  AUX_SCN = 8
};

class VXCOFF_SYMBOL : public OF_SYMBOL, public OALLOC<VXCOFF_SYMBOL> {
 public:
  // The auxiliary entries of one symbol.
  class AUXINFO {
   public:
    explicit AUXINFO(unsigned n) : aux_m(n) {}
    VXCoff_auxent* aux(unsigned i) { return i < aux_m.size() ? &aux_m[i] : nullptr; }
    unsigned count() const { return static_cast<unsigned>(aux_m.size()); }
    void resize(unsigned n) { aux_m.resize(n); }
    bool calc_aux_entry_fields_m = true;

   private:
    std::vector<VXCoff_auxent> aux_m;  // value-initialised: zero-filled
  };

  VXCOFF_SYMBOL(VXCOFF_SYMBOL_TABLE* table, unsigned id);
  ~VXCOFF_SYMBOL() override;

  unsigned long value() override { return syment_m.n_value; }
  void set_value(unsigned long v) override;
  bool refs_section() override;
  unsigned section_id() override { return static_cast<unsigned>(syment_m.n_scnum) - 1; }
  unsigned long size() override;
  void set_size(unsigned long n) override;
  int kind() override;
  void set_kind(int k) override;
  int binding() override;
  void set_binding(int b) override;
  int type() override;
  bool is_load_label() override;
  void generate_text_info(TEXT_TABLE& out) override;
  void set_section_id(unsigned id) override;
  void patch_raw_data() override;

  VXCOFF_FILE* cfile() const;
  VXCOFF_SYMBOL_TABLE* vx_table() const;
  VXCoff_syment& syment() { return syment_m; }
  unsigned auxnum() const { return syment_m.n_numaux; }
  void set_auxnum(unsigned n);
  unsigned vxcoff_type() const { return syment_m.n_type; }
  void set_vxcoff_type(unsigned t);
  unsigned basic_type() const { return syment_m.n_type & 0xf; }
  void set_basic_type(unsigned t);
  unsigned derived_type(unsigned i) const;
  void set_derived_type(unsigned i, unsigned d);
  int storage_class() const { return syment_m.n_sclass; }
  void set_storage_class(int c);
  int aux_type();
  VXCoff_auxent* aux(unsigned i) { return auxinfo_m ? auxinfo_m->aux(i) : nullptr; }
  // The tag-index field of auxiliary entry 0 for the kinds that have one, else null.
  uint32_t* tagndx();
  // The next-symbol index of auxiliary entry 0 for the kinds that have one, else null.
  uint32_t* endndx();
  bool calc_aux_entry_fields();
  void set_calc_aux_entry_fields(bool on);
  bool is_structured() const { return basic_type() >= 8 && basic_type() <= 10; }
  static const char* basic_type_name(unsigned t);
  static const char* derived_type_name(unsigned d);
  static const char* storage_class_name(int c);
  int save_xml(XMLGEN& xml);

  // Reads the entry and its auxiliary entries from the table image at its slot.
  void load(DATA_MAP& image, unsigned slots_left);

 private:
  friend class VXCOFF_SYMBOL_TABLE;
  void set_slot(unsigned slot) { id_m = slot; }
  void after_edit();
  void read_aux(DATA_MAP& image, VXCoff_auxent& e, int kind, bool swap);
  void write_aux(DATA_MAP& image, const VXCoff_auxent& e, int kind, bool swap);

  VXCoff_syment syment_m{};
  AUXINFO* auxinfo_m = nullptr;
};

class VXCOFF_SYMBOL_TABLE : public OF_SYMBOL_TABLE {
 public:
  VXCOFF_SYMBOL_TABLE(VXCOFF_FILE* file, DATA_MAP* image);
  ~VXCOFF_SYMBOL_TABLE() override = default;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  unsigned next_symbol_id(unsigned i) override;
  void purge_deleted_symbols() override;
  unsigned long symbol_size() override { return VXCOFF_SYMENT_SIZE; }
  void load_all_symbols_into_mem() override;
  OF_SYMBOL* alloc_symbol(unsigned id) override;
  void load_symbol_into_mem(unsigned i) override;
  OF_SYMBOL* new_symbol_at(unsigned i) override;
  void update_section_refs(const RECORD_MAP<unsigned long>& map) override;
  void patch_symbol_refs() override;
  OF_SECTION_TABLE* section_table() override;

  VXCOFF_FILE* cfile() const;
  VXCOFF_SYMBOL* vx_symbol(unsigned i) { return static_cast<VXCOFF_SYMBOL*>(symbol(i)); }
  unsigned long file_offset() const { return file_offset_m; }
  void set_file_offset(unsigned long off) { file_offset_m = static_cast<uint32_t>(off); }
  void lock_symbol_table();
  int save();
  void sort_symbols();
  void delete_null_symbols();
  void update_aux_entries();
  void delete_coff_debug();
  int save_xml(XMLGEN& xml);
  // What the lock would make of the table were the sections `section_goes` names purged first: the
  // symbols it would keep, in the order it would give them. Nothing is changed.
  std::vector<VXCOFF_SYMBOL*> planned_order(const std::function<bool(unsigned)>& section_goes);
  // Whether the symbols that open and close scopes (functions, blocks, structures) balance in
  // `order`.
  bool scopes_balance(const std::vector<VXCOFF_SYMBOL*>& order) { return link_scopes(order, false); }

  // Changes the number of slots a symbol takes; the slots after it move (set_auxnum's work).
  void resize_symbol(VXCOFF_SYMBOL* s, unsigned n);

 private:
  // Rebuilds the slot map from the symbols in the given order (auxiliary slots follow their
  // symbol) and hands the renumbering to every reference.
  void renumber(const std::vector<VXCOFF_SYMBOL*>& order);
  // Marks the symbols from slot `from` up to, not including, `end`; answers where the walk goes on.
  unsigned delete_range(unsigned from, unsigned end);
  // Calls `f` with each slot of that range (the slot `from` alone when `end` does not lie beyond
  // it); answers where the walk goes on.
  unsigned walk_range(unsigned from, unsigned end, const std::function<void(unsigned)>& f);
  // Where the scope of the function at slot `i` ends: after the ".ef" that closes the ".bf" right
  // after it, or after the function alone.
  unsigned function_scope_end(unsigned i);
  // The lock's order of the symbols `all` (in table order): locals and defined functions, then the
  // others, then the undefined globals; `undefined` says which symbols are undefined by then.
  static std::vector<VXCOFF_SYMBOL*> lock_order(const std::vector<VXCOFF_SYMBOL*>& all,
                                                const std::function<bool(VXCOFF_SYMBOL*)>& undefined);
  // Walks the scopes of `order` (the first pass of update_aux_entries): false when they do not
  // balance. With `link`, `order` is the table's and each opening symbol is linked to the symbol
  // after the one that closes it.
  bool link_scopes(const std::vector<VXCOFF_SYMBOL*>& order, bool link);
  // The table's slots stop being the image's (its symbols were renumbered, each of them read by
  // then): no symbol is read from the image again.
  void leave_image();

  uint32_t file_offset_m = 0;
  // The slots the image holds, as the file numbers them: those of a table read from a file until
  // its symbols are renumbered (symbols made since lie beyond them), none once renumbered.
  uint32_t image_slots_m = 0;
  std::vector<bool> starts_m;  // which slots of the image start a symbol
};

}  // namespace OFE

// Build attributes: a format byte, then vendor subsections of attribute lists (whole file, listed
// sections, listed symbols), each list holding tagged values. The tag tables come from the machine
// databases and are shared per (vendor, machine).
#pragma once

#include <map>
#include <string>

#include "base/CONTAINERS/record_map.h"
#include "objfile/OBJEDIT04/of_state.h"

class DATA_MAP;
class FHM_FILE;
class XMLGEN;

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;
class OF_SECTION;
class OF_SYMBOL;
class ELF_SECTION;
class OFBA_ATTR_LIST;
class OFBA_VENDOR_SCN;
class OF_BUILD_ATTR_TABLE;

// One tag of a vendor subsection: its number, name and vendor.
struct OFBA_TAG {
  unsigned long id;   // all ones ends a table
  const char* name;
  const char* vendor;

  // The argument type by the pseudo-vendor rule: odd tags carry text (2), even ones a number (3);
  // 0 (unknown) for any other vendor.
  unsigned arg_types() const;
  // Unknown compatibility tags make a list only partly understood.
  bool is_compatibility() const;
};

// Argument types of a tag.
enum : unsigned { OFBA_ARG_UNKNOWN = 0, OFBA_ARG_NONE = 1, OFBA_ARG_STRING = 2, OFBA_ARG_NUMBER = 3,
                  OFBA_ARG_NUMBER_STRING = 4 };

// Scope tags of attribute lists.
enum : unsigned long { OFBA_TAG_FILE = 1, OFBA_TAG_SECTION = 2, OFBA_TAG_SYMBOL = 3, OFBA_TAG_CONFORMANCE = 67 };

// The value of one attribute.
struct OFBA_AVAL {
  unsigned long uval = 0;
  std::string str;
};

typedef std::map<unsigned long, const OFBA_TAG*> OFBA_TAG_TABLE;

class OFBA_ATTR {
 public:
  OFBA_ATTR(OFBA_ATTR_LIST* list, unsigned id) : attrlist_m(list), id_m(id) {}
  virtual ~OFBA_ATTR() = default;

  OFBA_ATTR_LIST* attrlist() const { return attrlist_m; }
  const OFBA_TAG* tag() const { return tag_m; }
  void set_tag(const OFBA_TAG* tag);
  void set_tag(unsigned long tag);
  unsigned long uval() const { return value_m.uval; }
  void set_uval(unsigned long v) { value_m.uval = v; }
  const char* str() const { return value_m.str.c_str(); }
  void set_str(const char* s) { value_m.str = s ? s : ""; }
  const OFBA_AVAL& aval() const { return value_m; }
  unsigned id() const { return id_m; }
  void set_id(unsigned id) { id_m = id; }
  unsigned arg_types();
  const char* value();
  void copy(OFBA_ATTR* other);
  OBJECT_FILE* ofile() const;
  DATA_MAP* raw_data() const;
  int max_state(int s);
  // 0 understood, -1 an unknown compatibility tag, -2 the value cannot be parsed, -3 it runs past
  // `end` (the end of its list; the damage is reported to the file).
  int load(DATA_MAP& data, unsigned long end);
  void save(DATA_MAP& data);
  static int tag_cmp(const OFBA_ATTR* a, const OFBA_ATTR* b);

 private:
  OFBA_ATTR_LIST* attrlist_m;
  const OFBA_TAG* tag_m = nullptr;
  OFBA_AVAL value_m;
  unsigned id_m;
};

class OFBA_ATTR_LIST {
 public:
  OFBA_ATTR_LIST(OFBA_VENDOR_SCN* vscn, unsigned id);
  virtual ~OFBA_ATTR_LIST();
  virtual unsigned long idx_map(unsigned i);
  virtual void update_idx_map(unsigned i, unsigned long v);
  virtual unsigned add_idx_map(unsigned long v);
  virtual OFBA_ATTR* alloc_attr(unsigned id) { return new OFBA_ATTR(this, id); }

  OFBA_ATTR_LIST(const OFBA_ATTR_LIST&) = delete;
  OFBA_ATTR_LIST& operator=(const OFBA_ATTR_LIST&) = delete;

  const OFBA_TAG* tag() const { return tag_m; }
  void set_tag(const OFBA_TAG* tag) { tag_m = tag; }
  void set_tag(unsigned long tag);
  unsigned long scope() const { return tag_m ? tag_m->id : 0; }
  OFBA_VENDOR_SCN* vscn() const { return vscn_m; }
  OBJECT_FILE* ofile() const;
  DATA_MAP* raw_data() const;
  int max_state(int s);
  unsigned attrnum() const { return static_cast<unsigned>(attrs_m.size()); }
  OFBA_ATTR* attr(unsigned i) const { return i < attrs_m.size() ? attrs_m[i] : nullptr; }
  unsigned idx_map_num() const { return static_cast<unsigned>(idx_m.size()); }
  void delete_idx_map(unsigned i);
  unsigned scnnum();
  unsigned symnum();
  unsigned add_symbol(OF_SYMBOL* sym);
  unsigned add_section(OF_SECTION* scn);
  OF_SYMBOL* symbol(unsigned i);
  OF_SECTION* section(unsigned i);
  OFBA_ATTR* new_attr();
  void delete_attr(unsigned i);
  void copy(OFBA_ATTR_LIST* other);
  OFBA_ATTR* attr_tag(unsigned long tag, unsigned first = 0);
  void sort_attrs();
  bool sorted() const { return sorted_m; }
  void set_unsorted() { sorted_m = false; }
  unsigned id() const { return id_m; }
  void set_id(unsigned id) { id_m = id; }
  unsigned long size() const { return size_m; }
  void update_section_refs(const RECORD_MAP<unsigned long>& map);
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  // The order of the attributes and the indexes the list names (OF_JOURNAL).
  void keep_in(OF_JOURNAL& journal);
  int load(DATA_MAP& data, unsigned long end);
  // Whether the list has anything to write: a file-scope list without attributes has no encoding
  // readers accept (a list is its tag, its size and at least one byte), so it is left out.
  bool holds_data() const;
  void save(DATA_MAP& data);
  void save_text(FILE* fp);
  void save_xml(XMLGEN& xml);

 private:
  void translate_idx_map(const RECORD_MAP<unsigned long>& map);

  const OFBA_TAG* tag_m;
  OFBA_VENDOR_SCN* vscn_m;
  RECORD_MAP<OFBA_ATTR*> attrs_m;
  RECORD_MAP<unsigned long> idx_m;
  unsigned id_m;
  unsigned long size_m = 0;
  bool sorted_m = false;
};

class OFBA_VENDOR_SCN {
 public:
  OFBA_VENDOR_SCN(OF_BUILD_ATTR_TABLE* table, unsigned id) : table_m(table), id_m(id) {}
  // A subsection outside any table: its tag table is its own and starts empty.
  OFBA_VENDOR_SCN() : table_m(nullptr), id_m(0) {}
  virtual ~OFBA_VENDOR_SCN();
  virtual OFBA_ATTR_LIST* alloc_attrlist(unsigned id) { return new OFBA_ATTR_LIST(this, id); }

  OFBA_VENDOR_SCN(const OFBA_VENDOR_SCN&) = delete;
  OFBA_VENDOR_SCN& operator=(const OFBA_VENDOR_SCN&) = delete;

  OF_BUILD_ATTR_TABLE* build_attributes() const { return table_m; }
  OBJECT_FILE* ofile() const;
  DATA_MAP* raw_data() const;
  int max_state(int s);
  unsigned id() const { return id_m; }
  void set_id(unsigned id) { id_m = id; }
  const char* vendor_name() const { return vendor_m.c_str(); }
  void set_vendor_name(const char* name);
  unsigned long size() const { return size_m; }
  unsigned attrlistnum() const { return static_cast<unsigned>(lists_m.size()); }
  OFBA_ATTR_LIST* attrlist(unsigned i) const { return i < lists_m.size() ? lists_m[i] : nullptr; }
  OFBA_ATTR_LIST* new_attrlist();
  void delete_attrlist(unsigned i);
  void copy(OFBA_VENDOR_SCN* other);
  // The tag table of the subsection's vendor and file machine, built on first use.
  OFBA_TAG_TABLE& tag_map();
  const OFBA_TAG* tag(unsigned long n);
  const OFBA_TAG* tag_name(const char* name);
  const OFBA_TAG* create_tag(unsigned long n);
  // A warning of the machine database about this vendor's tag table, given while the table is
  // built: reported as a warning of `ofile`, and again of every later file whose subsection of
  // the same vendor shares the table.
  void tag_table_warning(OBJECT_FILE* ofile, const char* text);
  void update_section_refs(const RECORD_MAP<unsigned long>& map);
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  void keep_in(OF_JOURNAL& journal);
  int load(DATA_MAP& data);
  void save(DATA_MAP& data);
  void save_text(FILE* fp);
  void save_xml(XMLGEN& xml);

 private:
  void build_tag_hash();

  OF_BUILD_ATTR_TABLE* table_m;
  unsigned long size_m = 0;
  RECORD_MAP<OFBA_ATTR_LIST*> lists_m;
  std::string vendor_m;
  unsigned id_m;
  OFBA_TAG_TABLE* tags_m = nullptr;
  OFBA_TAG_TABLE own_tags_m;
};

// The build-attribute table of a file.
class OF_BUILD_ATTR_TABLE : public OF_STATE_MACHINE {
 public:
  OF_BUILD_ATTR_TABLE(OBJECT_FILE* ofile, DATA_MAP* data);
  ~OF_BUILD_ATTR_TABLE() override;
  OF_BUILD_ATTR_TABLE(const OF_BUILD_ATTR_TABLE&) = delete;
  OF_BUILD_ATTR_TABLE& operator=(const OF_BUILD_ATTR_TABLE&) = delete;

  int progress_to_state(int target) override;
  int revert_to_state(int) override { return 0; }
  virtual OFBA_VENDOR_SCN* alloc_vscn(unsigned id) { return new OFBA_VENDOR_SCN(this, id); }
  virtual int save_text(FHM_FILE* file);
  virtual int save_xml(XMLGEN& xml);

  OBJECT_FILE* ofile() const { return ofile_m; }
  DATA_MAP* raw_data() const { return data_m; }
  unsigned vscnnum() const { return static_cast<unsigned>(vscns_m.size()); }
  OFBA_VENDOR_SCN* vscn(unsigned i) const { return i < vscns_m.size() ? vscns_m[i] : nullptr; }
  OFBA_VENDOR_SCN* vscn_name(const char* name, unsigned start = 0);
  OFBA_VENDOR_SCN* new_vscn(const char* name);
  OFBA_VENDOR_SCN* vscn_copy(OFBA_VENDOR_SCN* other);
  void delete_vscn(unsigned i);
  OFBA_ATTR* attr_file_tag(const char* vendor, unsigned long tag);
  unsigned char format_version() const { return format_version_m; }
  bool modified() const { return modified_m; }
  void set_modified() { modified_m = true; }
  void update_section_refs(const RECORD_MAP<unsigned long>& map);
  void update_symbol_refs(const RECORD_MAP<unsigned long>& map);
  void keep_in(OF_JOURNAL& journal) override;
  // 0 understood, -1 partly understood (or nothing to read).
  int load();
  int save();
  int lock_build_attr_table();
  // Reports every attribute the lock could not write (one without a tag) and answers -1 when there
  // is one; changes nothing.
  int check_tags();

 protected:
  DATA_MAP* data_m;
  RECORD_MAP<OFBA_VENDOR_SCN*> vscns_m;
  unsigned char format_version_m = 'A';
  bool modified_m = false;
};

// The build-attribute table of an ELF build-attribute section.
class ELF_BUILD_ATTR_TABLE : public OF_BUILD_ATTR_TABLE {
 public:
  explicit ELF_BUILD_ATTR_TABLE(ELF_SECTION* section);
  ELF_SECTION* section() const { return section_m; }

 private:
  ELF_SECTION* section_m;
};

}  // namespace OFE

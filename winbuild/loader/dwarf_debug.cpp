/*
 * Builds the DWARF view of one COFF file: it finds the four .debug_* sections by name, hands them
 * to the info, line and frame parts, and answers address, symbol, call and stack queries by
 * combining those parts. Compile units are tied to line programs once both have been read, so that
 * order in read() matters. The symbol, branch and address-entry types are thin views over parsed
 * entries, so changing a range through an address entry changes what write() later puts out. Two
 * option flags and two position results are shared by the whole process.
 */
#include "winbuild/loader/dwarf_debug.h"

#include <cstring>
#include <new>

#include "winbuild/coff/coff_file.h"
#include "winbuild/coff/coff_section.h"
#include "winbuild/coff/coff_symbol.h"
#include "winbuild/dwarf2/debug_frame.h"
#include "winbuild/dwarf2/debug_info.h"
#include "winbuild/dwarf2/types_pkg.h"
#include "winbuild/loader/user_msg.h"

namespace VARNEL {

namespace {

USER_MSG* umsg() { return USER_MSG::get_umsg_obj(); }

// Indexed by option number and shared by all containers. read() looks at them during construction,
// so a change affects only containers built afterwards.
bool options[2] = {true, false};

XMLTAG dwarf_tag, version_tag;
bool tags_made = false;

// Runs its body once; the guard lets the constructor, root_tag() and register_xml_tags() call it
// in whichever order they come. version_tag takes dwarf_tag as its parent, so dwarf_tag is
// assigned first.
void make_tags() {
  if (tags_made) return;
  tags_made = true;
  dwarf_tag.assign("dwarf", "DWARF information", COFF_FILE::root_tag());
  version_tag.assign("xml_version", "Version of the DWARF XML language", &dwarf_tag);
}

// The section of a low_pc: its relocation's symbol's when it is a symbol
// relocation with a symbol, else the file's section holding the address.
COFF_SECTION* low_pc_section(DW_DIE* die) {
  DW_DIE_ATTR* low = die->find_attr(DW_AT_low_pc);
  if (!low) return nullptr;
  // The relocation's symbol is preferred because an address alone can be ambiguous: sections may
  // overlap in address, as in a relocatable file where several start at 0.
  if (low->reloc && low->reloc->refers_to_symbol()) {
    COFF_SYMBOL* s = low->reloc->reloc_symbol();
    if (s) return s->section();
  }
  COFF_FILE* file = die->info ? die->info->file : nullptr;
  return file ? file->section_at(low->number()) : nullptr;
}

// Storage behind the pointers that the two source_position() methods return. The next call
// overwrites it, so a caller that needs two positions at once must copy the first.
SOURCE_POSITION symbol_position = {nullptr, 0, 0};
SOURCE_POSITION file_position = {nullptr, 0, 0};

}  // namespace

DWARF_DEBUG* container_of(DW_DIE* die) { return die && die->info ? die->info->container : nullptr; }

XMLTAG* DWARF_DEBUG::root_tag() {
  make_tags();
  return &dwarf_tag;
}

void DWARF_DEBUG::register_xml_tags(XMLTAG_LIST& list) {
  make_tags();
  list.push_back(&dwarf_tag);
  list.push_back(&version_tag);
  DEBUG_INFO::register_xml_tags(list);
  DEBUG_LINE::register_xml_tags(list);
  DEBUG_FRAME::register_xml_tags(list);
}

void DWARF_DEBUG::set_debug_option(uint32_t option) {
  if (option > 1) {
    umsg()->apperror("unknown debug option 0x%x", option);
    return;
  }
  options[option] = true;
}

void DWARF_DEBUG::clear_debug_option(uint32_t option) {
  if (option > 1) {
    umsg()->apperror("unknown debug option 0x%x", option);
    return;
  }
  options[option] = false;
}

// An option above 1 reads as off without a message, unlike the setters, and the range test comes
// first so that the array is not indexed out of bounds.
bool DWARF_DEBUG::debug_option(uint32_t option) { return option <= 1 && options[option]; }

// ---- the container ------------------------------------------------------------------------

DWARF_DEBUG::DWARF_DEBUG(COFF_FILE* f) : DWARF_DEBUG(f, UNREAD()) { read(); }

// Creates the parts and locates the sections but parses nothing; the public constructor follows it
// with read(). The loop does not stop at a match, so when two sections share a name the later one
// is used.
DWARF_DEBUG::DWARF_DEBUG(COFF_FILE* f, UNREAD) : file(f) {
  zone = new MZONE(1024, __FILE__, __LINE__);
  make_tags();
  info = new DEBUG_INFO(file, this);
  line = new DEBUG_LINE(file);
  frame = new DEBUG_FRAME(file, this);
  for (SLIST::NODE* n = file->section_list().begin(); n; n = n->next) {
    COFF_SECTION* s = COFF_FILE::section_of(n);
    const char* name = s->section_name();
    if (std::strcmp(name, ".debug_abbrev") == 0) abbrev_section = s;
    if (std::strcmp(name, ".debug_info") == 0) info_section = s;
    if (std::strcmp(name, ".debug_line") == 0) line_section = s;
    if (std::strcmp(name, ".debug_frame") == 0) frame_section = s;
  }
}

// Reads info, then line, then links the two, then frame. The COFF import comes last because it
// fills in whatever sections the file turned out not to have.
void DWARF_DEBUG::read() {
  if (info_section && abbrev_section) {
    info_section->seek(0);
    info->read(info_section, abbrev_section);
  } else if (info_section && info_section->data_size() > 0) {
    // Units without abbreviations cannot be decoded, so they are recorded as passed over. An empty
    // .debug_info has nothing to lose and is not recorded.
    info->passed_over.add("compile unit", 0, "cannot be read: the file has no .debug_abbrev section",
                          "no .debug_abbrev section", true);
  }
  if (line_section) line->read(line_section);
  // Each unit and the line program its DW_AT_stmt_list names.
  for (SLIST::NODE* n = info->units.begin(); n; n = n->next) {
    INFO_CU* cu = DEBUG_INFO::unit_of(n);
    DW_DIE_ATTR* list = cu->cu_die()->find_attr(DW_AT_stmt_list);
    // The attribute must be a plain number to be compared with a line program's offset. A unit
    // without a usable one keeps no line program.
    if (!list || list->is_string() || list->is_block()) continue;
    // Stops at the first line program whose offset matches: a DW_AT_stmt_list of 0x40 selects the
    // program that starts at offset 0x40 of .debug_line.
    for (SLIST::NODE* p = line->units.begin(); p && !cu->line_program; p = p->next)
      if (DEBUG_LINE::unit_of(p)->line_offset == list->value) cu->line_program = DEBUG_LINE::unit_of(p);
  }
  if (frame_section) frame->read(frame_section);
  if (debug_option(DEBUG_OPT_IMPORT_COFF_DEBUG)) {
    if (debug_option(DEBUG_OPT_TYPE_PACKAGE))
      import_coff_debug();
    else
      umsg()->apperror(
          "ignoring request to import coff debug into dwarf module; this operation cannot be performed when the "
          "type package is not being used");
  }
}

// callee_index is still null when callee_named() was never called, and deleting null does nothing.
// The zone is released after everything else.
DWARF_DEBUG::~DWARF_DEBUG() {
  delete frame;
  delete info;
  delete line;
  delete callee_index;
  delete zone;
}

// To be called when a section leaves the file. Clearing the pointers here makes write() and the
// coverage methods treat the section as absent, and the parts then drop their own references to
// it.
void DWARF_DEBUG::forget_section(COFF_SECTION* s) {
  for (COFF_SECTION** p : {&abbrev_section, &info_section, &line_section, &frame_section})
    if (*p == s) *p = nullptr;
  info->forget_section(s);
  line->forget_section(s);
  frame->forget_section(s);
}

void DWARF_DEBUG::import_coff_debug() {
  // The two arrays run in parallel: the pointer in fields[i] belongs to the section called
  // names[i]. A section the file already has is kept, so only the absent ones are created.
  COFF_SECTION** fields[] = {&abbrev_section, &info_section, &line_section, &frame_section};
  const char* names[] = {".debug_abbrev", ".debug_info", ".debug_line", ".debug_frame"};
  for (int i = 0; i < 4; ++i) {
    if (*fields[i]) continue;
    COFF_SECTION* s = file->new_section(names[i]);
    s->set_unit(1);
    s->set_flags(STYP_COPY);
    *fields[i] = s;
  }
  // The symbol table is made ready before the three imports run.
  file->symbol_table()->prepare_conversion();
  info->import_coff();
  line->import_coff();
  frame->import_coff();
  // Tells write() to strip the COFF debug information once its DWARF counterpart has been written.
  converted = true;
}

// Works in two phases: first whatever can refuse, then the changes to sections. False means
// refused; a file without .debug_info counts as success, with a remark if a type check was asked
// for.
bool DWARF_DEBUG::write(bool with_relocs, bool check_types) {
  if (!info_section) {
    if (check_types) umsg()->remark("no DWARF information found; cannot check type information");
    return true;
  }
  // Everything that refuses the write comes before any section changes.
  bool ok = info->writable();
  if (!abbrev_section && !info->units.is_empty()) {
    umsg()->apperror("the file has no .debug_abbrev section for the compile units of .debug_info; the DWARF sections "
                     "cannot be written");
    ok = false;
  }
  // writable() stands on the left of && so that it runs even when ok is already false, and
  // problems of both parts are reported in one go.
  if (line_section) ok = line->writable() && ok;
  if (!ok) return false;
  // A .debug_info without units (an empty section) stays as it is.
  const bool units = !info->units.is_empty();
  if (units) {
    // The units name their line programs by the offsets the writer gives them: the programs are
    // written aside first, so that the finalization, which may refuse, precedes every change.
    if (line_section) {
      COFF_SECTION aside(file);
      // This copy exists only to settle the offsets and is dropped at the end of the block. It
      // needs no relocations, and the real .debug_line is still untouched.
      line->write(&aside, false);
    }
    info->finalize(check_types);
    // finalize() reports through this flag. Returning here leaves the sections with their old
    // contents, since the first reset_data() comes after it.
    if (!info->finalized) return false;
    abbrev_section->reset_data(false);
    info_section->reset_data(false);
  }
  if (line_section) {
    line_section->reset_data(false);
    line->write(line_section, with_relocs);
  }
  if (frame_section) {
    frame_section->reset_data(false);
    frame->write(frame_section, with_relocs);
  }
  // Written after the line programs, whose offsets the units refer to, and into both sections
  // together because the units depend on their abbreviations.
  if (units) info->write(info_section, abbrev_section, with_relocs);
  COFF_SYMBOL_TABLE* t = file->symbol_table();
  // Section symbols are brought up to date only after the new contents are in place. .debug_info
  // needs no test here, since the method returned early without it.
  if (abbrev_section) t->update_section_symbol(abbrev_section);
  t->update_section_symbol(info_section);
  if (line_section) t->update_section_symbol(line_section);
  if (frame_section) t->update_section_symbol(frame_section);
  if (converted) file->strip_coff_debug();
  return true;
}

void DWARF_DEBUG::xml(XMLGEN& x) {
  x.tag_begin(dwarf_tag);
  x.tag_value(version_tag, static_cast<unsigned long>(xml_version));
  info->xml(x);
  line->xml(x);
  frame->xml(x);
  x.tag_end(dwarf_tag);
}

void DWARF_DEBUG::dump(FILE* fp) {
  info->dump(fp, 0);
  line->dump(fp);
  frame->dump(fp);
}

bool DWARF_DEBUG::coverage_update(uint32_t address, COFF_SECTION* section, uint32_t value) {
  return line_section ? line->coverage_update(address, section, value) : false;
}

void DWARF_DEBUG::print_coverage(FILE* fp) {
  if (line_section) line->print_coverage(fp);
}

SOURCE_POSITION* DWARF_DEBUG::source_position(uint32_t address, COFF_SECTION* section) {
  SLIST candidates(nullptr);
  if (section)
    candidates.append(section);
  else
    file->sections_at(candidates, address);
  for (SLIST::NODE* n = candidates.begin(); n; n = n->next) {
    SOURCE_POSITION* p = line->source_position(address, COFF_FILE::section_of(n));
    if (p) return p;
  }
  // The object is shared between calls, so the previous answer must be wiped; otherwise an address
  // without candidates would return the last caller's file.
  file_position.file = nullptr;
  file_position.line = 0;
  file_position.column = 0;
  if (candidates.begin()) file_position.file = info->file_name(address, COFF_FILE::section_of(candidates.begin()));
  return &file_position;
}

void DWARF_DEBUG::collect_symbols(SLIST& list) { info->get_symbols(list); }

// Keeps the subprograms and assembly ranges among the symbols. It appends without clearing the
// list first, unlike collect_address_entries() and collect_branches().
void DWARF_DEBUG::collect_functions(SLIST& list) {
  SLIST all(nullptr);
  info->get_symbols(all);
  for (SLIST::NODE* n = all.begin(); n; n = n->next) {
    DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
    if (s->is_function() || s->is_asm_range()) list.append(s);
  }
}

// Merges scopes, line entries and frame entries into one list ordered by section name and then
// start address, so entries of different kinds covering the same code come out near each other.
void DWARF_DEBUG::collect_address_entries(SLIST& list) {
  list.clear();
  info->get_scopes(list);
  line->collect_lines(list);
  frame->collect_frames(list);
  list.set_cmp_func(DWARF_ADDRESS_ENTRY::compare);
  list.sort(true);
}

void DWARF_DEBUG::set_min_instruction_length(uint8_t value) { line->set_min_instruction_length(value); }

void DWARF_DEBUG::collect_branches(SLIST& list) {
  list.clear();
  info->get_branches(&list);
  list.set_cmp_func(DWARF_BRANCH::compare);
  list.sort(true);
}

void DWARF_DEBUG::callees_at(uint32_t address, COFF_SECTION* section, SLIST& names) {
  info->callees_at(address, section, names);
}

// The info part is asked first and call frame data serves as the fallback. When neither knows, the
// size is set to 0 and the result is false, which tells an unknown size from a real 0.
bool DWARF_DEBUG::max_stack_size(uint32_t address, COFF_SECTION* section, uint32_t* size) {
  if (info->max_stack_size(address, section, size)) return true;
  if (frame->frame_size(address, section, size)) return true;
  if (size) *size = 0;
  return false;
}

// The index is built at the first call, so that resolving many branches does not scan the
// functions each time. It is not rebuilt: functions added later are not found. Functions without
// DW_AT_symbol_name are left out.
DWARF_SYMBOL* DWARF_DEBUG::callee_named(const char* name) {
  if (!callee_index) {
    callee_index = new SHASH(SHASH::str_hash, SHASH::str_cmp, 521);
    SLIST functions(nullptr);
    collect_functions(functions);
    for (SLIST::NODE* n = functions.begin(); n; n = n->next) {
      DWARF_SYMBOL* s = static_cast<DWARF_SYMBOL*>(n->item);
      DW_DIE_ATTR* a = s->die->find_attr(DW_AT_symbol_name);
      if (a) callee_index->add(static_cast<const void*>(a->text()), s);
    }
  }
  return static_cast<DWARF_SYMBOL*>(SHASH::data_of(callee_index->find(static_cast<const void*>(name))));
}

// ---- symbols ------------------------------------------------------------------------------

DWARF_SYMBOL::DWARF_SYMBOL(DW_DIE* d) : die(d) {
  if (!d) umsg()->die("DWARF_SYMBOL::DWARF_SYMBOL", "Cannot initialize a DWARF_SYMBOL with a NULL pointer");
}

TYPE* DWARF_SYMBOL::type() {
  DW_DIE_ATTR* a = die->find_attr(DW_AT_type);
  return a ? a->type_ref() : nullptr;
}

// A missing name gives only a debug message and null, not a fatal error, so callers must test the
// result.
const char* DWARF_SYMBOL::symbol_name() {
  DW_DIE_ATTR* a = die->find_attr(DW_AT_symbol_name);
  if (a && a->is_string()) return a->text();
  umsg()->debug("DW_AT_symbol_name not found for %s", dw_tag_text(die->tag));
  return nullptr;
}

bool DWARF_SYMBOL::is_veneer() { return die->has_attr(DW_AT_veneer); }
bool DWARF_SYMBOL::is_function() { return die->tag == DW_TAG_subprogram; }
bool DWARF_SYMBOL::is_asm_range() { return die->tag == DW_TAG_asm_range; }
bool DWARF_SYMBOL::is_variable() { return die->tag == DW_TAG_variable; }
bool DWARF_SYMBOL::is_skeletal() { return die->has_attr(DW_AT_skeletal); }
uint32_t DWARF_SYMBOL::low_pc() { return die->attr_number(DW_AT_low_pc); }

// The strict form: an entry whose address cannot be found goes to die(), except that a veneer
// without DW_AT_low_pc yields 0. Use known_address() where a missing address is expected.
uint32_t DWARF_SYMBOL::address() {
  const char* where = "DWARF_SYMBOL::address";
  if (is_function() || is_asm_range()) {
    DW_DIE_ATTR* low = die->find_attr(DW_AT_low_pc);
    if (low) return low->number();
    if (is_veneer()) return 0;
    if (die->has_attr(DW_AT_declaration))
      umsg()->die(where, "cannot take address of function declaration");
    else
      umsg()->die(where, "DW_AT_low_pc not found for %s", dw_tag_text(die->tag));
    return 0;
  }
  if (is_variable()) {
    DW_DIE_ATTR* loc = die->find_attr(DW_AT_location);
    if (loc) return loc->loc_expr(0);
    if (die->has_attr(DW_AT_declaration))
      umsg()->die(where, "cannot take address of variable declaration");
    else
      umsg()->die(where, "DW_AT_location not found for %s", dw_tag_text(die->tag));
    return 0;
  }
  umsg()->die(where, "illegal address request for %s", dw_tag_text(die->tag));
  return 0;
}

// The form of address() that does not die. For a function without DW_AT_low_pc it stores 0 and
// succeeds only for a veneer; when a variable or other entry fails, the output is left untouched.
bool DWARF_SYMBOL::known_address(uint32_t* address) {
  if (is_function() || is_asm_range()) {
    DW_DIE_ATTR* low = die->find_attr(DW_AT_low_pc);
    if (low) {
      *address = low->number();
      return true;
    }
    *address = 0;
    return is_veneer();
  }
  if (is_variable()) {
    DW_DIE_ATTR* loc = die->find_attr(DW_AT_location);
    DW_BLOCK* b = loc ? loc->block() : nullptr;
    // Only a location that begins with DW_OP_addr names a fixed address. Variables in registers or
    // on the stack use other operations and have none to report.
    if (!b || b->length == 0 || b->data[0] != DW_OP_addr) return false;
    *address = loc->loc_expr(0);
    return true;
  }
  return false;
}

// Tests beforehand the conditions under which size() would die, so the call below cannot end the
// process. Variables are turned down because their size depends on type information.
bool DWARF_SYMBOL::known_size(uint32_t* size) {
  if (!is_function() && !is_asm_range()) return false;
  DW_DIE_ATTR* low = die->find_attr(DW_AT_low_pc);
  DW_DIE_ATTR* high = die->find_attr(DW_AT_high_pc);
  if (!is_veneer() && (!low || !high || high->number() < low->number())) return false;
  *size = this->size();
  return true;
}

// For code the size is DW_AT_high_pc minus DW_AT_low_pc, the high address being the first one past
// the end: 0x100 to 0x120 gives 0x20. A veneer lacking either bound, or with them reversed, gives
// 0.
uint32_t DWARF_SYMBOL::size() {
  const char* where = "DWARF_SYMBOL::size";
  if (is_function() || is_asm_range()) {
    DW_DIE_ATTR* low = die->find_attr(DW_AT_low_pc);
    DW_DIE_ATTR* high = die->find_attr(DW_AT_high_pc);
    bool veneer = is_veneer();
    const char* text = nullptr;
    if (!veneer && !low)
      text = "DW_AT_low_pc not found for %s";
    else if (!veneer && !high)
      text = "DW_AT_high_pc not found for %s";
    else if (!veneer && high->number() < low->number())
      text = "DW_AT_low_pc is greater than DW_AT_high_pc for %s";
    if (text) {
      // The entry is printed before the fatal message so that the user can see which one was
      // malformed.
      die->print_entry(stdout, 0);
      umsg()->die(where, text, dw_tag_text(die->tag));
    }
    if (low && high && high->number() >= low->number()) return high->number() - low->number();
    return 0;
  }
  if (is_variable()) {
    DW_DIE_ATTR* t = die->find_attr(DW_AT_type);
    if (!t) return 0;
    if (t->form != DW_FORM_type_ref || !t->type_ref()) {
      umsg()->die(where, "type information must be exported to the type package before requesting the size of variables");
      return 0;
    }
    TYPE_PKG* pkg = die->info->pkg;
    // Type sizes are divided by the size of the target's unsigned char, giving addressable units:
    // a 32-bit type is 4 with 8-bit chars but 2 with 16-bit chars. Without a type package 8 is
    // assumed, and a unit of 0 yields 0 instead of a division by zero.
    int unit = pkg && pkg->t_uchar ? pkg->t_uchar->size() : 8;
    return unit ? static_cast<uint32_t>(t->type_ref()->size() / unit) : 0;
  }
  umsg()->die(where, "illegal address request for %s", dw_tag_text(die->tag));
  return 0;
}

// Code goes through low_pc_section(). A variable follows the same preference, relocation symbol
// before address lookup, but only for a fixed DW_OP_addr location; otherwise the result is null.
COFF_SECTION* DWARF_SYMBOL::section() {
  if (is_function() || is_asm_range()) return low_pc_section(die);
  if (is_variable()) {
    DW_DIE_ATTR* loc = die->find_attr(DW_AT_location);
    DW_BLOCK* b = loc ? loc->block() : nullptr;
    if (!b || b->length == 0 || b->data[0] != DW_OP_addr) return nullptr;
    if (loc->reloc && loc->reloc->refers_to_symbol()) {
      COFF_SYMBOL* s = loc->reloc->reloc_symbol();
      if (s) return s->section();
    }
    return die->info->file ? die->info->file->section_at(loc->loc_expr(0)) : nullptr;
  }
  return nullptr;
}

SOURCE_POSITION* DWARF_SYMBOL::source_position() {
  DWARF_DEBUG* c = container_of(die);
  SOURCE_POSITION* p = c ? c->source_position(address(), section()) : nullptr;
  if (!p) return nullptr;
  // Copied because the container may have returned its own shared object, which its next lookup
  // overwrites. This copy lasts until source_position() is called on another symbol.
  symbol_position = *p;
  return &symbol_position;
}

namespace {
// The DW_AT_name (in a string form) of an entry, or of the entry that its DW_AT_abstract_origin (an out-of-line copy
// of an inlined function) or DW_AT_specification (a definition made apart from its declaration)
// leads to; a chain is followed a few steps, so that a reference loop ends.
DW_DIE_ATTR* name_attr(DW_DIE* die) {
  // Looks at the entry itself and at most seven more along the chain. DW_AT_abstract_origin is
  // followed before DW_AT_specification, and a name that is not a string counts as missing.
  for (int step = 0; die && step < 8; ++step) {
    DW_DIE_ATTR* a = die->find_attr(DW_AT_name);
    if (a && a->is_string()) return a;
    DW_DIE* origin = die->referenced(DW_AT_abstract_origin);
    die = origin ? origin : die->referenced(DW_AT_specification);
  }
  return nullptr;
}
}  // namespace

// True for a compile unit even without DW_AT_name, because name() then falls back on symbol_name()
// and does not die. For other entries, check this before calling name().
bool DWARF_SYMBOL::has_name() { return name_attr(die) != nullptr || die->tag == DW_TAG_compile_unit; }

const char* DWARF_SYMBOL::name() {
  DW_DIE_ATTR* a = name_attr(die);
  if (a) return a->text();
  if (die->tag != DW_TAG_compile_unit) {
    umsg()->die("DWARF_SYMBOL::name", "DW_AT_name not found for %s", dw_tag_text(die->tag));
    return nullptr;
  }
  return symbol_name();
}

// ---- branches -----------------------------------------------------------------------------

DWARF_BRANCH::DWARF_BRANCH(DW_DIE* d) : die(d) {
  // The tag is checked before the fields are filled. The callee is looked up at once, which may
  // build the container's callee index.
  if (!d || d->tag != DW_TAG_branch)
    umsg()->die("DWARF_BRANCH::DWARF_BRANCH(DW_DIE*)", "Must initialize a DWARF_BRANCH with a DW_TAG_branch DIE");
  address = d->attr_number(DW_AT_low_pc);
  section = low_pc_section(d);
  get_callee();
}

bool DWARF_BRANCH::is_call() { return die->has_attr(DW_AT_call); }
bool DWARF_BRANCH::is_return() { return die->has_attr(DW_AT_return); }
bool DWARF_BRANCH::is_call_return() { return is_call() && is_return(); }

// Returns the callee already found, or null when the branch is not a call or carries no name. A
// failed lookup is not remembered, so a later call tries again.
DWARF_SYMBOL* DWARF_BRANCH::get_callee() {
  if (callee || !is_call() || !die->has_attr(DW_AT_name)) return callee;
  DWARF_DEBUG* c = container_of(die);
  DWARF_SYMBOL* found = c ? c->callee_named(die->attr_text(DW_AT_name)) : nullptr;
  // Placed in memory from the info part's allocator, so it must not be deleted. It is a separate
  // symbol object over the same entry as the one in the index.
  if (found) callee = new (die->info->alloc(sizeof(DWARF_SYMBOL))) DWARF_SYMBOL(found->die);
  return callee;
}

void DWARF_BRANCH::print(FILE* fp) {
  std::fprintf(fp, "0x%08lx %-20s C:%c R:%c CR:%c\n", static_cast<unsigned long>(address), COFF_SECTION::name_of(section),
               is_call() ? 'Y' : 'N', is_return() ? 'Y' : 'N', is_call_return() ? 'Y' : 'N');
}

// Section name decides first and the address only breaks ties, so 0x500 in .cinit sorts before
// 0x100 in .text. Without a section on both sides only addresses count. They are compared, not
// subtracted, since an unsigned difference would wrap.
int DWARF_BRANCH::compare(const void* a, const void* b) {
  const DWARF_BRANCH* x = static_cast<const DWARF_BRANCH*>(a);
  const DWARF_BRANCH* y = static_cast<const DWARF_BRANCH*>(b);
  if (x->section && y->section) {
    int r = std::strcmp(x->section->section_name(), y->section->section_name());
    if (r) return r < 0 ? -1 : 1;
  }
  return x->address < y->address ? -1 : (x->address > y->address ? 1 : 0);
}

// ---- address entries ----------------------------------------------------------------------

DWARF_ADDRESS_ENTRY::DWARF_ADDRESS_ENTRY(DW_DIE* die, DW_DIE* parent)
    : kind(die ? SCOPE : VOID_ENTRY), children(nullptr), object(die), parent_die(parent) {}
// A null object makes a VOID_ENTRY, as in the other constructors: it starts and ends at 0, has no
// section, and release() ignores it.
DWARF_ADDRESS_ENTRY::DWARF_ADDRESS_ENTRY(LINE_SEQUENCE* seq)
    : kind(seq ? LINE_SEQ : VOID_ENTRY), children(nullptr), object(seq) {}
DWARF_ADDRESS_ENTRY::DWARF_ADDRESS_ENTRY(LINE_ROW* row)
    : kind(row ? LINE_ROW_ENTRY : VOID_ENTRY), children(nullptr), object(row) {}
DWARF_ADDRESS_ENTRY::DWARF_ADDRESS_ENTRY(CFA_ROW* instr)
    : kind(instr ? CFA_INSTR : VOID_ENTRY), children(nullptr), object(instr) {}
// The frame part is kept because release() needs it to remove the entry.
DWARF_ADDRESS_ENTRY::DWARF_ADDRESS_ENTRY(CFA_FDE* fde, DEBUG_FRAME* f)
    : kind(fde ? FDE_ENTRY : VOID_ENTRY), children(nullptr), object(fde), frame(f) {}

uint32_t DWARF_ADDRESS_ENTRY::start() {
  switch (kind) {
    case SCOPE: return static_cast<DW_DIE*>(object)->attr_number(DW_AT_low_pc);
    case LINE_SEQ: return static_cast<LINE_SEQUENCE*>(object)->start;
    case LINE_ROW_ENTRY: return static_cast<LINE_ROW*>(object)->address;
    case CFA_INSTR: return static_cast<CFA_ROW*>(object)->location;
    case FDE_ENTRY: return static_cast<CFA_FDE*>(object)->initial_location;
    default: return 0;
  }
}

// The address just past the entry. A scope without DW_AT_high_pc, a line row and a frame
// instruction end where they start, which marks them as placeholders of length 0. A frame entry at
// 0x100 with range 0x20 ends at 0x120.
uint32_t DWARF_ADDRESS_ENTRY::end() {
  switch (kind) {
    case SCOPE: {
      DW_DIE* d = static_cast<DW_DIE*>(object);
      return d->has_attr(DW_AT_high_pc) ? d->attr_number(DW_AT_high_pc) : d->attr_number(DW_AT_low_pc);
    }
    case LINE_SEQ: return static_cast<LINE_SEQUENCE*>(object)->end;
    case FDE_ENTRY: {
      CFA_FDE* f = static_cast<CFA_FDE*>(object);
      return f->initial_location + f->address_range;
    }
    default: return start();
  }
}

COFF_SECTION* DWARF_ADDRESS_ENTRY::section() {
  switch (kind) {
    case SCOPE: return low_pc_section(static_cast<DW_DIE*>(object));
    case LINE_SEQ: return static_cast<LINE_SEQUENCE*>(object)->section;
    case LINE_ROW_ENTRY: return static_cast<LINE_ROW*>(object)->sequence->section;
    case CFA_INSTR: return static_cast<CFA_ROW*>(object)->section;
    case FDE_ENTRY: return static_cast<CFA_FDE*>(object)->section;
    default: return nullptr;
  }
}

void DWARF_ADDRESS_ENTRY::print(FILE* fp) {
  // Indexed by kind, so the order must follow the enumeration from VOID_ENTRY to FDE_ENTRY; the
  // test below keeps other values out of the array.
  static const char* const names[] = {"VOID ENTRY", "DIE", "LINE ENTRY SEQUENCE", "LINE ENTRY", "CALL FRAME INSTR",
                                      "FDE ENTRY"};
  const char* kind_name = kind >= 0 && kind <= FDE_ENTRY ? names[kind] : "UNKNOWN";
  std::fprintf(fp, "0x%08lx 0x%08lx 0x%08lx %-20s %-20s\n", static_cast<unsigned long>(start()),
               static_cast<unsigned long>(end()), static_cast<unsigned long>(length()), kind_name,
               COFF_SECTION::name_of(section()));
}

int DWARF_ADDRESS_ENTRY::compare(const void* a, const void* b) {
  // The sort passes const pointers, while start() and section() are not const methods. Nothing is
  // modified here.
  DWARF_ADDRESS_ENTRY* x = const_cast<DWARF_ADDRESS_ENTRY*>(static_cast<const DWARF_ADDRESS_ENTRY*>(a));
  DWARF_ADDRESS_ENTRY* y = const_cast<DWARF_ADDRESS_ENTRY*>(static_cast<const DWARF_ADDRESS_ENTRY*>(b));
  COFF_SECTION* sx = x->section();
  COFF_SECTION* sy = y->section();
  if (sx && sy) {
    int r = std::strcmp(sx->section_name(), sy->section_name());
    if (r) return r < 0 ? -1 : 1;
  }
  uint32_t p = x->start(), q = y->start();
  return p < q ? -1 : (p > q ? 1 : 0);
}

// Detaches the object from the structure that owns it, so that later queries and write() no longer
// meet it. The entry itself stays in existence as a VOID_ENTRY, which makes a second release()
// harmless.
void DWARF_ADDRESS_ENTRY::release() {
  if (kind == VOID_ENTRY) return;
  // Children go first, while the sequence or frame entry through which their own removal finds its
  // list is still attached.
  for (SLIST::NODE* n = children.begin(); n; n = n->next) static_cast<DWARF_ADDRESS_ENTRY*>(n->item)->release();
  switch (kind) {
    case SCOPE:
      if (parent_die) parent_die->remove_child(static_cast<DW_DIE*>(object));
      parent_die = nullptr;
      break;
    case LINE_SEQ: {
      LINE_SEQUENCE* seq = static_cast<LINE_SEQUENCE*>(object);
      seq->unit->remove_sequence(seq);
      break;
    }
    case LINE_ROW_ENTRY: {
      LINE_ROW* row = static_cast<LINE_ROW*>(object);
      SLIST& rows = row->sequence->rows;
      for (SLIST::NODE* n = rows.begin(); n; n = n->next)
        if (n->item == row) {
          // The loop must end right after the erase, because n no longer refers to a valid node.
          rows.erase(n);
          break;
        }
      break;
    }
    case CFA_INSTR: {
      CFA_ROW* row = static_cast<CFA_ROW*>(object);
      if (row->fde && row->fde->cie) {
        std::vector<CFA_ROW*>& rows = row->fde->rows;
        for (size_t i = 0; i < rows.size(); ++i)
          if (rows[i] == row) {
            rows.erase(rows.begin() + static_cast<long>(i));
            break;
          }
      }
      break;
    }
    case FDE_ENTRY:
      if (frame) frame->remove_fde(static_cast<CFA_FDE*>(object));
      break;
  }
  kind = VOID_ENTRY;
  object = nullptr;
}

// Moves the entry by writing straight into the parsed object. Shrinking a real range to length 0
// releases it, while a placeholder moved with length 0 stays. Children are not adjusted, so the
// caller has to move them separately.
void DWARF_ADDRESS_ENTRY::set_range(uint32_t new_start, uint32_t new_length) {
  // Both bounds are taken before the switch changes the object, because the warning at the end
  // compares the old ones.
  uint32_t old_start = start(), old_end = end();
  if (old_end != old_start && new_length == 0) {
    release();
    return;
  }
  switch (kind) {
    case SCOPE: {
      DW_DIE* d = static_cast<DW_DIE*>(object);
      DW_DIE_ATTR* low = d->find_attr(DW_AT_low_pc);
      if (!low) break;
      low->value = new_start;
      DW_DIE_ATTR* high = d->find_attr(DW_AT_high_pc);
      // DW_AT_high_pc is stored as an address, not a length: start 0x200 with length 0x40 stores
      // 0x240. A scope without the attribute does not gain one, so its length is dropped.
      if (high) high->value = static_cast<uint32_t>(new_start + new_length);
      break;
    }
    case LINE_SEQ: {
      LINE_SEQUENCE* seq = static_cast<LINE_SEQUENCE*>(object);
      seq->start = new_start;
      seq->end = new_start + new_length;
      break;
    }
    // A line row, like a frame instruction, is a single point, so only the start is used and
    // new_length is ignored.
    case LINE_ROW_ENTRY: static_cast<LINE_ROW*>(object)->address = new_start; break;
    case CFA_INSTR: static_cast<CFA_ROW*>(object)->location = new_start; break;
    case FDE_ENTRY: {
      CFA_FDE* f = static_cast<CFA_FDE*>(object);
      f->initial_location = new_start;
      f->address_range = new_length;
      break;
    }
    default: break;
  }
  // The change has already been made by now, so print() shows the new state; this is a warning and
  // does not undo anything.
  if (old_end == old_start && new_length != 0) {
    print(stdout);
    umsg()->apperror("turning an address placeholder into a range of addresses; DWARF debug information may be incorrect");
  }
}

}  // namespace VARNEL

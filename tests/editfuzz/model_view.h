#pragma once
// The whole-model judge of the object-file harnesses: what a model holds, as lines of text that a
// file saved from it, read back, must hold too. Compared line for line (as two sorted lists), the
// view of the model as it stood at a save and that of the saved file read back show a section lost,
// one section's bytes replaced by another's, a symbol, relocation, segment member, dynamic entry or
// group member gone or changed, whatever the operations were.
//
// What a save derives is left out of the lines, all of it listed here (DERIVED), so that a line
// holds only what the model says and the file must keep:
//   - file offsets (sections, segments, tables) and the sizes of segments: the layout's;
//   - string offsets and indexes (sections, symbols, versions): names stand for them, linked
//     sections are named, a symbol's section is named, a relocation names its symbol;
//   - the bytes and sizes of the tables a save writes from their entries (symbol, string,
//     relocation, hash, version, dynamic, group, extended-index, build-attribute, segment-attribute,
//     section-flag and alias tables): their entries are lines of their own;
//   - the sh_info of a symbol table (its first global) and of a version table (its count);
//   - a symbol of a deleted section: a local one of the static table goes, any other becomes
//     undefined (keeping its value);
//   - a relocation whose field does not lie inside the section it relocates goes (a warning), and so
//     does one whose symbol goes (deleted, or a local one of the static table with its section);
//   - the segments' members: a segment describes what lies in the memory its sections span (a
//     segment made over two sections holds all between them);
//   - the dynamic linking tables that grew, and those a save makes for a model read without section
//     headers (VIEW_OPTIONS);
//   - a model read without section headers: the table of section names;
//   - a group left without members goes, with the symbols defined in its section; a dynamic
//     relocation table left without entries goes with its dynamic entries (its symbols as those of
//     a deleted section), and so does a version
//     table left without versions (a need entry left without needed versions goes), the version
//     symbol table with the last of them;
//   - the numeric values of the dynamic entries that a save makes from sections (addresses and
//     sizes of the tables): named by the section they point at, sizes and counts left out;
//   - VX-COFF: the time stamp when the model has none (the save stamps it), the counts of
//     relocations and line numbers in the section headers.
// Two saves of one model, and a model saved and a fresh read of its file with the same edits
// saved, must write the same bytes, but for the file offset of an ELF section without file bytes
// (SHT_NOBITS), which places nothing (of_session.cpp).
#include <cstdint>
#include <string>
#include <vector>

namespace OFE {
class OBJECT_FILE;
class OF_SECTION;
}

namespace editfuzz {

// What the edits made that a save settles as it sees fit.
struct VIEW_OPTIONS {
  // The dynamic linking tables may have grown (dynamic symbols or strings added or renamed, versions
  // added, a table made larger): the save places those that grew over their neighbours behind all
  // else, in the loadable segment that reaches highest. Their addresses and the segments that hold
  // them are the save's.
  bool dynamic_tables_placed = false;
  // The hash tables (SHT_HASH, SHT_GNU_HASH) deleted, which the save makes anew from the dynamic
  // symbols: one the model no longer has is seen as the save makes it.
  std::vector<uint32_t> remade_hash_tables;
  // The model is a file as written (read back, not edited): its segments are what their program
  // headers say. Otherwise they are what their sections span.
  bool as_written = false;
  // The dynamic linking information is listed (and read first, when the model has not read it).
  // The model is seen before the save reads it: reading it may change the model (a section the
  // information takes for a copy of one of its tables is deleted), which the file then shows.
  bool dynamic = true;
  // The sections of the dynamic linking tables, and those of code and data that hold the dynamic
  // symbols, are left out: a save of a model read without section headers that had not read its
  // dynamic linking information makes them.
  bool without_dynamic_tables = false;
  // Lines of what the model holds of its layout (each segment's program header and the objects it
  // is made of, each section's header and its index in the section table), to compare a model with
  // itself: a refused save leaves them as they were.
  bool objects = false;
};

// The lines of a model (an ELF or a VX-COFF file, open or read back), sorted.
std::vector<std::string> model_view(OFE::OBJECT_FILE* f, const VIEW_OPTIONS& options = VIEW_OPTIONS());
// A view without the lines of VIEW_OPTIONS::objects.
std::vector<std::string> without_objects(const std::vector<std::string>& lines);
// The lines only one of two views holds: the first few of each ("" when the views are equal).
std::string view_differences(const std::vector<std::string>& model, const std::vector<std::string>& back);
// A short digest of bytes (FNV-1a, 64 bits, with the length).
std::string digest(const std::string& bytes);
// The bytes of a section.
std::string section_bytes(OFE::OF_SECTION* s);

}  // namespace editfuzz

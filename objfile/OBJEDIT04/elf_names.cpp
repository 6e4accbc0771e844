// Names of ELF header values, and the text and XML dumps of an ELF file.
#include <cstdio>

#include "base/FILEIO/fhm.h"
#include "base/CONTAINERS/text_table.h"
#include "base/XML/xmlgen.h"
#include "objfile/OBJEDIT04/elf_file.h"
#include "objfile/OBJEDIT04/elf_segment.h"
#include "objfile/OBJEDIT04/elf_section.h"
#include "objfile/OBJEDIT04/of_machine_db.h"
#include "objfile/OBJEDIT04/of_xmltags.h"

namespace OFE {

namespace {

// One row of a name table: the number, the symbolic name returned when form is true, and the
// readable description returned when it is false.
struct NAME_ROW {
  unsigned value;
  const char* name;
  const char* description;
};

const NAME_ROW machine_rows[] = {
#include "objfile/OBJEDIT04/elf_names_table.inc"
};

// The rows are searched by value, so gaps are allowed: 4 and 5 have no row and end up as a
// hexadecimal name in ei_osabi_name().
const NAME_ROW osabi_rows[] = {
    {0, "ELFOSABI_NONE", "None specified"},
    {1, "ELFOSABI_HPUX", "Hewlett-Packard HP-UX"},
    {2, "ELFOSABI_NETBSD", "NetBSD"},
    {3, "ELFOSABI_LINUX", "Linux"},
    {6, "ELFOSABI_SOLARIS", "Sun Solaris"},
    {7, "ELFOSABI_AIX", "AIX"},
    {8, "ELFOSABI_IRIX", "IRIX"},
    {9, "ELFOSABI_FREEBSD", "FreeBSD"},
    {10, "ELFOSABI_TRU64", "Compaq TRU64 UNIX"},
    {11, "ELFOSABI_MODESTO", "Novell Modesto"},
    {12, "ELFOSABI_OPENBSD", "Open BSD"},
    {13, "ELFOSABI_OPENVMS", "Open VMS"},
    {14, "ELFOSABI_NSK", "Hewlett-Packard Non-Stop Kernel"},
    {15, "ELFOSABI_AROS", "Amiga Research OS"},
};

// Linear search that returns the first match, so of two rows with the same value the earlier one
// wins. Taking the array by reference lets the compiler supply its length; the pointer returned
// leads into the static table and stays valid.
template <size_t N> const NAME_ROW* find_row(const NAME_ROW (&rows)[N], unsigned value) {
  for (const NAME_ROW& r : rows)
    if (r.value == value) return &r;
  return nullptr;
}

}  // namespace

// Throughout these name functions, form picks the symbolic constant for the XML dump, and its
// absence picks the readable phrase for the text dump. An unknown value still yields a string, so
// callers can print the result without a null test.
const char* ELF_FILE::ei_class_name(unsigned value, bool form) {
  switch (value) {
    case 0: return form ? "ELFCLASSNONE" : "invalid class";
    case 1: return form ? "ELFCLASS32" : "32-bit objects";
    case 2: return form ? "ELFCLASS64" : "64-bit objects";
    default: return form ? "ELFCLASSUNKNOWN" : "unknown class";
  }
}

const char* ELF_FILE::ei_data_name(unsigned value, bool form) {
  switch (value) {
    case 0: return form ? "ELFDATANONE" : "unspecified endian";
    case 1: return form ? "ELFDATA2LSB" : "little endian";
    case 2: return form ? "ELFDATA2MSB" : "big endian";
    default: return form ? "ELFDATAUNKNOWN" : "unknown endian";
  }
}

const char* ELF_FILE::e_type_name(unsigned value, bool form) {
  switch (value) {
    case 0: return form ? "ET_NONE" : "no file type";
    case 1: return form ? "ET_REL" : "relocatable file";
    case 2: return form ? "ET_EXEC" : "executable file";
    case 3: return form ? "ET_DYN" : "shared object file";
    case 4: return form ? "ET_CORE" : "core file";
    default: return "unknown file type";
  }
}

// Values above 159 are reported as unknown without consulting the table; a row added for a higher
// number has no effect until this limit is raised as well.
const char* ELF_FILE::e_machine_name(unsigned value, bool form) {
  const NAME_ROW* r = value <= 159 ? find_row(machine_rows, value) : nullptr;
  if (!r) return form ? "EM_UNKNOWN" : "unknown machine";
  return form ? r->name : r->description;
}

// The machine database is asked first because OS ABI numbers can have a machine-specific meaning;
// its answer counts only if it reports success and also supplies a text. The generic table comes
// next, and a hexadecimal name is the last resort.
const char* ELF_FILE::ei_osabi_name(unsigned value, bool form) {
  const char* text = nullptr;
  if (machine_db()->elf_ei_osabi_name(this, value, form, &text) && text) return text;
  if (const NAME_ROW* r = find_row(osabi_rows, value)) return form ? r->name : r->description;
  // The buffer is static so that the pointer outlives the call. The next unknown value overwrites
  // it, so the text must be used or copied before then. Value 5, for example, gives
  // "ELFOSABI_0x05".
  static char buf[32];
  std::snprintf(buf, sizeof buf, "ELFOSABI_0x%02x", value & 0xffu);
  return buf;
}

// Flag bits have no generic names, so without an answer from the machine database the result is an
// empty string, which both dumps take as a sign to leave the bit out.
const char* ELF_FILE::e_flag_name(uint32_t flag, bool form) {
  const char* text = nullptr;
  if (machine_db()->elf_e_flag_name(this, flag, form, &text) && text) return text;
  return "";
}

// Collects the ELF rows in a table of its own, r being the next free row: the label is written at
// r and the value at r++, so both land on the same row.
void ELF_FILE::generate_file_info(TEXT_TABLE& out) {
  TEXT_TABLE t;
  int r = 0;
  t.set_text(r, 0, "ELF Class:");
  t.set_text(r++, 1, "%s", ei_class_name(header_m.e_ident[EI_CLASS], false));
  // The ABI version is read in the light of the OS ABI, so both rows are left out when the latter
  // is 0.
  if (header_m.e_ident[EI_OSABI] != 0) {
    t.set_text(r, 0, "ELF OSABI:");
    t.set_text(r++, 1, "%s", ei_osabi_name(header_m.e_ident[EI_OSABI], false));
    t.set_text(r, 0, "ELF ABIVERSION:");
    t.set_text(r++, 1, "%d", static_cast<int>(header_m.e_ident[EI_ABIVERSION]));
  }
  t.set_text(r, 0, "ELF e_flags:");
  t.set_text(r++, 1, "0x%08x", static_cast<unsigned>(header_m.e_flags));
  // Tests one bit at a time, so e_flags of 0x5 asks for the names of 0x1 and 0x4. A field of
  // several bits is therefore looked up bit by bit, and bits without a name show only in the
  // hexadecimal row above.
  for (int b = 0; b < 32; ++b) {
    uint32_t bit = 1u << b;
    if (!(header_m.e_flags & bit)) continue;
    const char* n = e_flag_name(bit, false);
    if (n && n[0]) {
      t.set_text(r, 0, "ELF e_flag:");
      t.set_text(r++, 1, "%s", n);
    }
  }
  // The rows already in out are appended to the ELF rows before the combined table replaces it;
  // assigning first would lose them.
  t.append_rows(out);
  out = t;
  OBJECT_FILE::generate_file_info(out);
}

int ELF_FILE::save_text(FHM_FILE* file) {
  OBJECT_FILE::save_text(file);
  if (disp_flag("segments")) segment_table()->save_text(file->fp());
  elf_section_table()->save_text(file);
  return 0;
}

// Elements are written in nested order, so each tag_begin needs its tag_end on every path. The
// header and segment parts depend on display flags, while the section table is handed its turn
// regardless and decides for itself what to write.
int ELF_FILE::save_xml(XMLGEN& xml) {
  xml.tag_begin(xml_tag(XT_ELF));
  xml.tag_value(xml_tag(XT_ELF_XML_VERSION), static_cast<unsigned long>(xml_version_m));
  xml.tag_value(xml_tag(XT_FILE_LENGTH), file_length());
  if (start_offset() != 0) xml.tag_value(xml_tag(XT_FILE_OFFSET), start_offset());
  if (disp_flag("header")) {
    const Elf32_Ehdr& h = header_m;
    xml.tag_begin(xml_tag(XT_ELF32_EHDR));
    // The tag is computed by adding to XT_EI_MAG0, so the four magic-number tags must stay
    // consecutive in the tag enumeration.
    for (unsigned i = 0; i < 4; ++i) xml.tag_value(xml_tag(static_cast<OF_XMLTAG_ID>(XT_EI_MAG0 + i)), static_cast<unsigned long>(h.e_ident[i]));
    xml.tag_value(xml_tag(XT_EI_CLASS), ei_class_name(h.e_ident[EI_CLASS], true));
    xml.tag_value(xml_tag(XT_EI_DATA), ei_data_name(h.e_ident[EI_DATA], true));
    xml.tag_value(xml_tag(XT_EI_VERSION), static_cast<unsigned long>(h.e_ident[EI_VERSION]));
    xml.tag_value(xml_tag(XT_EI_OSABI), ei_osabi_name(h.e_ident[EI_OSABI], true));
    xml.tag_value(xml_tag(XT_EI_ABIVERSION), static_cast<unsigned long>(h.e_ident[EI_ABIVERSION]));
    xml.tag_value(xml_tag(XT_E_TYPE), e_type_name(h.e_type, true));
    xml.tag_value(xml_tag(XT_E_MACHINE), e_machine_name(h.e_machine, true));
    xml.tag_value(xml_tag(XT_E_ENTRY), static_cast<unsigned long>(h.e_entry));
    xml.tag_value(xml_tag(XT_E_PHOFF), static_cast<unsigned long>(h.e_phoff));
    xml.tag_value(xml_tag(XT_E_SHOFF), static_cast<unsigned long>(h.e_shoff));
    xml.tag_begin(xml_tag(XT_E_FLAGS));
    // The enclosing element is written even when no bit has a name, which leaves it empty.
    for (int b = 0; b < 32; ++b) {
      uint32_t bit = 1u << b;
      if (!(h.e_flags & bit)) continue;
      const char* n = e_flag_name(bit, false);
      if (n && n[0]) xml.tag_value(xml_tag(XT_E_FLAGS_FLAG), n);
    }
    xml.tag_end(xml_tag(XT_E_FLAGS));
    xml.tag_value(xml_tag(XT_E_EHSIZE), static_cast<unsigned long>(h.e_ehsize));
    xml.tag_value(xml_tag(XT_E_PHENTSIZE), static_cast<unsigned long>(h.e_phentsize));
    xml.tag_value(xml_tag(XT_E_PHNUM), static_cast<unsigned long>(h.e_phnum));
    xml.tag_value(xml_tag(XT_E_SHENTSIZE), static_cast<unsigned long>(h.e_shentsize));
    xml.tag_value(xml_tag(XT_E_SHNUM), static_cast<unsigned long>(h.e_shnum));
    xml.tag_value(xml_tag(XT_E_SHSTRNDX), static_cast<unsigned long>(h.e_shstrndx));
    xml.tag_end(xml_tag(XT_ELF32_EHDR));
  }
  if (disp_flag("segments")) segment_table()->save_xml(xml);
  elf_section_table()->save_xml(xml);
  xml.tag_end(xml_tag(XT_ELF));
  return 0;
}

}  // namespace OFE

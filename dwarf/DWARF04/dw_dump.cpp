// The editor's dumps: every DWARF section of the file as text and as XML, kind after kind, under
// the display flags.
#include <cstdio>
#include <string>

#include "base/FILEIO/fhm.h"
#include "base/FILEIO/output_file.h"
#include "base/XML/xmlgen.h"
#include "dwarf/DWARF04/dw_abbrev.h"
#include "dwarf/DWARF04/dw_edit.h"
#include "dwarf/DWARF04/dw_frame.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_line.h"
#include "dwarf/DWARF04/dw_loc.h"
#include "dwarf/DWARF04/dw_macinfo.h"
#include "dwarf/DWARF04/dw_str.h"
#include "objfile/OBJEDIT04/object_file.h"

namespace DWE {

// Writes the DWARF sections of one editor as text or as XML. Both dumps go the same way: make the
// display flags if there are none, read the line and macro programs, load the entries when lists
// are wanted, then go through the section kinds in a fixed order, each under its own flag. The
// sections write themselves, except the name and address tables, which the editor writes from
// their section records. The forms that take a file name wrap the ones that take an open file and
// turn a message from the writer into an editor error.
DW_DISPFLAGS::DW_DISPFLAGS() {
  // Each pair is a flag's name and its description. The dumps ask for flags by these names as
  // string literals, so a name changed here must be changed in both of them.
  const char* const flags[][2] = {
      {"dabbrev", ".debug_abbrev information"},   {"daranges", ".debug_aranges information"},
      {"dframe", ".debug_frame information"},     {"dinfo", ".debug_info information"},
      {"dline", ".debug_line information"},       {"dloc", ".debug_loc information"},
      {"dmacinfo", ".debug_macinfo information"}, {"dpubnames", ".debug_pubnames information"},
      {"dpubtypes", ".debug_pubtypes information"}, {"dranges", ".debug_ranges information"},
      {"dstr", ".debug_str information"},         {"regtable", "register tables"},
      {"types", "type information"}};
  for (const auto& f : flags) register_flag(f[0], f[1], true);
}

int DWARF_EDITOR::save_text(FHM_FILE* file) {
  // Defaults are set only when the flags object is made: flags that exist already keep their
  // settings through later dumps.
  if (!disp_flags_m) {
    disp_flags_m = new DW_DISPFLAGS();
    disp_flags_m->set_ascii_defaults();
  }
  // Called for the reading alone, whatever the flags say: line programs are paired with their
  // units as they are read, so this comes before the entries are written.
  for (unsigned i = 0; i < linenum(); ++i) debug_line(i);
  for (unsigned i = 0; i < macinfonum(); ++i) debug_macinfo(i);
  // The list sections are read where the entries name their lists.
  if (disp_flag("dloc") || disp_flag("dranges"))
    for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->for_each_die([](DW_INFO_DIE* d) { d->attrs(); });
  // The results are or-ed together, so a failing section does not stop the ones after it. The
  // total is a mask, not a code: results 1 and 2 give 3.
  int status = 0;
  if (disp_flag("dabbrev"))
    for (unsigned i = 0; i < abbrevnum(); ++i) status |= debug_abbrev(i)->save_text(file);
  if (disp_flag("dinfo"))
    for (unsigned i = 0; i < infonum(); ++i) status |= debug_info(i)->save_text(file);
  if (disp_flag("dline"))
    for (unsigned i = 0; i < linenum(); ++i) status |= debug_line(i)->save_text(file);
  if (disp_flag("dframe"))
    for (unsigned i = 0; i < framenum(); ++i) status |= debug_frame(i)->save_text(file);
  if (disp_flag("dloc"))
    for (unsigned i = 0; i < locnum(); ++i) status |= debug_loc(i)->save_text(file);
  if (disp_flag("dranges"))
    for (unsigned i = 0; i < rangesnum(); ++i) status |= debug_ranges(i)->save_text(file);
  if (disp_flag("dmacinfo"))
    for (unsigned i = 0; i < macinfonum(); ++i) status |= debug_macinfo(i)->save_text(file);
  // Both name tables share one writer; only the section record tells them apart.
  if (disp_flag("dpubnames"))
    for (unsigned i = 0; i < pubnamesnum(); ++i) status |= save_text_pubnames(section_record(DWK_PUBNAMES, i), file);
  if (disp_flag("dpubtypes"))
    for (unsigned i = 0; i < pubtypesnum(); ++i) status |= save_text_pubnames(section_record(DWK_PUBTYPES, i), file);
  if (disp_flag("daranges"))
    for (unsigned i = 0; i < arangesnum(); ++i) status |= save_text_aranges(section_record(DWK_ARANGES, i), file);
  if (disp_flag("dstr"))
    for (unsigned i = 0; i < strnum(); ++i) status |= debug_str(i)->save_text(file);
  return status;
}

int DWARF_EDITOR::save_text(const char* file_name) {
  std::string message;
  const int status = OUTPUT_FILE::write_whole(
      file_name, "w", [this](FHM_FILE* file) { return save_text(file); }, &message);
  // The message goes through "%s" because a percent sign in it, say from a file name, would
  // otherwise be read as a conversion. A nonzero status with no message sets no error here and
  // reaches the caller only as the return value.
  if (!message.empty()) set_error(DWE_FILE_ACCESS, "%s", message.c_str());
  return status;
}

// Abbreviations have no part in this dump, so "dabbrev" changes nothing here.
int DWARF_EDITOR::save_xml(XMLGEN& xml) {
  // The flags are made here too, so that a first dump in XML is not empty.
  if (!disp_flags_m) {
    disp_flags_m = new DW_DISPFLAGS();
    disp_flags_m->set_ascii_defaults();
  }
  for (unsigned i = 0; i < linenum(); ++i) debug_line(i);
  for (unsigned i = 0; i < macinfonum(); ++i) debug_macinfo(i);
  // The list sections are read where the entries name their lists.
  if (disp_flag("dloc") || disp_flag("dranges"))
    for (unsigned i = 0; i < infonum(); ++i) debug_info(i)->for_each_die([](DW_INFO_DIE* d) { d->attrs(); });
  // The enclosing element; the reference is kept so that the same tag opens and closes it.
  XMLTAG& dwarf = *OFE::OBJECT_FILE::xmltag(0xFF);
  xml.tag_begin(dwarf);
  xml.tag_value(*OFE::OBJECT_FILE::xmltag(0x100), static_cast<unsigned long>(xml_version_m));
  int status = 0;
  if (disp_flag("dinfo"))
    for (unsigned i = 0; i < infonum(); ++i) status |= debug_info(i)->save_xml(xml);
  if (disp_flag("dline"))
    for (unsigned i = 0; i < linenum(); ++i) status |= debug_line(i)->save_xml(xml);
  if (disp_flag("dframe"))
    for (unsigned i = 0; i < framenum(); ++i) status |= debug_frame(i)->save_xml(xml);
  if (disp_flag("dloc"))
    for (unsigned i = 0; i < locnum(); ++i) status |= debug_loc(i)->save_xml(xml);
  if (disp_flag("dranges"))
    for (unsigned i = 0; i < rangesnum(); ++i) status |= debug_ranges(i)->save_xml(xml);
  if (disp_flag("dmacinfo"))
    for (unsigned i = 0; i < macinfonum(); ++i) status |= debug_macinfo(i)->save_xml(xml);
  if (disp_flag("dpubnames"))
    for (unsigned i = 0; i < pubnamesnum(); ++i) status |= save_xml_pubnames(section_record(DWK_PUBNAMES, i), xml);
  if (disp_flag("dpubtypes"))
    for (unsigned i = 0; i < pubtypesnum(); ++i) status |= save_xml_pubnames(section_record(DWK_PUBTYPES, i), xml);
  if (disp_flag("daranges"))
    for (unsigned i = 0; i < arangesnum(); ++i) status |= save_xml_aranges(section_record(DWK_ARANGES, i), xml);
  if (disp_flag("dstr"))
    for (unsigned i = 0; i < strnum(); ++i) status |= debug_str(i)->save_xml(xml);
  // Nothing returns between the opening and this line, so the element is closed even when a
  // section reports a failure.
  xml.tag_end(dwarf);
  return status;
}

int DWARF_EDITOR::save_xml(FHM_FILE* file) {
  file->set_persistent(true);
  XMLGEN xml(file->fp());
  return save_xml(xml);
}

int DWARF_EDITOR::save_xml(const char* file_name) {
  std::string message;
  // The lambda's argument is an FHM_FILE*, which selects the open-file overload and not this one
  // again.
  const int status = OUTPUT_FILE::write_whole(
      file_name, "w", [this](FHM_FILE* file) { return save_xml(file); }, &message);
  if (!message.empty()) set_error(DWE_FILE_ACCESS, "%s", message.c_str());
  return status;
}

}  // namespace DWE

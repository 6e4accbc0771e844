// The tags of the object-file XML dumps by name: the ids of the XML tag table
// (of_xmltags_table.inc), generated from it, and the tag an id names.
#pragma once

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_xmltag_ids.h"

namespace OFE {

inline XMLTAG& xml_tag(OF_XMLTAG_ID id) { return *OBJECT_FILE::xmltag(id); }

}  // namespace OFE

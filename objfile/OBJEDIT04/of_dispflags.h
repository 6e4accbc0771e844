// Named display flags that select what a text dump of an object file shows.
#pragma once

#include "base/CONTAINERS/strflags.h"

namespace OFE {

class OF_DISPFLAGS : public STRFLAGS {
 public:
  OF_DISPFLAGS();
  // Every flag on except "rawdata".
  void set_ascii_defaults();
};

}  // namespace OFE

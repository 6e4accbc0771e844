#pragma once

// Name of this build of the tools, printed by the demo.
const char *korrin_build_name();

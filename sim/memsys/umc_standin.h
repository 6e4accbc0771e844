// The program side of the unified memory controller until its model is built: every fetch request
// is served at once. Requested fetch packets still go through the program cache, so its
// statistics count them; the controller's own timing (queue, second-level latency) is absent.
#pragma once

#include "sim/engine/fetch_models.h"

extern const UmcFetchOps umc_standin_ops;

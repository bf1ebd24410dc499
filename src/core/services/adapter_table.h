#pragma once
#include "services/fetcher.h"

namespace norta::services {

// The program's dispatch table: every kind of SOURCES mapped to its adapter. The e-Gov source
// ignores the item limit; METI reports the format it used.
AdapterTable default_adapters();

}  // namespace norta::services

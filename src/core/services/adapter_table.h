#pragma once
#include "services/fetcher.h"

namespace norta::services {

// The dispatch table of a catalogue: every kind of `table` mapped to the adapter of its entry's
// reader. The e-Gov source ignores the item limit; METI reports the format it used.
AdapterTable adapters_for(const std::vector<SourceEntry>& table);

// The program's dispatch table, adapters_for(SOURCES).
AdapterTable default_adapters();

}  // namespace norta::services

#pragma once

namespace norta::gui {

// Registers the files compiled into the program (the three documents and the icon) under
// ":/docs" and ":/assets". Safe to call more than once; call it before the first look-up.
void ensure_resources();

}  // namespace norta::gui

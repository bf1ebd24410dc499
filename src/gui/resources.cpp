#include "resources.h"

#include <QtCore/qglobal.h>

// The resource file is compiled into a static library; naming its initialiser here keeps the
// linker from dropping it. Q_INIT_RESOURCE must be used outside any namespace.
static void init_norta_gui_resources() {
  Q_INIT_RESOURCE(resources);
}

namespace norta::gui {

void ensure_resources() {
  static const bool registered = (init_norta_gui_resources(), true);
  (void)registered;
}

}  // namespace norta::gui

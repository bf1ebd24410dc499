#pragma once
#include <QString>

namespace norta::gui {

// True when the address parses and its scheme is http or https, in any letter case. A prefix
// test ("begins with http") would also hand schemes such as httpx: to the operating system.
bool is_openable_url(const QString& url);

// Opens the address in the default browser when is_openable_url holds; anything else, and a
// browser that cannot be started, is ignored silently.
void open_url(const QString& url);

}  // namespace norta::gui

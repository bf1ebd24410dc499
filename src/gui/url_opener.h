#pragma once
#include <QString>

class QWidget;

namespace norta::gui {

// True when the address parses and its scheme is http or https, in any letter case. A prefix
// test ("begins with http") would also hand schemes such as httpx: to the operating system.
bool is_openable_url(const QString& url);

// Opens the address in the default browser when is_openable_url holds; anything else is
// ignored silently. False when the address was openable but no browser could be started.
bool open_url(const QString& url);

class Prompts;
// open_url, and a box saying so when no browser could be started (the address is in the box,
// so it can be copied into a browser by hand).
void open_url_or_tell(Prompts& prompts, QWidget* parent, const QString& url);

}  // namespace norta::gui

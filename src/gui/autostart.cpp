#include "autostart.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <QSettings>
#include <QString>
#endif

#include "text/utf8.h"

namespace norta::gui::autostart {

namespace {

// An argument of Exec, as the desktop entry format reads it: quoted when it holds anything but
// plain characters; inside the quotes '"', '`', '$' and '\' take a backslash, and since every
// string value is unescaped once before Exec is split, that backslash is written twice (a '$'
// becomes \\$, a backslash four of them). '%' starts a field code unless doubled.
std::string exec_argument(const std::string& arg) {
  bool plain = !arg.empty();
  for (const char c : arg) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '.' || c == '-' || c == '_' ||
                    static_cast<unsigned char>(c) >= 0x80;
    plain = plain && ok;
  }
  std::string out;
  if (!plain) out += '"';
  for (const char c : arg) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (!plain && (c == '"' || c == '`' || c == '$')) out += "\\\\";
    if (!plain && c == '\\') out += "\\\\\\";
    out += c;
  }
  if (!plain) out += '"';
  return out;
}

#ifdef _WIN32
const QString RUN_KEY =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString RUN_VALUE = QStringLiteral("QuorvixNorta");
#endif

}  // namespace

std::optional<std::filesystem::path> entry_path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    config = std::filesystem::path(xdg);
  }
  if (!config.is_absolute()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    config = std::filesystem::path(home) / ".config";
  }
  return config / "autostart" / "quorvix-norta.desktop";
}

std::string desktop_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvix ノルタ\n"
         "Comment=法令改正・省庁情報の確認補助\n"
         "Exec=" +
         exec_argument(text::path_to_utf8(program)) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

#ifdef _WIN32

bool enabled() {
  const QSettings run(RUN_KEY, QSettings::NativeFormat);
  return run.contains(RUN_VALUE);
}

bool set_enabled(bool on, const std::filesystem::path& program) {
  QSettings run(RUN_KEY, QSettings::NativeFormat);
  if (on) {
    run.setValue(RUN_VALUE,
                 QStringLiteral("\"%1\"").arg(QString::fromStdWString(program.wstring())));
  } else {
    run.remove(RUN_VALUE);
  }
  run.sync();
  return run.status() == QSettings::NoError;
}

#else

bool enabled() {
  const auto path = entry_path();
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

bool set_enabled(bool on, const std::filesystem::path& program) {
  const auto path = entry_path();
  if (!path) return false;
  std::error_code ec;
  if (!on) {
    std::filesystem::remove(*path, ec);
    return !ec;
  }
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return false;
  // Written beside and renamed, so a half-written entry never starts anything.
  const std::filesystem::path partial = path->string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << desktop_entry(program);
    if (!out.flush()) {
      std::filesystem::remove(partial, ec);
      return false;
    }
  }
  std::filesystem::rename(partial, *path, ec);
  if (!ec) return true;
  std::filesystem::remove(partial, ec);
  return false;
}

#endif

}  // namespace norta::gui::autostart

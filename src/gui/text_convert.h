#pragma once
#include <QString>
#include <string>
#include <string_view>

// The one conversion between the core's UTF-8 text and Qt's strings.
namespace norta::gui {

inline QString to_qstring(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string to_utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace norta::gui

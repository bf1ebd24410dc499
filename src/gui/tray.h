#pragma once
#include <QIcon>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "services/auto_notice.h"

class QMenu;
class QSystemTrayIcon;

namespace norta::gui {

// The program's place in the desktop's tray, where there is one: an icon with the count of
// unread 高 articles, a tooltip with the unread count, the menu 開く / 今すぐ確認 / 終了, and
// the desktop notices. Without a tray it shows nothing, and a notice is only kept, so what it
// would have said and where its click leads stay the same everywhere.
class Tray final : public QObject {
  Q_OBJECT

 public:
  // `available` is whether the desktop has a tray (QSystemTrayIcon::isSystemTrayAvailable()).
  Tray(const QIcon& icon, bool available, QObject* parent = nullptr);
  ~Tray() override;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  bool available() const { return icon_ != nullptr; }
  // The counts shown on the icon and in the tooltip.
  void show_counts(const services::UnreadCounts& counts);
  QString tooltip() const { return tooltip_; }
  // Shows a desktop notice; a later click on it (or activate_last_notice) signals its target.
  void notify(const services::Notice& notice);
  // The last notice given, none before the first.
  const std::optional<services::Notice>& last_notice() const { return last_notice_; }
  // The notices given since the start, oldest first (the last MAX_KEPT_NOTICES).
  const std::vector<services::Notice>& notices() const { return notices_; }
  static constexpr std::size_t MAX_KEPT_NOTICES = 20;
  // What a click on the last notice does.
  void activate_last_notice();

  // 「未読 12」 for the tooltip ("Quorvix ノルタ" and the count, 高 among them).
  static QString tooltip_text(const services::UnreadCounts& counts);

 signals:
  void open_requested();
  void check_requested();
  void quit_requested();
  // A notice about articles was clicked: show the window with this article selected.
  void article_notice_clicked(qint64 article_id);
  // A notice about sources was clicked: show the window and its 取得状況.
  void health_notice_clicked();

 private:
  QIcon icon_with_count(std::int64_t count) const;

  QIcon base_icon_;
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  QString tooltip_;
  std::optional<services::Notice> last_notice_;
  std::vector<services::Notice> notices_;
};

}  // namespace norta::gui

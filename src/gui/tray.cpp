/*
 * Shows the program in the desktop tray. It provides an icon badged with the count of unread 高
 * articles, a tooltip, a three-entry menu, and desktop notices. Menu entries and icon clicks are
 * turned into signals. Counts and notices are recorded even when there is no tray, so tooltip(),
 * last_notice() and notices() do not depend on the desktop. A click on a notice emits either an
 * article signal or a health signal, depending on whether the notice names an article.
 */
#include "tray.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "text_convert.h"

namespace norta::gui {

namespace {
// The pixel size of the badged pixmap. The badge and its text are laid out from it.
constexpr int ICON_SIZE = 64;
// The time the notice is asked to stay on screen: ten seconds.
constexpr int NOTICE_SHOWN_MS = 10000;
}  // namespace

Tray::Tray(const QIcon& icon, bool available, QObject* parent) : QObject(parent), base_icon_(icon) {
  // Without a tray, icon_ and menu_ stay null. show_counts and notify then only record.
  if (!available) return;
  icon_ = new QSystemTrayIcon(base_icon_, this);
  // A menu without a parent widget: this object owns it.
  menu_ = new QMenu();
  connect(menu_->addAction(QStringLiteral("開く")), &QAction::triggered, this,
          &Tray::open_requested);
  connect(menu_->addAction(QStringLiteral("今すぐ確認")), &QAction::triggered, this,
          &Tray::check_requested);
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("終了")), &QAction::triggered, this,
          &Tray::quit_requested);
  icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // Only a single click or a double click opens the window. The context menu and middle clicks
    // do not.
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
      emit open_requested();
    }
  });
  connect(icon_, &QSystemTrayIcon::messageClicked, this, &Tray::activate_last_notice);
  icon_->show();
}

Tray::~Tray() {
  // The icon goes first, so it never shows a menu that is gone.
  delete icon_;
  delete menu_;
}

QString Tray::tooltip_text(const services::UnreadCounts& counts) {
  QString text = to_qstring(services::window_title_with_unread(counts.unread));
  // The second line appears only when there is at least one unread 高 article.
  if (counts.unread_high > 0) text += QStringLiteral("\n未読の高 %1 件").arg(counts.unread_high);
  return text;
}

void Tray::show_counts(const services::UnreadCounts& counts) {
  // The tooltip text is kept before the tray check, so tooltip() is correct without a tray too.
  tooltip_ = tooltip_text(counts);
  if (icon_ == nullptr) return;
  icon_->setToolTip(tooltip_);
  icon_->setIcon(icon_with_count(counts.unread_high));
}

QIcon Tray::icon_with_count(std::int64_t count) const {
  // A count of zero or below shows the plain icon with no badge.
  if (count <= 0) return base_icon_;
  QPixmap pixmap = base_icon_.pixmap(ICON_SIZE, ICON_SIZE);
  // If the icon yields no pixmap, the badge is drawn on a transparent square instead.
  if (pixmap.isNull()) {
    pixmap = QPixmap(ICON_SIZE, ICON_SIZE);
    pixmap.fill(Qt::transparent);
  }
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The badge covers the lower-right part of the icon. With 64 pixels it is QRect(21, 21, 42, 42).
  const QRect badge(ICON_SIZE / 3, ICON_SIZE / 3, ICON_SIZE * 2 / 3, ICON_SIZE * 2 / 3);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(QStringLiteral("#DC2626")));
  painter.drawEllipse(badge);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(ICON_SIZE / 3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(badge, Qt::AlignCenter,
                   count > 99 ? QStringLiteral("99+") : QString::number(count));
  return QIcon(pixmap);
}

void Tray::notify(const services::Notice& notice) {
  last_notice_ = notice;
  notices_.push_back(notice);
  // Only the newest 20 are kept. The 21st notice removes the oldest one.
  if (notices_.size() > MAX_KEPT_NOTICES) notices_.erase(notices_.begin());
  if (icon_ == nullptr) return;
  icon_->showMessage(to_qstring(notice.title), to_qstring(notice.text), base_icon_,
                     NOTICE_SHOWN_MS);
}

void Tray::activate_last_notice() {
  if (!last_notice_) return;
  // A notice with an article id leads to that article. Any other notice leads to the sources'
  // status.
  if (last_notice_->article_id) {
    emit article_notice_clicked(*last_notice_->article_id);
  } else {
    emit health_notice_clicked();
  }
}

}  // namespace norta::gui

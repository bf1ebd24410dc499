// The automatic-check group of the settings dialog: when the program checks by itself, every
// how many hours, and whether it starts with the computer.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>
#include <filesystem>

#include "autostart.h"
#include "dialog_parts.h"
#include "prompts.h"
#include "services/auto_check.h"
#include "source_settings_dialog.h"
#include "style.h"

namespace norta::gui {

// The combo box index is the position in this array, and the hours rule below treats index 0 as
// off. The order is therefore part of the behaviour.
const std::array<SourceSettingsDialog::AutoModeOption, 3> SourceSettingsDialog::AUTO_MODE_OPTIONS =
    {{
        {services::AutoCheckMode::off, "しない"},
        {services::AutoCheckMode::start, "起動時に確認"},
        {services::AutoCheckMode::interval, "起動時と一定間隔で確認"},
    }};

const QString SourceSettingsDialog::NO_TRAY_NOTE =
    QStringLiteral("※ この環境では、自動確認はウィンドウを開いている間だけ行われます");

void SourceSettingsDialog::build_auto_check_controls() {
  // One style for the combo box, spin box and checkbox: normal weight in the dialog's text colour.
  const QString plain = QStringLiteral("font-weight: normal; color: %1;").arg(color("text"));
  // No group of their own: the controls share lines the dialog has anyway (beside the proxy's
  // fold line, the preset buttons and the bottom buttons), so every source stays in view on a
  // 1280 × 780 screen.
  auto_label_ = new QLabel(QStringLiteral("自動確認"), this);
  auto_label_->setTextFormat(Qt::PlainText);
  style_dialog_label(auto_label_, color("text"), 10, true);

  auto_mode_ = new QComboBox(this);
  auto_mode_->setObjectName(QStringLiteral("auto_check_mode"));
  auto_mode_->setFont(ui_font(10));
  auto_mode_->setStyleSheet(QStringLiteral("QComboBox { %1 }").arg(plain));
  // Items go in array order, so item i is AUTO_MODE_OPTIONS[i].
  for (const AutoModeOption& option : AUTO_MODE_OPTIONS) {
    auto_mode_->addItem(QString::fromUtf8(option.label));
  }

  auto_hours_ = new QSpinBox(this);
  auto_hours_->setObjectName(QStringLiteral("auto_check_hours"));
  auto_hours_->setFont(ui_font(10));
  auto_hours_->setStyleSheet(QStringLiteral("QSpinBox { %1 }").arg(plain));
  // QSpinBox clamps a stored value outside this range when load_auto_check calls setValue.
  auto_hours_->setRange(services::AUTO_CHECK_MIN_HOURS, services::AUTO_CHECK_MAX_HOURS);
  auto_hours_->setPrefix(QStringLiteral("間隔 "));
  auto_hours_->setSuffix(QStringLiteral(" 時間"));
  auto_hours_->setToolTip(
      QStringLiteral("前回の確認からこの時間が過ぎたら確認します（1〜24 時間）"));

  // The hours mean nothing while the program checks only when asked.
  connect(auto_mode_, &QComboBox::currentIndexChanged, auto_hours_,
          [this](int index) { auto_hours_->setEnabled(index > 0); });
  // The connection was made after the items were added, so selecting the first item fired nothing.
  // This call matches index 0, off.
  auto_hours_->setEnabled(false);

  // Visible until set_tray_available(true) hides it.
  no_tray_note_ = new QLabel(NO_TRAY_NOTE, this);
  no_tray_note_->setObjectName(QStringLiteral("no_tray_note"));
  no_tray_note_->setTextFormat(Qt::PlainText);
  style_dialog_label(no_tray_note_, color("muted"), 9);

  autostart_check_ =
      new QCheckBox(QStringLiteral("コンピューターの起動時にノルタを起動する"), this);
  autostart_check_->setObjectName(QStringLiteral("start_with_computer"));
  autostart_check_->setFont(ui_font(10));
  autostart_check_->setStyleSheet(QStringLiteral("QCheckBox { %1 }").arg(plain));
}

// Called from build_proxy_group for the proxy's fold line, so the controls must already exist.
void SourceSettingsDialog::add_auto_check_line(QBoxLayout* line) {
  line->addWidget(auto_label_);
  line->addSpacing(8);
  line->addWidget(auto_mode_);
  line->addSpacing(6);
  line->addWidget(auto_hours_);
}

void SourceSettingsDialog::set_tray_available(bool available) {
  no_tray_note_->setVisible(!available);
}

bool SourceSettingsDialog::tray_note_shown() const {
  // Uses isHidden rather than isVisible, so the answer holds before the dialog itself is shown.
  return !no_tray_note_->isHidden();
}

void SourceSettingsDialog::load_auto_check() {
  const services::AutoCheckSettings settings = services::read_auto_check_settings(store_);
  // No break: with no match the combo box keeps its current index.
  for (std::size_t i = 0; i < AUTO_MODE_OPTIONS.size(); ++i) {
    if (AUTO_MODE_OPTIONS[i].mode == settings.mode) {
      auto_mode_->setCurrentIndex(static_cast<int>(i));
    }
  }
  auto_hours_->setValue(settings.hours);
  // Taken from the system's current autostart state, not from the store.
  autostart_check_->setChecked(autostart::enabled());
}

services::AutoCheckSettings SourceSettingsDialog::auto_check() const {
  services::AutoCheckSettings settings;
  const int index = auto_mode_->currentIndex();
  // An index of -1, with no item selected, keeps the default mode of AutoCheckSettings.
  if (index >= 0 && index < static_cast<int>(AUTO_MODE_OPTIONS.size())) {
    settings.mode = AUTO_MODE_OPTIONS[static_cast<std::size_t>(index)].mode;
  }
  settings.hours = auto_hours_->value();
  return settings;
}

bool SourceSettingsDialog::save_autostart() {
  const bool wanted = autostart_check_->isChecked();
  // When the box is off and no entry exists there is nothing to remove. A wanted entry is always
  // written again.
  if (!wanted && !autostart::enabled()) return true;
  // Written again when on, so the entry names the program as it is now.
  const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdU16String();
  if (autostart::set_enabled(wanted, program)) return true;
  prompts_->warning(this, QStringLiteral("取得設定"),
                    wanted
                        ? QStringLiteral("コンピューターの起動時にノルタを起動する設定を"
                                         "保存できませんでした。\n\n"
                                         "ユーザーの設定フォルダへの書き込み権限をご確認ください。")
                        : QStringLiteral("コンピューターの起動時にノルタを起動する設定を"
                                         "解除できませんでした。"));
  // False keeps the dialog open in save.
  return false;
}

}  // namespace norta::gui

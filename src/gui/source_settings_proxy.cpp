// The proxy group of the settings dialog: the three modes, the manual address and the fold that
// keeps the group small until it is wanted.
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialog_parts.h"
#include "services/settings.h"
#include "source_settings_dialog.h"
#include "style.h"

namespace norta::gui {

// The mode strings are the stored proxy mode values and the keys into proxy_buttons_.
// set_proxy_mode needs "system" present and build_proxy_group needs "manual".
const std::array<SourceSettingsDialog::ProxyOption, 3> SourceSettingsDialog::PROXY_OPTIONS = {{
    {"system", "システムの設定を使う"},
    {"none", "使わない"},
    {"manual", "手動"},
}};

const QString SourceSettingsDialog::PROXY_HELP = QStringLiteral(
    "「システムの設定を使う」では、Windows のプロキシ設定（Linux では環境変数 http_proxy / "
    "https_proxy）に従います。「手動」では http または https のプロキシのアドレスを"
    "「http://proxy.example.co.jp:8080」の形で入力してください。"
    "ユーザー名とパスワードは保存しないため、認証が必要なプロキシはここでは設定できません。");

void SourceSettingsDialog::build_proxy_group(QLayout* root) {
  const QString text_color = color("text");
  // Titled by the fold line above it.
  auto* box = make_group(QString(), this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(4);
  auto* line = new QHBoxLayout();
  line->setSpacing(16);
  // Exclusive, so proxy_mode finds at most one checked button; the dialog owns the group.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (const ProxyOption& option : PROXY_OPTIONS) {
    auto* radio = new QRadioButton(QString::fromUtf8(option.label), box);
    radio->setObjectName(QStringLiteral("proxy_%1").arg(QString::fromUtf8(option.mode)));
    radio->setFont(ui_font(10));
    radio->setStyleSheet(
        QStringLiteral("QRadioButton { font-weight: normal; color: %1; }").arg(text_color));
    group->addButton(radio);
    proxy_buttons_[option.mode] = radio;
    line->addWidget(radio);
  }
  proxy_url_ = new QLineEdit(box);
  proxy_url_->setObjectName(QStringLiteral("proxy_url"));
  proxy_url_->setFont(ui_font(10));
  proxy_url_->setStyleSheet(QStringLiteral("QLineEdit { font-weight: normal; }"));
  proxy_url_->setPlaceholderText(QStringLiteral("http://proxy.example.co.jp:8080"));
  // Stretch 1 gives the address field the rest of the line.
  line->addWidget(proxy_url_, 1);
  layout->addLayout(line);
  auto* help = new QLabel(PROXY_HELP, box);
  help->setObjectName(QStringLiteral("proxy_help"));
  help->setTextFormat(Qt::PlainText);
  style_dialog_label(help, color("muted"), 9);
  help->setWordWrap(true);
  layout->addWidget(help);
  // The address is only for the manual mode.
  connect(proxy_buttons_["manual"], &QRadioButton::toggled, proxy_url_, &QLineEdit::setEnabled);
  // No radio is checked yet, so the start state is set by hand; once load_settings checks one, the
  // signal takes over.
  proxy_url_->setEnabled(false);

  // The block folds to one line when the window is too short for it and every source.
  proxy_toggle_ = new QToolButton(this);
  proxy_toggle_->setObjectName(QStringLiteral("proxy_toggle"));
  proxy_toggle_->setCheckable(true);
  proxy_toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  proxy_toggle_->setAutoRaise(true);
  proxy_toggle_->setFont(ui_font(10, true));
  proxy_toggle_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
          .arg(text_color));
  // A click on the toggle folds or unfolds the block.
  connect(proxy_toggle_, &QToolButton::toggled, this,
          [this](bool folded) { set_proxy_folded(folded); });
  for (const auto& [mode, radio] : proxy_buttons_) {
    // Relabels on each change so the folded line names the chosen mode. A switch fires this twice,
    // once for the radio turning off and once for the one turning on.
    connect(radio, &QRadioButton::toggled, this, [this] { label_proxy_toggle(); });
  }
  proxy_box_ = box;

  auto* wrap = new QVBoxLayout();
  wrap->setContentsMargins(14, 0, 14, 10);
  wrap->setSpacing(0);
  auto* fold_line = new QHBoxLayout();
  fold_line->setContentsMargins(0, 0, 0, 4);
  fold_line->addWidget(proxy_toggle_, 0, Qt::AlignLeft);
  fold_line->addStretch(1);
  add_auto_check_line(fold_line);
  wrap->addLayout(fold_line);
  wrap->addWidget(box);
  // root is the QVBoxLayout made in build_ui, so the cast to QBoxLayout holds.
  static_cast<QBoxLayout*>(root)->addLayout(wrap);
  // Sets the toggle's first text and arrow, since nothing has toggled it yet.
  set_proxy_folded(false);
}

void SourceSettingsDialog::set_proxy_folded(bool folded) {
  // Blocks toggled while setting the check, so calls from fit_into and save do not come back
  // through the toggled connection.
  const QSignalBlocker blocker(proxy_toggle_);
  proxy_toggle_->setChecked(folded);
  // A hidden box takes no space in the layout, which is what height_for_every_source measures
  // after folding.
  proxy_box_->setVisible(!folded);
  label_proxy_toggle();
}

bool SourceSettingsDialog::proxy_folded() const {
  return proxy_toggle_->isChecked();
}

void SourceSettingsDialog::label_proxy_toggle() {
  // Folded, the line still says which proxy is in use.
  const bool folded = proxy_toggle_->isChecked();
  QString text = QStringLiteral("接続（プロキシ）");
  if (folded) {
    for (const ProxyOption& option : PROXY_OPTIONS) {
      if (proxy_mode() == option.mode) {
        text += QStringLiteral("：") + QString::fromUtf8(option.label);
      }
    }
    text += QStringLiteral("　（クリックで表示）");
  }
  proxy_toggle_->setText(text);
  proxy_toggle_->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
}

void SourceSettingsDialog::set_proxy_mode(const std::string& mode) {
  const auto it = proxy_buttons_.find(mode);
  (it != proxy_buttons_.end() ? it->second : proxy_buttons_.at("system"))->setChecked(true);
}

std::string SourceSettingsDialog::proxy_mode() const {
  for (const auto& [mode, button] : proxy_buttons_) {
    if (button->isChecked()) return mode;
  }
  // Returned while no radio is checked, as before load_settings.
  return "system";
}

}  // namespace norta::gui

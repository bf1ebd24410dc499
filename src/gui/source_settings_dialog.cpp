/*
 * Builds the fetch-settings dialog and moves values between its widgets and the store. The
 * constructor keeps the enabled entries of services::SOURCES. build_ui then lays out the limit
 * radios, the proxy and automatic-check controls, and one checkbox row per kept source, and
 * load_settings fills them from the store. Widgets are found again through maps keyed by source id
 * and by mode string. Nothing is written until save, which checks a manual proxy, writes every key
 * in one call_store, sets the start-with-computer entry, and closes only when all of that
 * succeeded.
 */
#include "source_settings_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog_parts.h"
#include "prompts.h"
#include "services/settings.h"
#include "store_wait.h"
#include "style.h"
#include "wheel_router.h"

namespace norta::gui {

// Each mode string is both the value written under the fetch limit key and the key into
// limit_buttons_.
const std::array<SourceSettingsDialog::LimitOption, 3> SourceSettingsDialog::LIMIT_OPTIONS = {{
    {"small", "少なめ（各ソース 10件）"},
    {"standard", "標準（各ソース 30件）"},
    {"large", "多め（各ソース 50件）"},
}};

const QString SourceSettingsDialog::EXPLANATION = QStringLiteral(
    "更新確認で取得するソースと、各ソースから取得する件数の上限を設定できます。"
    "一般企業向けの初期設定では、再エネ・電気事業関連や接続失敗が起きやすい一部ソース"
    "（経済産業省・資源エネルギー庁・中小企業庁）をOFFにしています。"
    "必要に応じてチェックを入れてONにしてください。");

// Used for the limit and source groups and for the proxy block, which passes an empty title.
QGroupBox* SourceSettingsDialog::make_group(const QString& title, QWidget* parent) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QStringLiteral("settingsGroup"));
  box->setFont(ui_font(10, true));
  box->setStyleSheet(
      QStringLiteral("QGroupBox#settingsGroup { font-weight: bold; font-size: 10pt; color: %1; }")
          .arg(color("text")));
  return box;
}

SourceSettingsDialog::SourceSettingsDialog(QWidget* parent, db::Store store, Prompts* prompts,
                                           WheelRouter* wheel)
    : QDialog(parent), store_(std::move(store)), prompts_(prompts) {
  // The dialog deletes itself once closed, whether by save or by cancel, so a pointer kept by the
  // opener dangles after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("SourceSettingsDialog"));
  setWindowTitle(QStringLiteral("取得設定"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  setFont(ui_font(10));
  setStyleSheet(
      QStringLiteral("QDialog#SourceSettingsDialog { background: %1; }").arg(color("bg")));
  // 600 is the starting height; fit_into later uses the same figure as its lower bound when the
  // screen allows it.
  resize(START_WIDTH, 600);
  setMinimumSize(700, 480);
  // Blocks input to the other windows while show() still returns at once, unlike exec().
  setWindowModality(Qt::ApplicationModal);

  // Only entries with the enabled flag get a row. Load, save and the height measure all walk this
  // list, so a source left out here is neither read nor written.
  for (const services::SourceEntry& source : services::SOURCES) {
    if (source.enabled) sources_to_show_.push_back(&source);
  }
  // build_ui must come first: load_settings writes into the widgets and maps it creates, and the
  // wheel router needs source_scroll_.
  build_ui();
  load_settings();
  if (wheel != nullptr) wheel->route(this, source_scroll_);
}

void SourceSettingsDialog::build_ui() {
  const QString text_color = color("text");

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(make_dialog_header(this, {QStringLiteral("取得設定"), 48, 14, 18}));

  auto* explanation = new QLabel(EXPLANATION, this);
  explanation->setTextFormat(Qt::PlainText);
  style_dialog_label(explanation, text_color, 10);
  explanation->setWordWrap(true);
  // Caps the paragraph's width so it wraps instead of stretching across a maximised window.
  explanation->setMaximumWidth(780 + 28);
  explanation->setContentsMargins(14, 8, 14, 8);
  root->addWidget(explanation);

  // Fetch limit.
  auto* limit_box = make_group(QStringLiteral(" 取得件数 "), this);
  // One line: the three choices are short, and the height goes to the source list.
  auto* limit_layout = new QHBoxLayout(limit_box);
  limit_layout->setContentsMargins(14, 6, 14, 6);
  limit_layout->setSpacing(24);
  // Exclusive, so checking one limit unchecks the others and limit_mode finds at most one checked
  // button.
  limit_group_ = new QButtonGroup(this);
  limit_group_->setExclusive(true);
  for (const LimitOption& option : LIMIT_OPTIONS) {
    auto* radio = new QRadioButton(QString::fromUtf8(option.label), limit_box);
    radio->setObjectName(QStringLiteral("limit_%1").arg(QString::fromUtf8(option.mode)));
    radio->setFont(ui_font(10));
    radio->setStyleSheet(
        QStringLiteral("QRadioButton { font-weight: normal; color: %1; }").arg(text_color));
    limit_group_->addButton(radio);
    limit_buttons_[option.mode] = radio;
    limit_layout->addWidget(radio);
  }
  limit_layout->addStretch(1);
  auto* limit_wrap = new QVBoxLayout();
  limit_wrap->setContentsMargins(14, 0, 14, 10);
  limit_wrap->addWidget(limit_box);
  root->addLayout(limit_wrap);

  // Must precede build_proxy_group, whose fold line takes the combo box, spin box and label. It
  // must also precede the preset and bottom lines below, which take autostart_check_ and
  // no_tray_note_.
  build_auto_check_controls();
  build_proxy_group(root);

  // Sources, in a list that scrolls vertically only and wraps to its width.
  auto* sources_box = make_group(QStringLiteral(" 取得対象ソース "), this);
  auto* sources_layout = new QVBoxLayout(sources_box);
  sources_layout->setContentsMargins(10, 8, 10, 8);
  source_scroll_ = new QScrollArea(sources_box);
  source_scroll_->setObjectName(QStringLiteral("sourceList"));
  // Resizable, the rows follow the viewport's width, so long descriptions wrap instead of
  // scrolling sideways.
  source_scroll_->setWidgetResizable(true);
  source_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An always-on bar keeps the list width the same whether or not the rows overflow.
  // height_for_every_source subtracts that width.
  source_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  source_scroll_->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget();
  inner->setObjectName(QStringLiteral("sourceRows"));
  inner->setStyleSheet(QStringLiteral("QWidget#sourceRows { background: %1; }").arg(color("row")));
  auto* rows = new QVBoxLayout(inner);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  // Running index passed to make_source_row for alternating row colours.
  int position = 0;
  for (const services::SourceEntry* source : sources_to_show_) {
    rows->addWidget(make_source_row(*source, position++, inner));
  }
  // Keeps the rows packed at the top when the list is taller than they are.
  rows->addStretch(1);
  source_scroll_->setWidget(inner);
  sources_layout->addWidget(source_scroll_);
  auto* sources_wrap = new QVBoxLayout();
  sources_wrap->setContentsMargins(14, 0, 14, 10);
  sources_wrap->addWidget(sources_box);
  // Stretch 1 gives all spare dialog height to the source list.
  root->addLayout(sources_wrap, 1);

  auto* presets = new QHBoxLayout();
  presets->setContentsMargins(14, 0, 14, 2);
  presets->setSpacing(12);
  auto* all_on = make_dialog_button(QStringLiteral("すべてON"), this);
  auto* all_off = make_dialog_button(QStringLiteral("すべてOFF"), this);
  auto* reset = make_dialog_button(QStringLiteral("標準に戻す"), this);
  presets->addWidget(all_on);
  presets->addWidget(all_off);
  presets->addWidget(reset);
  presets->addStretch(1);
  presets->addWidget(autostart_check_);
  root->addLayout(presets);

  auto* bottom = new QHBoxLayout();
  bottom->setContentsMargins(14, 2, 14, 12);
  bottom->setSpacing(12);
  bottom->addWidget(no_tray_note_);
  bottom->addStretch(1);
  auto* cancel = make_dialog_button(QStringLiteral("キャンセル"), this);
  auto* save = make_dialog_button(QStringLiteral("保存して閉じる"), this);
  bottom->addWidget(cancel);
  bottom->addWidget(save);
  root->addLayout(bottom);

  connect(all_on, &QPushButton::clicked, this, &SourceSettingsDialog::all_on);
  connect(all_off, &QPushButton::clicked, this, &SourceSettingsDialog::all_off);
  connect(reset, &QPushButton::clicked, this, &SourceSettingsDialog::reset_defaults);
  connect(save, &QPushButton::clicked, this, &SourceSettingsDialog::save);
  // Closing without save writes nothing, and the self-deleting dialog drops the choices.
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

int SourceSettingsDialog::height_for_every_source(int width) const {
  // From the size hints, so it holds before the dialog is first shown and laid out.
  QLayout* root = layout();
  // Drops cached hints so the measure reflects the proxy block's current fold state; fit_into
  // calls this right after folding.
  root->invalidate();
  const int all =
      root->hasHeightForWidth() ? root->heightForWidth(width) : root->sizeHint().height();
  QWidget* rows = source_scroll_->widget();
  // The list's width inside the two margins of each side, the group's frame and the scroll bar.
  const int list_width =
      width - 2 * (14 + 10 + 2) - source_scroll_->verticalScrollBar()->sizeHint().width();
  const int rows_height =
      rows->hasHeightForWidth() ? rows->heightForWidth(list_width) : rows->sizeHint().height();
  // Replaces the scroll area's own hinted height with the full height of its rows plus its frame
  // top and bottom.
  return all - source_scroll_->sizeHint().height() + rows_height + 2 * source_scroll_->frameWidth();
}

void SourceSettingsDialog::fit_into(const QRect& available) {
  // An invalid area leaves the size as it is.
  if (!available.isValid()) return;
  // Room for the window's own frame and title bar, which the available area does not count.
  const int room = std::max(available.height() - WINDOW_FRAME_ALLOWANCE, 200);
  const int width = std::min(START_WIDTH, available.width());
  // The minimum never exceeds the area: on a 640-wide area the minimum width becomes 640, not 700.
  setMinimumSize(std::min(700, width), std::min(480, room));
  resize(width, std::min(room, 600));
  // Measured unfolded first; the block is folded only when that height does not fit.
  set_proxy_folded(false);
  int wanted = height_for_every_source(width);
  if (wanted > room) {
    set_proxy_folded(true);
    wanted = height_for_every_source(width);
  }
  // Example: an area of 1280 × 780 gives width 820 and room 740. A wanted height of 500 grows to
  // 600, and 900 shrinks to 740 with the list scrolling. On an area 500 tall, room is 460 and both
  // bounds are 460.
  resize(width, std::clamp(wanted, std::min(600, room), room));
}

QWidget* SourceSettingsDialog::make_source_row(const services::SourceEntry& source, int position,
                                               QWidget* parent) {
  // Even positions use "row" and odd ones "row_alt", striping the list.
  const QString background = color(position % 2 == 0 ? "row" : "row_alt");
  const QString text_color = color("text");
  const QString muted = color("muted");

  auto* row = new QFrame(parent);
  row->setObjectName(QStringLiteral("sourceRow"));
  row->setStyleSheet(
      QStringLiteral("QFrame#sourceRow { background: %1; border: none; }").arg(background));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 12, 0);
  layout->setSpacing(0);

  // Only the check button switches the source; the texts beside it are not its caption.
  auto* check = new QCheckBox(row);
  check->setObjectName(QStringLiteral("source_%1").arg(QString::fromStdString(source.id)));
  // Provisional; load_settings sets the stored state right after build_ui.
  check->setChecked(true);
  check->setStyleSheet(QStringLiteral("QCheckBox { background: %1; }").arg(background));
  auto* check_box = new QVBoxLayout();
  check_box->setContentsMargins(8, 5, 4, 5);
  check_box->addWidget(check, 0, Qt::AlignVCenter);
  layout->addLayout(check_box);
  // all_on, all_off, reset_defaults and source_on reach the boxes only through this map.
  source_checks_[source.id] = check;

  // Name, type and description share one line, so all twelve sources fit the height of a
  // 1280 × 780 screen; the description wraps only when the window is narrow.
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(0);
  auto* name = new QLabel(QString::fromStdString(source.name), row);
  name->setTextFormat(Qt::PlainText);
  style_dialog_label(name, text_color, 11, true, background);
  auto* type =
      new QLabel(QStringLiteral("  [%1]").arg(QString::fromStdString(source.source_type)), row);
  type->setTextFormat(Qt::PlainText);
  style_dialog_label(type, muted, 9, false, background);
  line->addWidget(name, 0, Qt::AlignVCenter);
  line->addWidget(type, 0, Qt::AlignVCenter);
  // Without a description a stretch takes its place, so name and type stay at the left.
  if (!source.description.empty()) {
    line->addSpacing(14);
    auto* description = new QLabel(QString::fromStdString(source.description), row);
    description->setObjectName(QStringLiteral("sourceDescription"));
    description->setTextFormat(Qt::PlainText);
    style_dialog_label(description, muted, 9, false, background);
    description->setWordWrap(true);
    // Expanding with stretch 1 makes the description take the rest of the line and wrap there
    // rather than widen the row.
    description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addWidget(description, 1, Qt::AlignVCenter);
  } else {
    line->addStretch(1);
  }
  layout->addLayout(line, 1);
  return row;
}

void SourceSettingsDialog::load_settings() {
  // The switches and the limit are the team's on a team store: read in one wait.
  std::vector<std::string> keys;
  for (const services::SourceEntry* source : sources_to_show_) {
    keys.push_back(services::source_enabled_key(source->id));
  }
  keys.emplace_back(services::FETCH_LIMIT_MODE_KEY);
  // The lambda holds its own copies of the store handle and the key list rather than reading the
  // dialog's members.
  const std::vector<std::string> stored = call_store(store_, [store = store_, keys] {
    std::vector<std::string> values;
    for (const std::string& key : keys) values.push_back(db::get_app_state(store, key));
    return values;
  });
  for (std::size_t i = 0; i < sources_to_show_.size(); ++i) {
    const std::string& id = sources_to_show_[i]->id;
    // stored[i] belongs to sources_to_show_[i]; services::source_switched_on turns that text into
    // on or off for this id.
    source_checks_[id]->setChecked(services::source_switched_on(id, stored[i]));
  }
  // A mode matching no button falls back inside set_limit_mode as well.
  set_limit_mode(services::effective_limit_mode(stored.back()));
  // The proxy keys are read directly, outside the call_store batch above.
  const net::ProxySetting proxy =
      services::proxy_setting(db::get_app_state(store_, services::PROXY_MODE_KEY),
                              db::get_app_state(store_, services::PROXY_URL_KEY));
  // Goes through the mode's name so set_proxy_mode can fall back to "system" for anything it has
  // no button for.
  set_proxy_mode(std::string(net::proxy_mode_name(proxy.mode)));
  proxy_url_->setText(QString::fromStdString(proxy.url));
  load_auto_check();
}

void SourceSettingsDialog::set_limit_mode(const std::string& mode) {
  auto it = limit_buttons_.find(mode);
  // An unknown stored mode selects the default. If even that has no button, nothing is checked and
  // limit_mode still answers the default.
  if (it == limit_buttons_.end()) it = limit_buttons_.find(services::DEFAULT_FETCH_LIMIT_MODE);
  if (it != limit_buttons_.end()) it->second->setChecked(true);
}

bool SourceSettingsDialog::source_on(const std::string& id) const {
  const auto it = source_checks_.find(id);
  // False for an id that has no row.
  return it != source_checks_.end() && it->second->isChecked();
}

std::string SourceSettingsDialog::limit_mode() const {
  for (const auto& [mode, button] : limit_buttons_) {
    if (button->isChecked()) return mode;
  }
  // Reached only when no button is checked, as before load_settings.
  return services::DEFAULT_FETCH_LIMIT_MODE;
}

void SourceSettingsDialog::all_on() {
  for (auto& [id, check] : source_checks_) check->setChecked(true);
}

void SourceSettingsDialog::all_off() {
  // Answering no leaves every box as it was.
  if (!prompts_->ask_yes_no_warning(
          this, QStringLiteral("確認"),
          QStringLiteral("すべての取得ソースをOFFにします。\n\n"
                         "この状態では、更新確認しても新しい情報は取得されません。"
                         "よろしいですか？"))) {
    return;
  }
  for (auto& [id, check] : source_checks_) check->setChecked(false);
}

void SourceSettingsDialog::reset_defaults() {
  // Resets the sources and the limit only; proxy and automatic-check choices keep their current
  // values.
  for (auto& [id, check] : source_checks_) check->setChecked(services::source_on_by_default(id));
  set_limit_mode(services::DEFAULT_FETCH_LIMIT_MODE);
}

void SourceSettingsDialog::save() {
  // A manual proxy must be an address the client can use; nothing is stored until it is.
  std::optional<std::string> proxy_url;
  // Only the manual mode is checked; "system" and "none" need no address.
  if (proxy_mode() == "manual") {
    const std::string typed = proxy_url_->text().toStdString();
    proxy_url = net::normalized_proxy_url(typed);
    // A missing port is tested first so it gets its own message; any other unusable text falls to
    // the general one below.
    if (!proxy_url && net::proxy_port_missing(typed)) {
      // Unfolds first so the field that takes focus is in view.
      set_proxy_folded(false);
      prompts_->warning(this, QStringLiteral("取得設定"),
                        QStringLiteral("プロキシのポート番号が入力されていません。\n\n"
                                       "「http://proxy.example.co.jp:8080」のように、アドレスの"
                                       "後ろに「:」とポート番号を付けて入力してください。"
                                       "ポート番号は情報システム部門にご確認ください。"));
      proxy_url_->setFocus();
      return;
    }
    if (!proxy_url) {
      set_proxy_folded(false);
      prompts_->warning(this, QStringLiteral("取得設定"),
                        QStringLiteral("プロキシのアドレスを確認してください。\n\n"
                                       "「http://proxy.example.co.jp:8080」のように、http または "
                                       "https で始まるアドレスとポート番号を入力してください。"
                                       "ユーザー名とパスワードは入力できません。"));
      proxy_url_->setFocus();
      return;
    }
  }
  // Every shown source is written explicitly as "true" or "false", not only the ones that changed.
  std::vector<std::pair<std::string, std::string>> values;
  for (const services::SourceEntry* source : sources_to_show_) {
    values.emplace_back(services::source_enabled_key(source->id),
                        source_on(source->id) ? "true" : "false");
  }
  values.emplace_back(services::FETCH_LIMIT_MODE_KEY, limit_mode());
  values.emplace_back(services::PROXY_MODE_KEY, proxy_mode());
  // The URL key is written only for a valid manual address; in the other modes the stored URL is
  // left unchanged.
  if (proxy_url) values.emplace_back(services::PROXY_URL_KEY, *proxy_url);
  try {
    // auto_check() is read here, when the lambda is built, so it reflects the widgets at the
    // moment of saving and is written in the same call as the other keys.
    call_store(store_, [store = store_, values, automatic = auto_check()] {
      for (const auto& [key, value] : values) db::set_app_state(store, key, value);
      services::save_auto_check_settings(store, automatic);
    });
  } catch (const std::exception&) {
    // Keys written before the failure stay written; the dialog stays open with the choices.
    return;
  }
  // Runs after the store write. On failure the store values are already saved, and the dialog
  // stays open after the warning.
  if (!save_autostart()) return;
  close();
}

}  // namespace norta::gui

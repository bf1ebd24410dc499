#pragma once
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "db/database.h"
#include "support/temp_dir.h"
#include "support_prompts.h"

namespace norta::testing {

// The button of `root` with this caption, or nullptr.
inline QPushButton* button(QWidget* root, const QString& caption) {
  for (auto* b : root->findChildren<QPushButton*>()) {
    if (b->text() == caption) return b;
  }
  return nullptr;
}

// What a dialog test needs around its dialog: a store in a fresh folder, a stand-in for the main
// window at its start size, and boxes answered from a script. A test class inherits it, calls
// set_up from init (then shows main_ once its own widgets are on it) and tear_down from cleanup.
template <typename Dialog>
class DialogHarness {
 protected:
  void set_up() {
    dir_ = std::make_unique<TempDir>();
    store_ = db::Store{dir_->path(), std::nullopt};
    db::initialize_db(store_);
    main_ = std::make_unique<QWidget>();
    main_->resize(1280, 780);
    prompts_ = {};
  }
  void tear_down() {
    delete dialog_.data();
    main_.reset();
    dir_.reset();
  }
  // Opens the dialog over the stand-in as the window does; `extra` follows the usual arguments.
  template <typename... Extra>
  Dialog* open(Extra&&... extra) {
    dialog_ = new Dialog(main_.get(), store_, &prompts_, std::forward<Extra>(extra)...);
    dialog_->show();
    QTest::qWait(0);
    return dialog_;
  }

  std::unique_ptr<TempDir> dir_;
  db::Store store_;
  std::unique_ptr<QWidget> main_;
  ScriptedPrompts prompts_;
  QPointer<Dialog> dialog_;
};

}  // namespace norta::testing

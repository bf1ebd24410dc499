#pragma once
#include <QGroupBox>
#include <QString>
#include <functional>

#include "db/database.h"
#include "store_choice.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace norta::gui {

class Prompts;

// データ管理's choice of the store: this computer's file or the team's server, with the
// server's address in parts, the member's name, the connection test, and the move of this
// computer's articles onto the server. The choice is kept in the local file and takes effect at
// the next start (the window's parts each hold the store they were built with). Calls to a
// server run off the UI thread.
class StoreChoiceBox final : public QGroupBox {
  Q_OBJECT

 public:
  static const QString RESTART_NOTICE;
  static const QString CONNECTED;

  // `running` is the store the window works on now.
  StoreChoiceBox(QWidget* parent, db::Store running, Prompts* prompts);

  // Called after articles were moved onto the store the window works on.
  void set_on_moved(std::function<void()> on_moved) { on_moved_ = std::move(on_moved); }

  // 接続テスト: connects to the address of the fields and says how it went under the button.
  void test_connection();
  // Keeps the choice of the fields in the local file, after the address's rules.
  void save_choice();
  // チームのサーバーへ移す, after a question.
  void move_to_team();
  QString connection_result() const;

 private:
  void build_ui();
  void show_choice(const StoreChoice& choice);
  TeamFields fields() const;
  void update_enabled();
  void show_result(const QString& text, const QString& color);

  db::Store running_;
  Prompts* prompts_;
  std::function<void()> on_moved_;
  bool team_kept_ = false;  // the local file keeps a team address
  QRadioButton* local_choice_ = nullptr;
  QRadioButton* team_choice_ = nullptr;
  QLineEdit* host_ = nullptr;
  QSpinBox* port_ = nullptr;
  QLineEdit* database_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* member_ = nullptr;
  QLineEdit* ca_file_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* move_ = nullptr;
  QLabel* result_ = nullptr;
  // Settings of the kept address the fields do not show (sslmode ...), kept with it.
  QList<QPair<QString, QString>> other_settings_;
};

}  // namespace norta::gui

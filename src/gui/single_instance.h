#pragma once
#include <QObject>
#include <QString>
#include <filesystem>

class QLocalServer;

namespace norta::gui {

// One program per data folder: a second start hands over to the first, which shows its window,
// instead of running a second scheduler over the same store.
class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  // The local socket's name for a data folder: the same folder gives the same name, another
  // folder (a test's temporary one) another name.
  static QString server_name(const std::filesystem::path& data_root);

  explicit SingleInstance(QString name, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Asks a running program to show its window; true when one answered.
  bool hand_over();
  // Takes the name for this program, replacing a socket left behind by one that crashed; false
  // when that fails (the program then runs without the guard).
  bool listen();

 signals:
  // A later start asked for the window.
  void show_requested();

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace norta::gui

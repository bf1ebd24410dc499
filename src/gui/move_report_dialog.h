#pragma once
#include <QDialog>
#include <QString>

#include "db/team_move.h"

namespace norta::gui {

// The counts of a move to the team's server in the user's words.
QString move_summary(const db::MoveReport& report);

// What a move to the team's server left as it was: one row per article both stores hold with
// another status or memo, the team's side beside this computer's. Application-modal, deleted
// when closed.
class MoveReportDialog final : public QDialog {
  Q_OBJECT

 public:
  MoveReportDialog(QWidget* parent, const db::MoveReport& report);
};

}  // namespace norta::gui

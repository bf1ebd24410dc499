/*
 * Stands in for the dialogs' message boxes. Each of the six Prompts calls appends a Shown record
 * with its kind, title, text and parent, and the two yes/no questions also take their reply from
 * the front of answers. A test fills answers before the dialog asks, then reads shown or last(). A
 * question asked after the queue runs dry is answered no and counted in unscripted_questions, so a
 * test can check that no question went unanswered.
 */
#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "prompts.h"

namespace norta::testing {

// Answers the dialogs' message boxes from a script and records every box shown.
class ScriptedDialogPrompts final : public gui::Prompts {
 public:
  struct Shown {
    QString kind;  // "info", "warning", "error", "question", "warning_question", "save_file"
    QString title;
    QString text;
    // Kept so a test can check which widget each box was shown over.
    QWidget* parent = nullptr;
  };

  std::deque<bool> answers;  // replies to the next questions, in order
  std::vector<Shown> shown;
  int unscripted_questions = 0;  // questions asked with no reply left (answered no)

  void info(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({QStringLiteral("info"), title, text, parent});
  }
  void warning(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({QStringLiteral("warning"), title, text, parent});
  }
  void error(QWidget* parent, const QString& title, const QString& text) override {
    shown.push_back({QStringLiteral("error"), title, text, parent});
  }
  bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
    return answer(QStringLiteral("question"), parent, title, text);
  }
  bool ask_yes_no_warning(QWidget* parent, const QString& title, const QString& text) override {
    return answer(QStringLiteral("warning_question"), parent, title, text);
  }
  QString save_file(QWidget* parent, const QString& title, const QString& suggested_name,
                    const QStringList&) override {
    // The suggested name is stored in text, and the reply is always an empty string.
    shown.push_back({QStringLiteral("save_file"), title, suggested_name, parent});
    return {};
  }

  // Points into shown, so it holds only until the next box is recorded and the vector may
  // reallocate.
  const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }

 private:
  // Records the question before answering, so shown lists it even when the script has run out.
  bool answer(const QString& kind, QWidget* parent, const QString& title, const QString& text) {
    shown.push_back({kind, title, text, parent});
    if (answers.empty()) {
      ++unscripted_questions;
      return false;
    }
    const bool reply = answers.front();
    answers.pop_front();
    return reply;
  }
};

}  // namespace norta::testing

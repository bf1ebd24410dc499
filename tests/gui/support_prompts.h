#pragma once
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

#include "prompts.h"

namespace norta::testing {

// One message box or save dialog the window asked for.
struct PromptCall {
  QString kind;  // info, warning, error, ask_yes_no, ask_yes_no_warning, save_file
  QString title;
  QString text;
  QString suggested_name;
  QStringList filters;
};

// Records every box and dialog and answers from queues. A question without a scripted answer
// gets "no" (and is counted), a save dialog without one gets a cancel.
class ScriptedPrompts final : public norta::gui::Prompts {
 public:
  std::vector<PromptCall> calls;
  std::deque<bool> yes_no_answers;
  std::deque<QString> save_file_answers;
  int unscripted_questions = 0;

  void info(QWidget*, const QString& title, const QString& text) override {
    calls.push_back({QStringLiteral("info"), title, text, {}, {}});
  }
  void warning(QWidget*, const QString& title, const QString& text) override {
    calls.push_back({QStringLiteral("warning"), title, text, {}, {}});
  }
  void error(QWidget*, const QString& title, const QString& text) override {
    calls.push_back({QStringLiteral("error"), title, text, {}, {}});
  }
  bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
    calls.push_back({QStringLiteral("ask_yes_no"), title, text, {}, {}});
    return next_answer();
  }
  bool ask_yes_no_warning(QWidget*, const QString& title, const QString& text) override {
    calls.push_back({QStringLiteral("ask_yes_no_warning"), title, text, {}, {}});
    return next_answer();
  }
  QString save_file(QWidget*, const QString& title, const QString& suggested_name,
                    const QStringList& filters) override {
    calls.push_back({QStringLiteral("save_file"), title, {}, suggested_name, filters});
    if (save_file_answers.empty()) return {};
    QString answer = save_file_answers.front();
    save_file_answers.pop_front();
    return answer;
  }

  int count(const QString& kind) const {
    int n = 0;
    for (const auto& call : calls) n += call.kind == kind ? 1 : 0;
    return n;
  }
  // The last call of this kind, or of any kind when `kind` is empty.
  const PromptCall* last(const QString& kind = {}) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (kind.isEmpty() || it->kind == kind) return &*it;
    }
    return nullptr;
  }

 private:
  bool next_answer() {
    if (yes_no_answers.empty()) {
      ++unscripted_questions;
      return false;
    }
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
  }
};

}  // namespace norta::testing

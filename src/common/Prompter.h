#pragma once
// Everything that asks or tells the user something in the middle of an
// operation goes through Prompter; long work reports through Progress.
// The desktop program implements them with dialogs, tests with scripts
// (see ScriptedPrompter), the command-line tool with standard output.
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wm {

class Prompter {
 public:
  enum class Answer { Yes, No, Cancel };
  virtual ~Prompter() = default;
  // The system message box ("系統訊息" with one "確定" button).
  virtual void ShowMessage(const std::string& text) = 0;
  // A standard confirmation box; true for yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual Answer AskYesNoCancel(const std::string& text) = 0;
};

class Progress {
 public:
  virtual ~Progress() = default;
  virtual void Start(const std::string& caption, int64_t total) = 0;
  virtual void Step(int64_t count = 1) = 0;
  virtual void Finish() = 0;
};

// Does nothing; for callers that do not show progress.
class NullProgress : public Progress {
 public:
  void Start(const std::string&, int64_t) override {}
  void Step(int64_t) override {}
  void Finish() override {}
};

// Records every message and answers questions from a script. A question with
// no scripted answer left is a test failure (throws).
class ScriptedPrompter : public Prompter {
 public:
  std::vector<std::string> messages;   // every ShowMessage text, in order
  std::vector<std::string> questions;  // every question text, in order
  std::deque<Answer> answers;          // consumed by AskYesNo / AskYesNoCancel

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override { return Next(text) == Answer::Yes; }
  Answer AskYesNoCancel(const std::string& text) override { return Next(text); }

  ScriptedPrompter& Then(Answer a) {
    answers.push_back(a);
    return *this;
  }
  std::string LastMessage() const { return messages.empty() ? std::string() : messages.back(); }

 private:
  Answer Next(const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) throw std::logic_error("unexpected question: " + text);
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Shows nothing and answers every question with a fixed answer.
class SilentPrompter : public Prompter {
 public:
  explicit SilentPrompter(Answer answer = Answer::Yes) : answer_(answer) {}
  std::vector<std::string> messages;
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string&) override { return answer_ == Answer::Yes; }
  Answer AskYesNoCancel(const std::string&) override { return answer_; }

 private:
  Answer answer_;
};

}  // namespace wm

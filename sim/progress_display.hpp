// Where one picture's phases (reading, toning, writing) and percent done
// go: a line on the terminal, the batch that runs it, or nowhere.
#pragma once

#include <string>

namespace brelmo::sim {

class PhaseProgress {
 public:
  virtual ~PhaseProgress() = default;
  virtual void show(const char* phase, double percent) = 0;
  // Before a message line: the display must not be in its way.
  virtual void clear() {}
};

// One line on standard error, redrawn in place; nothing when standard
// error is not a terminal. Cleared when it goes.
class TerminalLine {
 public:
  TerminalLine();
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  bool shown() const { return shown_; }
  void draw(std::string text);
  void clear();

 private:
  bool shown_;
  bool visible_ = false;
  std::string text_;
};

// "Reading [#####        ]  45%" on the terminal.
class TerminalProgress final : public PhaseProgress {
 public:
  void show(const char* phase, double percent) override;
  void clear() override { line_.clear(); }

 private:
  TerminalLine line_;
  const char* phase_ = nullptr;
  int percent_ = -1;
};

class NoProgress final : public PhaseProgress {
 public:
  void show(const char* /*phase*/, double /*percent*/) override {}
};

}  // namespace brelmo::sim

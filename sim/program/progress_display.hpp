// Where one picture's phases (reading, toning, writing), percent done and
// messages go: a line on the terminal, the batch that runs it, or nowhere
// (the messages then to standard error).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace brelmo::sim {

class PhaseProgress {
 public:
  virtual ~PhaseProgress() = default;
  virtual void show(const char* phase, double percent) = 0;
  // Before a message line: the display must not be in its way.
  virtual void clear() {}
  // A message for the user, without the program's name: on standard error
  // as "brelmo_sim: MESSAGE", on one line.
  virtual void tell(const std::string& message);
};

// One line on standard error, redrawn in place, at most five times a
// second: a redraw sooner than that waits, and is drawn by the next draw
// or catch_up() once its time comes. Nothing when standard error is not a
// terminal. Cleared when it goes.
class TerminalLine {
 public:
  static constexpr std::chrono::milliseconds kRedrawInterval{200};

  TerminalLine();
  ~TerminalLine();
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  bool shown() const { return shown_; }
  void draw(std::string text);
  // Draws the waiting redraw if its time has come; how long until it
  // comes, or nothing when no redraw waits.
  std::optional<std::chrono::milliseconds> catch_up();
  void clear();

 private:
  void write(const std::string& text);

  bool shown_;
  bool visible_ = false;
  std::string text_;
  std::optional<std::string> waiting_;
  std::chrono::steady_clock::time_point drawn_;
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

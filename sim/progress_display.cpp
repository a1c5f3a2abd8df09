// Progress on the terminal, or down a pipe.
#include "sim/progress_display.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace brelmo::sim {

namespace {

// Asked on every draw, so a resized window is followed. A failed query or a width of 0 or 1 falls
// back to 80, which keeps columns - 1 at 1 or more.
std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    return size.ws_col;
  }
  return 80;
}

}  // namespace

TerminalLine::TerminalLine() : shown_(isatty(STDERR_FILENO) != 0) {}

TerminalLine::~TerminalLine() { clear(); }

void TerminalLine::draw(std::string text) {
  if (!shown_) {
    return;
  }
  // One column short of the width: a full line would wrap on some terminals.
  text.resize(std::min(text.size(), terminal_columns() - 1));
  if (visible_ && text == text_) {
    return;
  }
  // These are the spaces that cover what a longer previous text leaves behind: 12 shown characters
  // replaced by 8 need 4. The text is printed, padded, and printed again after a carriage return,
  // so the cursor ends right after it.
  const std::size_t blank = text_.size() > text.size() ? text_.size() - text.size() : 0;
  std::fprintf(stderr, "\r%s%*s\r%s", text.c_str(), static_cast<int>(blank), "", text.c_str());
  std::fflush(stderr);
  text_ = std::move(text);
  visible_ = true;
}

void TerminalLine::clear() {
  if (visible_) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(text_.size()), "");
    std::fflush(stderr);
    visible_ = false;
    text_.clear();
  }
}

void TerminalProgress::show(const char* phase, double percent) {
  if (!line_.shown()) {
    return;
  }
  const int whole = std::clamp(static_cast<int>(percent), 0, 100);
  // Phases are compared by pointer, so passing the same string literal again with the same whole
  // percent skips the redraw.
  if (phase == phase_ && whole == percent_) {
    return;
  }
  phase_ = phase;
  percent_ = whole;
  constexpr int kWidth = 40;
  // Taken from the unrounded percent: 45.9 gives 45.9 * 40 / 100 = 18.36, so 18 of 40 cells are
  // filled.
  const int filled = std::clamp(static_cast<int>(percent * kWidth / 100), 0, kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, ' ');
  char text[80];
  std::snprintf(text, sizeof text, "%-7s [%s] %3d%%", phase, bar.c_str(), whole);
  line_.draw(text);
}

}  // namespace brelmo::sim

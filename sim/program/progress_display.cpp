// Progress on the terminal, or down a pipe.
#include "sim/program/progress_display.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "sim/program/shown_text.hpp"

namespace brelmo::sim {

namespace {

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
  // Cut between characters: half of one would run into the erase that
  // follows, and a terminal may take them together.
  std::size_t cut = std::min(text.size(), terminal_columns() - 1);
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
    --cut;
  }
  text.resize(cut);
  if (visible_ && text == text_) {
    waiting_.reset();
    return;
  }
  waiting_ = std::move(text);
  catch_up();
}

std::optional<std::chrono::milliseconds> TerminalLine::catch_up() {
  if (!waiting_) {
    return std::nullopt;
  }
  const auto now = std::chrono::steady_clock::now();
  if (visible_ && now - drawn_ < kRedrawInterval) {
    return std::chrono::ceil<std::chrono::milliseconds>(kRedrawInterval - (now - drawn_));
  }
  write(*waiting_);
  waiting_.reset();
  drawn_ = now;
  return std::nullopt;
}

// The line in one write: the new text over the old, the rest of the old
// erased.
void TerminalLine::write(const std::string& text) {
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  text_ = text;
  visible_ = true;
}

void TerminalLine::clear() {
  waiting_.reset();
  if (visible_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    visible_ = false;
    text_.clear();
  }
}

void PhaseProgress::tell(const std::string& message) {
  clear();
  std::cerr << "brelmo_sim: " << shown(message) << '\n';
}

void TerminalProgress::show(const char* phase, double percent) {
  if (!line_.shown()) {
    return;
  }
  const int whole = std::clamp(static_cast<int>(percent), 0, 100);
  if (phase == phase_ && whole == percent_) {
    return;
  }
  phase_ = phase;
  percent_ = whole;
  constexpr int kWidth = 40;
  const int filled = std::clamp(static_cast<int>(percent * kWidth / 100), 0, kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, ' ');
  char text[80];
  std::snprintf(text, sizeof text, "%-7s [%s] %3d%%", phase, bar.c_str(), whole);
  line_.draw(text);
}

}  // namespace brelmo::sim

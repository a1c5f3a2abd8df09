// brelmo_sim: a picture program in miniature. It holds a picture, registers
// the host class in-process and starts the filter through the same entry as
// Brelmo_pf, answering the host members as told on the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "run/entry.hpp"
#include "sim/picture.hpp"
#include "sim/picture_host.hpp"

namespace {

using brelmo::sim::Picture;

class ProgramObserver final : public brelmo::sim::HostObserver {
 public:
  ProgramObserver(std::ostream* trace, std::string output, bool show_progress)
      : trace_(trace), output_(std::move(output)), show_progress_(show_progress) {}

  ~ProgramObserver() override { clear_progress(); }

  void called(std::string_view line) override {
    if (trace_ != nullptr) {
      *trace_ << line << '\n' << std::flush;
    }
  }

  void progress(double percent) override {
    if (!show_progress_) {
      return;
    }
    if (percent <= 0) {
      clear_progress();
      return;
    }
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(percent * kWidth / 100);
    std::string bar(static_cast<std::size_t>(kWidth), ' ');
    bar.replace(0, static_cast<std::size_t>(std::clamp(filled, 0, kWidth)),
                static_cast<std::size_t>(std::clamp(filled, 0, kWidth)), '#');
    std::fprintf(stderr, "\rToning [%s] %3d%%", bar.c_str(), static_cast<int>(percent));
    bar_shown_ = true;
  }

  void refreshed(const Picture& picture) override {
    try {
      brelmo::sim::write_png(picture, output_);
    } catch (const std::exception& failure) {
      throw brelmo::FilterError(
          brelmo::error_number::kFail,
          std::string("The host could not show the picture: ") + failure.what());
    }
  }

 private:
  void clear_progress() {
    if (bar_shown_) {
      std::fprintf(stderr, "\r%60s\r", "");
      bar_shown_ = false;
    }
  }

  std::ostream* trace_;
  std::string output_;
  bool show_progress_;
  bool bar_shown_ = false;
};

}  // namespace

namespace {

int simulate(int argc, char** argv) {
  CLI::App app{"Simulated picture host: starts the Brelmo_pf filter on a picture.", "brelmo_sim"};
  std::string input;
  std::string output = "toned.png";
  std::optional<std::string> alpha_bits;
  std::optional<std::string> height;
  std::optional<std::string> width;
  std::optional<std::string> failing_member;
  std::optional<std::string> trace_path;
  app.add_option("INPUT", input, "PNG picture (default: an embedded picture)");
  app.add_option("-o", output, "where the host writes the picture on refresh")
      ->capture_default_str();
  app.add_option("--alphabits", alpha_bits,
                 "answer for Vok_GetAlphabits: a number, empty, null, true, false, object or "
                 "text:... (default 1)");
  app.add_option("--height", height, "answer for Vok_BufferHeight (default: the picture's)");
  app.add_option("--width", width, "answer for Vok_BufferWidth (default: the picture's)");
  app.add_option("--fail", failing_member, "a member the host refuses")
      ->check(CLI::IsMember(brelmo::sim::host_members()));
  app.add_option("--trace", trace_path, "write one line per call to FILE ('-': standard output)");
  CLI11_PARSE(app, argc, argv);

  brelmo::sim::HostBehaviour behaviour;
  try {
    for (const auto& [member, text] :
         {std::pair{"Vok_GetAlphabits", &alpha_bits}, std::pair{"Vok_BufferHeight", &height},
          std::pair{"Vok_BufferWidth", &width}}) {
      if (*text) {
        behaviour.answers[member] = brelmo::sim::parse_answer(**text);
      }
    }
  } catch (const std::invalid_argument& failure) {
    std::cerr << "brelmo_sim: " << failure.what() << '\n';
    return 2;
  }
  if (failing_member) {
    behaviour.refused.insert(*failing_member);
  }

  Picture picture;
  try {
    picture = input.empty() ? brelmo::sim::default_picture() : brelmo::sim::read_png(input);
  } catch (const std::exception& failure) {
    std::cerr << "brelmo_sim: " << failure.what() << '\n';
    return 2;
  }

  std::ofstream trace_file;
  std::ostream* trace = nullptr;
  if (trace_path) {
    if (*trace_path == "-") {
      trace = &std::cout;
    } else {
      trace_file.open(*trace_path);
      if (!trace_file) {
        std::cerr << "brelmo_sim: cannot write the trace to " << *trace_path << '\n';
        return 2;
      }
      trace = &trace_file;
    }
  }

  ProgramObserver observer(trace, output, isatty(STDERR_FILENO) != 0);
  const brelmo::portable::ClassRegistration registration(brelmo::kHostProgId, [&] {
    return std::make_unique<brelmo::sim::PictureHost>(picture, behaviour, observer);
  });
  return brelmo::filter_main();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return simulate(argc, argv);
  } catch (const std::exception& failure) {
    std::cerr << "brelmo_sim: " << failure.what() << '\n';
    return 2;
  }
}

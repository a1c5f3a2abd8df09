// A run of the filter against the in-memory host (sim/host, the one that
// brelmo_sim registers) over a small picture, recording every call, the
// release of the host object and every freed plane.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "host/portable/automation.hpp"
#include "run/run_filter.hpp"
#include "sim/host/picture_host.hpp"
#include "sim/picture/picture.hpp"
#include "tests/random_picture.hpp"

namespace brelmo::testing {

using TestPicture = sim::Picture;
using sim::HostBehaviour;
using sim::kRefusalNumber;
using sim::trace_line;

// What the host saw: one trace line per call as it arrived ("Vok_Refresh",
// "Vok_SetProgress R8 4.5", "Vok_SetRbuffer PLANE 640x480"), and "released"
// and "freed MEMBER" (an array handed out by that member) as they happened.
struct Recorder final : sim::HostObserver {
  void called(std::string_view line) override { calls.emplace_back(line); }
  void released() override { events.emplace_back("released"); }
  void freed(std::string_view member) override { events.push_back("freed " + std::string(member)); }

  std::vector<std::string> calls;
  std::vector<std::string> events;
};

inline TestPicture random_picture(std::size_t columns, std::size_t rows, unsigned seed = 1) {
  return random_picture<TestPicture>(columns, rows, seed);
}

inline portable::Array byte_array(std::vector<std::size_t> extents, std::uint8_t fill = 0) {
  std::size_t count = 1;
  for (const std::size_t extent : extents) {
    count *= extent;
  }
  return {std::move(extents), portable::Element::Byte,
          std::make_shared<std::vector<std::uint8_t>>(count, fill)};
}

class HostRun : public ::testing::Test {
 protected:
  void run(const RowKernels& kernels = fastest_kernels()) {
    const portable::ClassRegistration registration(kHostProgId, [this] {
      return std::make_unique<sim::PictureHost>(picture, behaviour, recorder);
    });
    run_filter(kernels);
  }

  // The failure's number; the test fails if the run succeeds.
  FilterError run_expecting_failure() {
    try {
      run();
    } catch (const FilterError& failure) {
      return failure;
    }
    ADD_FAILURE() << "the run succeeded";
    return FilterError(0, "none");
  }

  void answer(const std::string& member, portable::Value value) {
    behaviour.answers[member] = std::move(value);
  }

  std::vector<std::string> progress_calls() const {
    std::vector<std::string> progress;
    for (const auto& call : recorder.calls) {
      if (call.starts_with("Vok_SetProgress")) {
        progress.push_back(call.substr(sizeof("Vok_SetProgress")));
      }
    }
    return progress;
  }

  TestPicture picture = random_picture(4, 3);
  HostBehaviour behaviour;
  Recorder recorder;
};

}  // namespace brelmo::testing

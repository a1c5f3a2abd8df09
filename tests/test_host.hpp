// The unit tests' own host object: four planes in memory, answering the
// twelve members as a picture program would, and told by the test to
// answer otherwise. It records every call and every release and free, so
// that a test can check the filter's side of the protocol. The core's
// tests use it so that they build without the simulated host program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/portable/automation.hpp"

namespace brelmo::testing {

// columns * rows samples in each plane, row after row.
struct TestPicture {
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<std::uint8_t> red;
  std::vector<std::uint8_t> green;
  std::vector<std::uint8_t> blue;
  std::vector<std::uint8_t> alpha;
};

struct HostBehaviour {
  // Replaces the picture's answer for a read member.
  std::map<std::string, portable::Value, std::less<>> answers;
  std::set<std::string, std::less<>> refused;  // fails with kRefusalNumber
  std::set<std::string, std::less<>> missing;  // fails as an unknown name
  // Put in the reference of every store, in place of the filter's array.
  std::optional<portable::Array> swap_in;
  // Hand the red, green and blue planes over instead of copying them, and
  // take them back on the stores.
  bool lend_planes = false;
};

// What the host saw: one trace line per call as it arrived ("Vok_Refresh",
// "Vok_SetProgress R8 4.5", "Vok_SetRbuffer PLANE 640x480"), and "released"
// and "freed MEMBER" (an array handed out by that member) as they happened.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> events;
};

inline constexpr std::int32_t kRefusalNumber = static_cast<std::int32_t>(0x80040200U);

class TestHost final : public portable::AutomationObject {
 public:
  // picture and recorder must outlive the host and the arrays it hands out.
  TestHost(TestPicture& picture, HostBehaviour behaviour, Recorder& recorder);
  ~TestHost() override;
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  portable::Value invoke(std::string_view member, std::span<portable::Value> arguments) override;

 private:
  portable::Value answer(std::string_view member);
  portable::Array hand_out(std::string_view member, std::vector<std::uint8_t>& samples, bool lend);
  void store(std::vector<std::uint8_t>& plane, std::span<portable::Value> arguments);

  TestPicture& picture_;
  HostBehaviour behaviour_;
  Recorder& recorder_;
};

// The trace text of a call: the member, then its argument if it has one.
std::string trace_line(std::string_view member, std::span<const portable::Value> arguments);

}  // namespace brelmo::testing

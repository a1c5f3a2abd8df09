// A host object over a Picture, as the simulated host program and the tests
// register it: it answers the twelve members as a picture program would,
// and can be told to answer otherwise (any value for any read, a member that
// refuses or is missing, another array put in place on a store).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "host/portable/automation.hpp"
#include "sim/picture/picture.hpp"

namespace brelmo::sim {

// What the host does besides answering. Must outlive the host object and
// the arrays it hands out.
class HostObserver {
 public:
  virtual ~HostObserver() = default;
  // One line per call as it arrives, before it is answered:
  // "Vok_Refresh", "Vok_SetProgress R8 4.5", "Vok_SetRbuffer PLANE 640x480".
  virtual void called(std::string_view /*trace_line*/) {}
  virtual void progress(double /*percent*/) {}
  // The filter asked the host to show its (stored) picture.
  virtual void refreshed(const Picture& /*picture*/) {}
  // The filter released the host object.
  virtual void released() {}
  // An array the host handed out (named by the member that read it) freed.
  virtual void freed(std::string_view /*member*/) {}
};

struct HostBehaviour {
  // Replaces the picture's answer for a read member.
  std::map<std::string, portable::Value, std::less<>> answers;
  std::set<std::string, std::less<>> refused;  // fails with kRefusalNumber
  std::set<std::string, std::less<>> missing;  // fails as an unknown name
  // Put in the reference of every store, in place of the filter's array.
  std::optional<portable::Array> swap_in;
  // Hand the red, green and blue planes over instead of copying them, and
  // take them back on the stores: the picture then holds them only while
  // the filter does not. For a program that uses the picture only after a
  // successful run, it saves three bytes per pixel and their copying.
  bool lend_planes = false;
};

inline constexpr std::int32_t kRefusalNumber = static_cast<std::int32_t>(0x80040200U);

class PictureHost final : public portable::AutomationObject {
 public:
  PictureHost(Picture& picture, HostBehaviour behaviour, HostObserver& observer);
  ~PictureHost() override;
  PictureHost(const PictureHost&) = delete;
  PictureHost& operator=(const PictureHost&) = delete;

  portable::Value invoke(std::string_view member, std::span<portable::Value> arguments) override;

 private:
  portable::Value answer(std::string_view member);
  portable::Array hand_out(std::string_view member, std::vector<std::uint8_t>& samples, bool lend);
  void store(std::vector<std::uint8_t>& plane, std::span<portable::Value> arguments);

  Picture& picture_;
  HostBehaviour behaviour_;
  HostObserver& observer_;
};

// The trace text of a call: the member, then its argument if it has one.
std::string trace_line(std::string_view member, std::span<const portable::Value> arguments);

// The twelve members of the host class.
const std::set<std::string, std::less<>>& host_members();

// A host answer written on the command line: a number ("0", "2.5", "1e300",
// "nan"), "empty", "null", "true", "false", "object" or "text:..." . Throws
// std::invalid_argument for anything else.
portable::Value parse_answer(std::string_view text);

}  // namespace brelmo::sim

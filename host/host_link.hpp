// The filter's only connection to the host: one host object, created from
// the ProgID when the link is made and released when the link is destroyed,
// and one operation per host member, named as the host names it.
//
// The realisation is chosen at build time (COM Automation on Windows, an
// in-process class registry elsewhere); no platform type shows here. The
// link imposes no order and converts nothing: every failure it meets is
// raised as a FilterError.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/host_value.hpp"
#include "host/plane.hpp"

namespace brelmo {

inline constexpr const char* kHostProgId = "QV_Sporvels.Tramolux_Class";

// The host members the filter calls, in the order a run first calls them:
// the seven reads, the progress, the three stores and the refresh.
inline constexpr std::array<const char*, 12> kHostMembers = {
    "Vok_BufferHeight", "Vok_BufferWidth", "Vok_GetRBuffer",   "Vok_GetGBuffer",
    "Vok_GetBBuffer",   "Vok_GetaBuffer",  "Vok_GetAlphabits", "Vok_SetProgress",
    "Vok_SetRbuffer",   "Vok_SetGbuffer",  "Vok_SetBbuffer",   "Vok_Refresh"};

// Readies the calling thread for talking to a host (the COM apartment on
// Windows) for as long as it lives. Make it before the link and keep it
// until the link and every plane are gone.
class HostApartment {
 public:
  HostApartment();
  ~HostApartment();  // NOLINT(performance-trivially-destructible): not trivial on Windows
  HostApartment(const HostApartment&) = delete;
  HostApartment& operator=(const HostApartment&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;  // whether to tear down on Windows
};

class HostLink {
 public:
  HostLink();  // creates the host object; calls nothing on it
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // NOLINTBEGIN(readability-identifier-naming): the host's member names
  HostValue Vok_BufferHeight();
  HostValue Vok_BufferWidth();
  Plane Vok_GetRBuffer();
  Plane Vok_GetGBuffer();
  Plane Vok_GetBBuffer();
  Plane Vok_GetaBuffer();
  HostValue Vok_GetAlphabits();
  void Vok_SetProgress(double percent);
  void Vok_SetProgress(std::int16_t percent);
  // The plane is lent for the call and stays the caller's; if the host puts
  // another array in its place, the plane owns that one afterwards.
  void Vok_SetRbuffer(Plane& plane);
  void Vok_SetGbuffer(Plane& plane);
  void Vok_SetBbuffer(Plane& plane);
  void Vok_Refresh();
  // NOLINTEND(readability-identifier-naming)

  // This build's way of reaching the host (COM, or the in-process class
  // registry), defined with it.
  struct Realisation;

 private:
  std::unique_ptr<Realisation> realisation_;
};

}  // namespace brelmo

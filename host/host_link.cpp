/*
 * Maps each host member onto one of the call kinds in link_realisation.hpp, passing the member's
 * name as the host spells it. The realisation chosen at build time does the calling and the
 * converting: reads become HostValues or Planes, stores lend the plane, and progress keeps the
 * numeric type the caller gave.
 */
#include "host/host_link.hpp"

#include <string>

#include "host/link_realisation.hpp"

namespace brelmo {

HostValue HostLink::Vok_BufferHeight() {
  return link::read_value(*realisation_, "Vok_BufferHeight");
}
HostValue HostLink::Vok_BufferWidth() { return link::read_value(*realisation_, "Vok_BufferWidth"); }
Plane HostLink::Vok_GetRBuffer() { return link::read_plane(*realisation_, "Vok_GetRBuffer"); }
Plane HostLink::Vok_GetGBuffer() { return link::read_plane(*realisation_, "Vok_GetGBuffer"); }
Plane HostLink::Vok_GetBBuffer() { return link::read_plane(*realisation_, "Vok_GetBBuffer"); }
Plane HostLink::Vok_GetaBuffer() { return link::read_plane(*realisation_, "Vok_GetaBuffer"); }
HostValue HostLink::Vok_GetAlphabits() {
  return link::read_value(*realisation_, "Vok_GetAlphabits");
}
// The two overloads forward the percentage with its own type, double or 16-bit integer, so the
// host receives whichever kind the caller chose.
void HostLink::Vok_SetProgress(double percent) { link::send_progress(*realisation_, percent); }
void HostLink::Vok_SetProgress(std::int16_t percent) {
  link::send_progress(*realisation_, percent);
}
void HostLink::Vok_SetRbuffer(Plane& plane) {
  link::store_plane(*realisation_, "Vok_SetRbuffer", plane);
}
void HostLink::Vok_SetGbuffer(Plane& plane) {
  link::store_plane(*realisation_, "Vok_SetGbuffer", plane);
}
void HostLink::Vok_SetBbuffer(Plane& plane) {
  link::store_plane(*realisation_, "Vok_SetBbuffer", plane);
}
void HostLink::Vok_Refresh() { link::call(*realisation_, "Vok_Refresh"); }

// Gives, for example, "Type mismatch: Vok_GetRBuffer did not answer with a two-dimensional array
// of bytes", numbered kTypeMismatch.
FilterError link::not_a_plane(const char* member) {
  return {error_number::kTypeMismatch, std::string("Type mismatch: ") + member +
                                           " did not answer with a two-dimensional array of bytes"};
}

}  // namespace brelmo

// What each realisation of the host link provides besides making and
// releasing the host object: the kinds of call that the host's members come
// in. host_link.cpp maps each member onto one of them, so the member names
// are written once for every realisation.
#pragma once

#include <cstdint>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"

namespace brelmo::link {

HostValue read_value(HostLink::Realisation& host, const char* member);
Plane read_plane(HostLink::Realisation& host, const char* member);
void send_progress(HostLink::Realisation& host, double percent);
void send_progress(HostLink::Realisation& host, std::int16_t percent);
// The plane is lent by reference; the plane owns whatever array the host
// leaves in its place.
void store_plane(HostLink::Realisation& host, const char* member, Plane& plane);
void call(HostLink::Realisation& host, const char* member);

// The failure of a plane read whose answer is no two-dimensional array of
// bytes, worded alike by every realisation.
FilterError not_a_plane(const char* member);

}  // namespace brelmo::link

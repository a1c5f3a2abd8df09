// The host link's COM realisation: the host object's IDispatch, whose
// members are looked up by name when first used and called through Invoke.
// Declared here so that the tests can put an object of their own behind it.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <wrl/client.h>

#include <map>
#include <optional>
#include <string>

#include "host/com/busy_host_filter.hpp"
#include "host/com/unique.hpp"
#include "host/host_link.hpp"

namespace brelmo {

struct HostLink::Realisation {
  // Registered by HostLink before the host object is made; declared first,
  // so that it stays until the object is released.
  std::optional<com::BusyHostFilter> busy_host_filter;
  Microsoft::WRL::ComPtr<IDispatch> host;
  // Looked up when a member is first used: a missing member fails there.
  std::map<std::string, DISPID, std::less<>> ids;

  DISPID id_of(const char* member);
  // Calls the member with at most one argument. The host's own error (an
  // EXCEPINFO) or the HRESULT of a failure is raised as a FilterError.
  com::UniqueVariant invoke(const char* member, WORD flags, VARIANT* argument = nullptr);
};

}  // namespace brelmo

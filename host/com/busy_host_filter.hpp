// The thread's COM message filter for the length of a link: when the host
// turns a call down, COM asks it whether to make the call again, and it
// answers by the policy of host/busy_host.hpp. Made after the apartment and
// gone before it (it restores the filter that was there before), so it is
// revoked before CoUninitialize.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <wrl/client.h>

namespace brelmo::com {

class BusyHostFilter {
 public:
  BusyHostFilter();  // registers the filter; raises if COM refuses
  ~BusyHostFilter();
  BusyHostFilter(const BusyHostFilter&) = delete;
  BusyHostFilter& operator=(const BusyHostFilter&) = delete;

 private:
  Microsoft::WRL::ComPtr<IMessageFilter> previous_;
};

}  // namespace brelmo::com

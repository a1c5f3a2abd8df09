// Turns what COM reports into the filter's FilterError: the host's own
// EXCEPINFO when it gives one, otherwise the HRESULT with the system's
// text for it, otherwise a description of our own. Never empty.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <string_view>

#include "host/filter_error.hpp"

namespace brelmo::com {

// The system's message for an HRESULT, without the trailing line break;
// empty when the system has none.
std::string system_message(HRESULT result);

// `what` says what failed, in words a user can follow: "the host's member
// Vok_Refresh", "creating the host object".
FilterError error_from_hresult(HRESULT result, std::string_view what);

inline void throw_if_failed(HRESULT result, std::string_view what) {
  if (FAILED(result)) {
    throw error_from_hresult(result, what);
  }
}

// From the EXCEPINFO of a DISP_E_EXCEPTION, after running its deferred
// fill-in. Its strings stay the caller's to free.
FilterError error_from_exception(EXCEPINFO& exception, std::string_view what);

}  // namespace brelmo::com

/*
 * Builds the FilterError raised for a failed COM call. error_from_exception prefers the host's own
 * description. Otherwise it hands the resolved HRESULT to error_from_hresult, which gives the
 * system's text with the failed action in parentheses. When the system has no text, or the class
 * is missing, own_description's fixed wording is used instead.
 */
#include "host/com/com_error.hpp"

#include "host/com/unique.hpp"
#include "text/utf16.hpp"

namespace brelmo::com {

std::string system_message(HRESULT result) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate the text with LocalAlloc, so the
  // buffer is freed with LocalFree.
  Unique<wchar_t*, LocalFree> buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(buffer.address_of()), 0,
      nullptr);
  // When the system has no message the buffer stays null and the length is ignored, giving an
  // empty string.
  std::string message = text::to_utf8({buffer.get(), buffer.get() != nullptr ? length : 0});
  // Strips the trailing period and line break: "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

namespace {

std::string own_description(HRESULT result, std::string_view what) {
  switch (result) {
    case DISP_E_UNKNOWNNAME:
      return "Unknown name: " + std::string(what) + " does not exist";
    case DISP_E_MEMBERNOTFOUND:
      return "Member not found: " + std::string(what) + " cannot be called this way";
    case REGDB_E_CLASSNOTREG:
    case CO_E_CLASSSTRING:
      return "Class not registered: " + std::string(what);
    case RPC_E_CALL_REJECTED:
    case RPC_E_SERVERCALL_RETRYLATER:
      return "Call rejected: the host is busy and turned down " + std::string(what);
    case RPC_E_DISCONNECTED:
      return "The host object has disconnected: " + std::string(what);
    default:
      return std::string(what) + " failed";
  }
}

}  // namespace

FilterError error_from_hresult(HRESULT result, std::string_view what) {
  // A host class that cannot be found reads the same on every system (one
  // calls an unknown ProgID "Invalid class string"): the user's guide
  // (package/README.txt) quotes it.
  const bool class_missing = result == REGDB_E_CLASSNOTREG || result == CO_E_CLASSSTRING;
  // For a missing class the system text is skipped, so own_description's fixed wording is used.
  const std::string message = class_missing ? std::string() : system_message(result);
  if (message.empty()) {
    return {static_cast<std::int32_t>(result), own_description(result, what)};
  }
  return {static_cast<std::int32_t>(result), message + " (" + std::string(what) + ")"};
}

FilterError error_from_exception(EXCEPINFO& exception, std::string_view what) {
  if (exception.pfnDeferredFillIn != nullptr) {
    exception.pfnDeferredFillIn(&exception);
  }
  // A host that fills in only wCode follows the Basic convention.
  HRESULT number = exception.scode;
  // A wCode of 5 becomes an error HRESULT with FACILITY_CONTROL and code 5.
  if (number == S_OK && exception.wCode != 0) {
    number = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, exception.wCode);
  }
  // When neither field is set, DISP_E_EXCEPTION still gives the error a failing number.
  if (number == S_OK) {
    number = DISP_E_EXCEPTION;
  }
  std::string description = text::to_utf8(view_of(exception.bstrDescription));
  // With no description from the host, the text comes from the number, as for any failed call.
  if (description.empty()) {
    return error_from_hresult(number, what);
  }
  return {static_cast<std::int32_t>(number), description};
}

}  // namespace brelmo::com

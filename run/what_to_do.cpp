/*
 * Maps failure numbers to one sentence of advice and adds it to a failure's description.
 * what_to_do groups COM and RPC result codes by what the user can do.
 */
#include "run/what_to_do.hpp"

#include <string>

namespace brelmo {

namespace {

// Gives an HRESULT in the signed form of the failure number, keeping the bits, so it can be used
// as a case label.
constexpr std::int32_t number(std::uint32_t hresult) { return static_cast<std::int32_t>(hresult); }

}  // namespace

std::string_view what_to_do(std::int32_t failure) noexcept {
  switch (failure) {
    case error_number::kClassNotRegistered:
    case number(0x800401F3U):  // CO_E_CLASSSTRING: no such ProgID
    case number(0x80080005U):  // CO_E_SERVER_EXEC_FAILURE: the host did not start
      return "Start Brelmo_pf from the picture program, with a picture open.";
    case number(0x800706BAU):  // RPC_S_SERVER_UNAVAILABLE
    case number(0x800706BEU):  // RPC_S_CALL_FAILED
    case number(0x80010108U):  // RPC_E_DISCONNECTED
      return "The picture program closed or crashed during the run: start it again and run the "
             "filter again.";
    case number(0x80010001U):  // RPC_E_CALL_REJECTED
    case number(0x8001010AU):  // RPC_E_SERVERCALL_RETRYLATER
      return "The picture program is busy: close its open dialog and run the filter again.";
    case error_number::kOutOfMemory:
      return "Close other programs or use a smaller picture, and run the filter again.";
    // The empty view makes with_what_to_do return the failure unchanged.
    default:
      return {};
  }
}

FilterError with_what_to_do(const FilterError& failure) {
  const std::string_view advice = what_to_do(failure.number());
  if (advice.empty()) {
    return failure;
  }
  std::string description = failure.description();
  const char last = description.back();  // never empty
  // For example, "Not enough memory for the picture" ends in 'e', so ". " joins it to the advice:
  // "…picture. Close other programs…".
  description += last == '.' || last == '!' || last == '?' ? " " : ". ";
  description += advice;
  return {failure.number(), description};
}

}  // namespace brelmo

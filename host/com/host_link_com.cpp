// The host link over COM Automation: the host object is created from its
// ProgID (in-process or in a server process of its own) and its members
// are called by name through IDispatch.
#include <windows.h>
#include <oleauto.h>

#include <map>
#include <string>

#include "host/com/com_error.hpp"
#include "host/com/dispatch_ptr.hpp"
#include "host/com/plane_conversion.hpp"
#include "host/com/scoped_bstr.hpp"
#include "host/com/scoped_variant.hpp"
#include "host/host_link.hpp"
#include "host/link_realisation.hpp"

namespace brelmo {

namespace {

// Owns the EXCEPINFO strings that a failed Invoke may leave behind.
struct ExceptionInfo {
  EXCEPINFO info{};
  ~ExceptionInfo() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
};

std::string member_words(const char* member) { return std::string("the host's member ") + member; }

}  // namespace

struct HostLink::Realisation {
  com::DispatchPtr host;
  // Looked up when a member is first used: a missing member fails there.
  std::map<std::string, DISPID, std::less<>> ids;

  DISPID id_of(const char* member) {
    if (const auto found = ids.find(member); found != ids.end()) {
      return found->second;
    }
    std::wstring name = com::to_utf16(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT result = host->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(result)) {
      throw com::error_from_hresult(result, member_words(member));
    }
    ids.emplace(member, id);
    return id;
  }

  com::ScopedVariant invoke(const char* member, WORD flags, VARIANT* argument = nullptr) {
    const DISPID id = id_of(member);
    DISPPARAMS parameters{argument, nullptr, argument != nullptr ? 1U : 0U, 0};
    ExceptionInfo exception;
    UINT argument_error = 0;
    com::ScopedVariant result;
    const HRESULT outcome = host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                         result.receive(), &exception.info, &argument_error);
    if (outcome == DISP_E_EXCEPTION) {
      throw com::error_from_exception(exception.info, member_words(member));
    }
    if (FAILED(outcome)) {
      throw com::error_from_hresult(outcome, member_words(member));
    }
    return result;
  }

  // A read works whether the host declares a property or a method.
  com::ScopedVariant read(const char* member) {
    return invoke(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  }
};

HostApartment::HostApartment() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(result)) {
    throw com::error_from_hresult(result, "preparing this thread for COM");
  }
  initialised_ = true;
}

HostApartment::~HostApartment() {
  if (initialised_) {
    CoUninitialize();
  }
}

HostLink::HostLink() : realisation_(std::make_unique<Realisation>()) {
  const std::string what = std::string("the host class \"") + kHostProgId + "\"";
  CLSID host_class{};
  const HRESULT found = CLSIDFromProgID(com::to_utf16(kHostProgId).c_str(), &host_class);
  if (FAILED(found)) {
    throw com::error_from_hresult(found, what);
  }
  const HRESULT created = CoCreateInstance(host_class, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                           realisation_->host.receive());
  if (FAILED(created)) {
    throw com::error_from_hresult(created, "creating an object of " + what);
  }
}

HostLink::~HostLink() = default;

namespace link {

HostValue read_value(HostLink::Realisation& host, const char* member) {
  return com::host_value_from(host.read(member).get(), member);
}

Plane read_plane(HostLink::Realisation& host, const char* member) {
  com::ScopedVariant answer = host.read(member);
  return com::plane_from(answer.get(), member);
}

void send_progress(HostLink::Realisation& host, double percent) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_R8;
  V_R8(&argument) = percent;
  host.invoke("Vok_SetProgress", DISPATCH_METHOD, &argument);
}

void send_progress(HostLink::Realisation& host, std::int16_t percent) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_I2;
  V_I2(&argument) = percent;
  host.invoke("Vok_SetProgress", DISPATCH_METHOD, &argument);
}

void store_plane(HostLink::Realisation& host, const char* member, Plane& plane) {
  com::lend_plane(plane,
                  [&](VARIANT& argument) { host.invoke(member, DISPATCH_METHOD, &argument); });
}

void call(HostLink::Realisation& host, const char* member) { host.invoke(member, DISPATCH_METHOD); }

}  // namespace link

}  // namespace brelmo

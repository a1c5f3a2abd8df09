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

struct HostLink::Impl {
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

  HostValue read_value(const char* member) {
    return com::host_value_from(read(member).get(), member);
  }

  Plane read_plane(const char* member) {
    com::ScopedVariant answer = read(member);
    return com::plane_from(answer.get(), member);
  }

  void call_with(const char* member, VARIANT argument) {
    invoke(member, DISPATCH_METHOD, &argument);
  }

  void store_plane(const char* member, Plane& plane) {
    com::lend_plane(plane, [&](VARIANT& argument) { invoke(member, DISPATCH_METHOD, &argument); });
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

HostLink::HostLink() : impl_(std::make_unique<Impl>()) {
  const std::string what = std::string("the host class \"") + kHostProgId + "\"";
  CLSID host_class{};
  const HRESULT found = CLSIDFromProgID(com::to_utf16(kHostProgId).c_str(), &host_class);
  if (FAILED(found)) {
    throw com::error_from_hresult(found, what);
  }
  const HRESULT created =
      CoCreateInstance(host_class, nullptr, CLSCTX_SERVER, IID_IDispatch, impl_->host.receive());
  if (FAILED(created)) {
    throw com::error_from_hresult(created, "creating an object of " + what);
  }
}

HostLink::~HostLink() = default;

HostValue HostLink::Vok_BufferHeight() { return impl_->read_value("Vok_BufferHeight"); }
HostValue HostLink::Vok_BufferWidth() { return impl_->read_value("Vok_BufferWidth"); }
Plane HostLink::Vok_GetRBuffer() { return impl_->read_plane("Vok_GetRBuffer"); }
Plane HostLink::Vok_GetGBuffer() { return impl_->read_plane("Vok_GetGBuffer"); }
Plane HostLink::Vok_GetBBuffer() { return impl_->read_plane("Vok_GetBBuffer"); }
Plane HostLink::Vok_GetaBuffer() { return impl_->read_plane("Vok_GetaBuffer"); }
HostValue HostLink::Vok_GetAlphabits() { return impl_->read_value("Vok_GetAlphabits"); }

void HostLink::Vok_SetProgress(double percent) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_R8;
  V_R8(&argument) = percent;
  impl_->call_with("Vok_SetProgress", argument);
}

void HostLink::Vok_SetProgress(std::int16_t percent) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_I2;
  V_I2(&argument) = percent;
  impl_->call_with("Vok_SetProgress", argument);
}

void HostLink::Vok_SetRbuffer(Plane& plane) { impl_->store_plane("Vok_SetRbuffer", plane); }
void HostLink::Vok_SetGbuffer(Plane& plane) { impl_->store_plane("Vok_SetGbuffer", plane); }
void HostLink::Vok_SetBbuffer(Plane& plane) { impl_->store_plane("Vok_SetBbuffer", plane); }
void HostLink::Vok_Refresh() { impl_->invoke("Vok_Refresh", DISPATCH_METHOD); }

}  // namespace brelmo

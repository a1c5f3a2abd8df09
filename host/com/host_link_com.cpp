// The host link over COM Automation: the host object is created from its
// ProgID (in-process or in a server process of its own) and its members
// are called by name through IDispatch.
#include "host/com/host_link_com.hpp"

#include <oleauto.h>

#include <type_traits>

#include "host/com/com_error.hpp"
#include "host/com/plane_conversion.hpp"
#include "host/link_realisation.hpp"
#include "text/utf16.hpp"

namespace brelmo {

namespace {

std::string member_words(const char* member) { return std::string("the host's member ") + member; }

}  // namespace

DISPID HostLink::Realisation::id_of(const char* member) {
  if (const auto found = ids.find(member); found != ids.end()) {
    return found->second;
  }
  std::wstring name = text::to_utf16(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  com::throw_if_failed(host->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
                       member_words(member));
  ids.emplace(member, id);
  return id;
}

com::UniqueVariant HostLink::Realisation::invoke(const char* member, WORD flags,
                                                 VARIANT* argument) {
  const DISPID id = id_of(member);
  DISPPARAMS parameters{argument, nullptr, argument != nullptr ? 1U : 0U, 0};
  com::UniqueExceptionInfo exception;
  UINT argument_error = 0;
  com::UniqueVariant result;
  const HRESULT outcome =
      host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result.address_of(),
                   exception.address_of(), &argument_error);
  if (outcome == DISP_E_EXCEPTION) {
    throw com::error_from_exception(*exception.in_out(), member_words(member));
  }
  com::throw_if_failed(outcome, member_words(member));
  return result;
}

HostApartment::HostApartment() {
  com::throw_if_failed(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                       "preparing this thread for COM");
  initialised_ = true;
}

HostApartment::~HostApartment() {
  if (initialised_) {
    CoUninitialize();
  }
}

HostLink::HostLink() : realisation_(std::make_unique<Realisation>()) {
  realisation_->busy_host_filter.emplace();
  const std::string what = std::string("the host class \"") + kHostProgId + "\"";
  CLSID host_class{};
  com::throw_if_failed(CLSIDFromProgID(text::to_utf16(kHostProgId).c_str(), &host_class), what);
  com::throw_if_failed(
      CoCreateInstance(host_class, nullptr, CLSCTX_SERVER, IID_IDispatch, &realisation_->host),
      "creating an object of " + what);
}

HostLink::~HostLink() = default;

namespace link {

namespace {

// The progress with its own type: a double as VT_R8, the 16-bit integer as
// VT_I2.
template <class Percent>
void send_progress_as(HostLink::Realisation& host, Percent percent) {
  VARIANT argument;
  VariantInit(&argument);
  if constexpr (std::is_same_v<Percent, double>) {
    V_VT(&argument) = VT_R8;
    V_R8(&argument) = percent;
  } else {
    V_VT(&argument) = VT_I2;
    V_I2(&argument) = percent;
  }
  host.invoke("Vok_SetProgress", DISPATCH_METHOD, &argument);
}

}  // namespace

// A read works whether the host declares a property or a method.
HostValue read_value(HostLink::Realisation& host, const char* member) {
  return com::host_value_from(host.invoke(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD).get(),
                              member);
}

Plane read_plane(HostLink::Realisation& host, const char* member) {
  com::UniqueVariant answer = host.invoke(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  return com::plane_from(*answer.in_out(), member);
}

void send_progress(HostLink::Realisation& host, double percent) { send_progress_as(host, percent); }

void send_progress(HostLink::Realisation& host, std::int16_t percent) {
  send_progress_as(host, percent);
}

void store_plane(HostLink::Realisation& host, const char* member, Plane& plane) {
  Plane::StoragePtr storage = plane.release_storage();
  if (!storage) {
    storage.reset(new Plane::Storage);  // an empty plane lends an empty slot
  }
  storage->lock.reset();  // unlocked: the host may read, destroy or replace the array
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BYREF | VT_ARRAY | VT_UI1;
  V_ARRAYREF(&argument) = storage->array.in_out();  // the slot itself, lent
  // However the call ends, the plane takes whatever the slot holds then,
  // locked again.
  struct TakeBack {
    Plane& plane;
    Plane::StoragePtr& storage;
    ~TakeBack() { plane = com::plane_over(std::move(storage)); }
  } take_back{plane, storage};
  host.invoke(member, DISPATCH_METHOD, &argument);
}

void call(HostLink::Realisation& host, const char* member) { host.invoke(member, DISPATCH_METHOD); }

}  // namespace link

}  // namespace brelmo

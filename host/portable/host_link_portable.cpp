// The host link over the in-process class registry.
#include <array>
#include <utility>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "host/link_realisation.hpp"
#include "host/portable/automation.hpp"

namespace brelmo {

using portable::Array;
using portable::Value;

struct Plane::Storage {
  Array array;
};

void Plane::StorageDeleter::operator()(Storage* storage) const noexcept { delete storage; }

namespace {

// A plane over whatever array `storage` holds. After a swap on a store the
// array may be no plane; it then reads as an empty plane and is still freed
// with the storage.
Plane plane_over(Plane::StoragePtr storage) noexcept {
  Array& array = storage->array;
  if (!portable::is_plane_array(array)) {
    return {std::move(storage), nullptr, 0, 0};
  }
  std::uint8_t* samples = array.bytes->data();
  const std::size_t columns = array.extents[0];
  const std::size_t rows = array.extents[1];
  return {std::move(storage), samples, columns, rows};
}

HostValue host_value_from(const Value& value, const char* member) {
  struct Kinds {
    HostValue operator()(portable::Empty) const { return HostValue::empty(); }
    HostValue operator()(portable::Null) const { return HostValue::null(); }
    HostValue operator()(bool logical) const { return HostValue::logical(logical); }
    HostValue operator()(std::int16_t number) const { return HostValue::number(number); }
    HostValue operator()(double number) const { return HostValue::number(number); }
    HostValue operator()(const std::string& text) const { return HostValue::text(text); }
    HostValue operator()(const portable::Object&) const { return HostValue::other("an object"); }
    HostValue operator()(const Array&) const { return HostValue::other("an array"); }
    HostValue operator()(const portable::ArrayRef&) const { return HostValue::other("an array"); }
  };
  return std::visit(Kinds{}, value).from(member);
}

}  // namespace

struct HostLink::Realisation {
  std::unique_ptr<portable::AutomationObject> object;

  Value invoke(const char* member, std::span<Value> arguments = {}) {
    return object->invoke(member, arguments);
  }
};

HostApartment::HostApartment() = default;
HostApartment::~HostApartment() = default;

HostLink::HostLink() : realisation_(new Realisation{portable::create_object(kHostProgId)}) {}
HostLink::~HostLink() = default;

namespace link {

HostValue read_value(HostLink::Realisation& host, const char* member) {
  return host_value_from(host.invoke(member), member);
}

Plane read_plane(HostLink::Realisation& host, const char* member) {
  Value answer = host.invoke(member);
  auto* array = std::get_if<Array>(&answer);
  if (array == nullptr || !portable::is_plane_array(*array)) {
    throw link::not_a_plane(member);
  }
  return plane_over(Plane::StoragePtr(new Plane::Storage{std::move(*array)}));
}

void send_progress(HostLink::Realisation& host, double percent) {
  std::array<Value, 1> arguments{percent};
  host.invoke("Vok_SetProgress", arguments);
}

void send_progress(HostLink::Realisation& host, std::int16_t percent) {
  std::array<Value, 1> arguments{percent};
  host.invoke("Vok_SetProgress", arguments);
}

// Nothing to unlock here: the array slot is lent, and whatever the host
// leaves in it is taken back.
void store_plane(HostLink::Realisation& host, const char* member, Plane& plane) {
  Plane::StoragePtr storage = plane.release_storage();
  if (!storage) {
    storage.reset(new Plane::Storage{
        portable::make_plane_array(0, 0, std::make_shared<std::vector<std::uint8_t>>())});
  }
  std::array<Value, 1> arguments{portable::ArrayRef{&storage->array}};
  // However the call ends, the plane takes whatever the slot holds then.
  struct TakeBack {
    Plane& plane;
    Plane::StoragePtr& storage;
    ~TakeBack() { plane = plane_over(std::move(storage)); }
  } take_back{plane, storage};
  host.invoke(member, arguments);
}

void call(HostLink::Realisation& host, const char* member) { host.invoke(member); }

}  // namespace link

}  // namespace brelmo

// The host link over the in-process class registry.
#include <array>
#include <utility>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
#include "host/link_realisation.hpp"
#include "host/portable/automation.hpp"

namespace brelmo {

namespace {

using portable::Array;
using portable::Value;

class ArrayPlaneStorage final : public PlaneStorage {
 public:
  explicit ArrayPlaneStorage(Array array) : array_(std::move(array)) {}

  // After a swap on a store the array may not be a plane any more; it then
  // reads as an empty plane and is still freed with the storage.
  std::size_t columns() const override { return valid() ? array_.extents[0] : 0; }
  std::size_t rows() const override { return valid() ? array_.extents[1] : 0; }
  std::span<std::uint8_t> samples() override {
    return valid() ? std::span<std::uint8_t>(*array_.bytes) : std::span<std::uint8_t>{};
  }

  Array& array() { return array_; }

 private:
  bool valid() const { return portable::is_plane_array(array_); }

  Array array_;
};

HostValue host_value_from(const Value& value, const char* member) {
  struct Kinds {
    HostValue operator()(portable::Empty) const { return HostValue::empty(); }
    HostValue operator()(portable::Null) const { return HostValue::null(); }
    HostValue operator()(bool logical) const { return HostValue::logical(logical); }
    HostValue operator()(std::int16_t number) const { return HostValue::number(number); }
    HostValue operator()(double number) const { return HostValue::number(number); }
    HostValue operator()(const std::string& text) const { return HostValue::text(text); }
    HostValue operator()(const portable::Object&) const { return HostValue::other(); }
    HostValue operator()(const Array&) const { return HostValue::other(); }
    HostValue operator()(const portable::ArrayRef&) const { return HostValue::other(); }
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
    throw FilterError(error_number::kTypeMismatch,
                      std::string("Type mismatch: ") + member +
                          " did not answer with a two-dimensional array of bytes");
  }
  return Plane(std::make_unique<ArrayPlaneStorage>(std::move(*array)));
}

void send_progress(HostLink::Realisation& host, double percent) {
  std::array<Value, 1> arguments{percent};
  host.invoke("Vok_SetProgress", arguments);
}

void send_progress(HostLink::Realisation& host, std::int16_t percent) {
  std::array<Value, 1> arguments{percent};
  host.invoke("Vok_SetProgress", arguments);
}

void store_plane(HostLink::Realisation& host, const char* member, Plane& plane) {
  if (plane.storage() == nullptr) {
    plane = Plane(std::make_unique<ArrayPlaneStorage>(
        portable::make_plane_array(0, 0, std::make_shared<std::vector<std::uint8_t>>())));
  }
  // Every plane of this build comes from read_plane above.
  auto& storage = static_cast<ArrayPlaneStorage&>(*plane.storage());
  std::array<Value, 1> arguments{portable::ArrayRef{&storage.array()}};
  host.invoke(member, arguments);
}

void call(HostLink::Realisation& host, const char* member) { host.invoke(member); }

}  // namespace link

}  // namespace brelmo

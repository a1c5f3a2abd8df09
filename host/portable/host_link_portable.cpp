// The host link over the in-process class registry.
#include <array>
#include <utility>

#include "host/filter_error.hpp"
#include "host/host_link.hpp"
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

struct HostLink::Impl {
  std::unique_ptr<portable::AutomationObject> object;

  Value call(const char* member, std::span<Value> arguments = {}) {
    return object->invoke(member, arguments);
  }

  HostValue read_value(const char* member) { return host_value_from(call(member), member); }

  Plane read_plane(const char* member) {
    Value answer = call(member);
    auto* array = std::get_if<Array>(&answer);
    if (array == nullptr || !portable::is_plane_array(*array)) {
      throw FilterError(error_number::kTypeMismatch,
                        std::string("Type mismatch: ") + member +
                            " did not answer with a two-dimensional array of bytes");
    }
    return Plane(std::make_unique<ArrayPlaneStorage>(std::move(*array)));
  }

  void store_plane(const char* member, Plane& plane) {
    if (plane.storage() == nullptr) {
      plane = Plane(std::make_unique<ArrayPlaneStorage>(
          portable::make_plane_array(0, 0, std::make_shared<std::vector<std::uint8_t>>())));
    }
    // Every plane of this build comes from read_plane above.
    auto& storage = static_cast<ArrayPlaneStorage&>(*plane.storage());
    std::array<Value, 1> arguments{portable::ArrayRef{&storage.array()}};
    call(member, arguments);
  }
};

HostApartment::HostApartment() = default;
HostApartment::~HostApartment() = default;

HostLink::HostLink() : impl_(new Impl{portable::create_object(kHostProgId)}) {}
HostLink::~HostLink() = default;

HostValue HostLink::Vok_BufferHeight() { return impl_->read_value("Vok_BufferHeight"); }
HostValue HostLink::Vok_BufferWidth() { return impl_->read_value("Vok_BufferWidth"); }
Plane HostLink::Vok_GetRBuffer() { return impl_->read_plane("Vok_GetRBuffer"); }
Plane HostLink::Vok_GetGBuffer() { return impl_->read_plane("Vok_GetGBuffer"); }
Plane HostLink::Vok_GetBBuffer() { return impl_->read_plane("Vok_GetBBuffer"); }
Plane HostLink::Vok_GetaBuffer() { return impl_->read_plane("Vok_GetaBuffer"); }
HostValue HostLink::Vok_GetAlphabits() { return impl_->read_value("Vok_GetAlphabits"); }

void HostLink::Vok_SetProgress(double percent) {
  std::array<Value, 1> arguments{percent};
  impl_->call("Vok_SetProgress", arguments);
}

void HostLink::Vok_SetProgress(std::int16_t percent) {
  std::array<Value, 1> arguments{percent};
  impl_->call("Vok_SetProgress", arguments);
}

void HostLink::Vok_SetRbuffer(Plane& plane) { impl_->store_plane("Vok_SetRbuffer", plane); }
void HostLink::Vok_SetGbuffer(Plane& plane) { impl_->store_plane("Vok_SetGbuffer", plane); }
void HostLink::Vok_SetBbuffer(Plane& plane) { impl_->store_plane("Vok_SetBbuffer", plane); }
void HostLink::Vok_Refresh() { impl_->call("Vok_Refresh"); }

}  // namespace brelmo

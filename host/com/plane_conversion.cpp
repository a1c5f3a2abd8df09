#include "host/com/plane_conversion.hpp"

#include <oleauto.h>

#include <string>
#include <utility>

#include "host/com/scoped_bstr.hpp"
#include "host/com/scoped_safearray.hpp"
#include "host/com/scoped_variant.hpp"
#include "host/filter_error.hpp"

namespace brelmo::com {

namespace {

struct PlaneShape {
  std::size_t columns = 0;
  std::size_t rows = 0;
};

// A two-dimensional array of unsigned bytes whose data is where it says.
bool plane_shape(SAFEARRAY* array, PlaneShape& shape) {
  VARTYPE element = VT_EMPTY;
  if (array == nullptr || SafeArrayGetDim(array) != 2 || SafeArrayGetElemsize(array) != 1 ||
      FAILED(SafeArrayGetVartype(array, &element)) || element != VT_UI1) {
    return false;
  }
  // The descriptor lists its bounds last dimension first: the final entry
  // is dimension 1, the one whose elements lie next to each other.
  shape.columns = array->rgsabound[1].cElements;
  shape.rows = array->rgsabound[0].cElements;
  return shape.columns * shape.rows == 0 || array->pvData != nullptr;
}

class SafeArrayPlaneStorage final : public PlaneStorage {
 public:
  explicit SafeArrayPlaneStorage(ScopedSafeArray array) : array_(std::move(array)) { adopt(); }

  std::size_t columns() const override { return shape_.columns; }
  std::size_t rows() const override { return shape_.rows; }
  std::span<std::uint8_t> samples() override {
    return {static_cast<std::uint8_t*>(access_.data()), shape_.columns * shape_.rows};
  }

  void lend(const std::function<void(SAFEARRAY**)>& call) {
    access_.unlock();
    struct Readopt {
      SafeArrayPlaneStorage& storage;
      ~Readopt() { storage.adopt(); }
    } readopt{*this};
    call(array_.ref());
  }

 private:
  // Locks whatever array the variable holds now; one that is no plane (a
  // host may have swapped in anything) reads as an empty plane but is
  // still destroyed with the storage.
  void adopt() {
    shape_ = {};
    if (plane_shape(array_.get(), shape_)) {
      access_ = ArrayAccess(array_.get());
      if (access_.data() == nullptr) {
        shape_ = {};
      }
    } else {
      shape_ = {};
    }
  }

  // Declared first: the lock is given up before the array is destroyed.
  ScopedSafeArray array_;
  ArrayAccess access_;
  PlaneShape shape_;
};

bool is_number(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
      return true;
    default:
      return false;
  }
}

}  // namespace

HostValue host_value_from(const VARIANT& answer, const char* member) {
  ScopedVariant value;
  const VARIANT* plain = &answer;
  if ((V_VT(&answer) & VT_BYREF) != 0) {
    if (V_BYREF(&answer) == nullptr ||
        FAILED(VariantCopyInd(value.receive(), const_cast<VARIANT*>(&answer))) ||
        (V_VT(&value.get()) & VT_BYREF) != 0) {
      return HostValue::other().from(member);
    }
    plain = &value.get();
  }

  const VARTYPE type = V_VT(plain);
  if (type == VT_EMPTY) {
    return HostValue::empty().from(member);
  }
  if (type == VT_NULL) {
    return HostValue::null().from(member);
  }
  if (type == VT_BOOL) {
    return HostValue::logical(V_BOOL(plain) != VARIANT_FALSE).from(member);
  }
  if (type == VT_BSTR) {
    return HostValue::text(to_utf8(V_BSTR(plain))).from(member);
  }
  if (is_number(type)) {
    ScopedVariant number;
    if (SUCCEEDED(VariantChangeTypeEx(number.receive(), const_cast<VARIANT*>(plain),
                                      LOCALE_INVARIANT, 0, VT_R8))) {
      return HostValue::number(V_R8(&number.get())).from(member);
    }
  }
  return HostValue::other().from(member);
}

Plane plane_from(VARIANT& answer, const char* member) {
  ScopedSafeArray array;
  PlaneShape shape;
  if (V_VT(&answer) == (VT_ARRAY | VT_UI1) && plane_shape(V_ARRAY(&answer), shape)) {
    array.reset(V_ARRAY(&answer));
    V_VT(&answer) = VT_EMPTY;
  } else if (V_VT(&answer) == (VT_BYREF | VT_ARRAY | VT_UI1) && V_ARRAYREF(&answer) != nullptr &&
             plane_shape(*V_ARRAYREF(&answer), shape)) {
    // Someone else's array: work on a copy of our own.
    SAFEARRAY* copy = nullptr;
    if (FAILED(SafeArrayCopy(*V_ARRAYREF(&answer), &copy))) {
      throw FilterError(error_number::kOutOfMemory,
                        std::string("Not enough memory for the plane from ") + member);
    }
    array.reset(copy);
  } else {
    throw FilterError(error_number::kTypeMismatch,
                      std::string("Type mismatch: ") + member +
                          " did not answer with a two-dimensional array of bytes");
  }
  auto storage = std::make_unique<SafeArrayPlaneStorage>(std::move(array));
  if (storage->columns() != shape.columns || storage->rows() != shape.rows) {
    throw FilterError(error_number::kTypeMismatch, std::string("Type mismatch: the array from ") +
                                                       member + " cannot be read (it is locked)");
  }
  return Plane(std::move(storage));
}

void lend_plane(Plane& plane, const std::function<void(VARIANT& argument)>& call) {
  if (plane.storage() == nullptr) {
    plane = Plane(std::make_unique<SafeArrayPlaneStorage>(ScopedSafeArray{}));
  }
  // Every plane of this build is made by plane_from above.
  auto& storage = static_cast<SafeArrayPlaneStorage&>(*plane.storage());
  storage.lend([&call](SAFEARRAY** array) {
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_BYREF | VT_ARRAY | VT_UI1;
    V_ARRAYREF(&argument) = array;
    call(argument);  // nothing to clear: the argument only points
  });
}

}  // namespace brelmo::com

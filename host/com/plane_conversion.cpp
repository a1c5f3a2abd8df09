/*
 * Converts the host's VARIANT answers into HostValues and Planes. plane_shape is the single test
 * of what counts as a plane. plane_from uses it to take or copy the host's array. plane_over locks
 * that array's data and builds the Plane over it, and also rebuilds a plane from whatever a store
 * hands back. host_value_from maps an answer's type tag to a HostValue kind, following a
 * by-reference value first.
 */
#include "host/com/plane_conversion.hpp"

#include <oleauto.h>

#include <string>
#include <utility>

#include "host/filter_error.hpp"
#include "host/link_realisation.hpp"
#include "text/utf16.hpp"

namespace brelmo {

// Defined where Storage is a complete type, since delete needs its full definition.
void Plane::StorageDeleter::operator()(Storage* storage) const noexcept { delete storage; }

namespace com {

namespace {

struct PlaneShape {
  std::size_t columns = 0;
  std::size_t rows = 0;
};

// A two-dimensional array of unsigned bytes whose data is where it says.
bool plane_shape(SAFEARRAY* array, PlaneShape& shape) {
  VARTYPE element = VT_EMPTY;
  // Anything other than exactly two dimensions of one-byte VT_UI1 elements is rejected, so the
  // data can be read as columns times rows bytes.
  if (array == nullptr || SafeArrayGetDim(array) != 2 || SafeArrayGetElemsize(array) != 1 ||
      FAILED(SafeArrayGetVartype(array, &element)) || element != VT_UI1) {
    return false;
  }
  // The descriptor lists its bounds last dimension first: the final entry
  // is dimension 1, the one whose elements lie next to each other.
  shape.columns = array->rgsabound[1].cElements;
  shape.rows = array->rgsabound[0].cElements;
  // An array without elements may have no data, so a null data pointer passes only then; for
  // example, 0 columns by 5 rows passes with pvData null.
  return shape.columns * shape.rows == 0 || array->pvData != nullptr;
}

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

// For the messages about an answer that has no number.
std::string other_kind(VARTYPE type) {
  // The VT_ARRAY bit is combined with the element type, so it is tested before the switch on exact
  // tags.
  if ((type & VT_ARRAY) != 0) {
    return "an array";
  }
  switch (type) {
    case VT_DATE:
      return "a date";
    case VT_ERROR:
      return "an error value";
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return "an object";
    default:
      return "a value of type " + std::to_string(type);
  }
}

}  // namespace

HostValue host_value_from(const VARIANT& answer, const char* member) {
  UniqueVariant value;
  const VARIANT* plain = &answer;
  // VariantCopyInd copies what the reference points to into value. A null pointer, a failed copy,
  // or a result that is still a reference gives "other".
  if ((V_VT(&answer) & VT_BYREF) != 0) {
    if (V_BYREF(&answer) == nullptr ||
        FAILED(VariantCopyInd(value.address_of(), const_cast<VARIANT*>(&answer))) ||
        (V_VT(&value.get()) & VT_BYREF) != 0) {
      return HostValue::other("a reference that cannot be followed").from(member);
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
    return HostValue::text(text::to_utf8(view_of(V_BSTR(plain)))).from(member);
  }
  // Converted to double under the invariant locale; a failed conversion falls through to "other",
  // naming the type number.
  if (is_number(type)) {
    UniqueVariant number;
    if (SUCCEEDED(VariantChangeTypeEx(number.address_of(), const_cast<VARIANT*>(plain),
                                      LOCALE_INVARIANT, 0, VT_R8))) {
      return HostValue::number(V_R8(&number.get())).from(member);
    }
  }
  return HostValue::other(other_kind(type)).from(member);
}

Plane plane_from(VARIANT& answer, const char* member) {
  Plane::StoragePtr storage(new Plane::Storage);
  PlaneShape shape;
  if (V_VT(&answer) == (VT_ARRAY | VT_UI1) && plane_shape(V_ARRAY(&answer), shape)) {
    // Ownership moves to storage; setting the tag to VT_EMPTY keeps the answer's own cleanup from
    // destroying the array too.
    storage->array.reset(V_ARRAY(&answer));
    V_VT(&answer) = VT_EMPTY;
  } else if (V_VT(&answer) == (VT_BYREF | VT_ARRAY | VT_UI1) && V_ARRAYREF(&answer) != nullptr &&
             plane_shape(*V_ARRAYREF(&answer), shape)) {
    // Someone else's array: work on a copy of our own.
    if (FAILED(SafeArrayCopy(*V_ARRAYREF(&answer), storage->array.address_of()))) {
      throw FilterError(error_number::kOutOfMemory,
                        std::string("Not enough memory for the plane from ") + member);
    }
  } else {
    throw link::not_a_plane(member);
  }
  Plane plane = plane_over(std::move(storage));
  // plane_over returns an empty plane when it cannot lock the array, which shows here as a shape
  // different from the one checked above; the throw then destroys the storage with the plane.
  if (plane.columns() != shape.columns || plane.rows() != shape.rows) {
    throw FilterError(error_number::kTypeMismatch, std::string("Type mismatch: the array from ") +
                                                       member + " cannot be read (it is locked)");
  }
  return plane;
}

Plane plane_over(Plane::StoragePtr storage) noexcept {
  SAFEARRAY* array = storage->array.get();
  PlaneShape shape;
  void* data = nullptr;
  // On either path storage goes into the returned plane, so even an unusable array is destroyed
  // with it.
  if (!plane_shape(array, shape) || FAILED(SafeArrayAccessData(array, &data))) {
    return {std::move(storage), nullptr, 0, 0};
  }
  // Only a successful SafeArrayAccessData is recorded in lock, so only that lock is undone later.
  storage->lock.reset(array);
  // A locked array with no elements may have no data; the plane is then empty but keeps the lock.
  if (data == nullptr) {
    return {std::move(storage), nullptr, 0, 0};
  }
  return {std::move(storage), static_cast<std::uint8_t*>(data), shape.columns, shape.rows};
}

}  // namespace com
}  // namespace brelmo

// Between the host's VARIANTs and the filter's own types: a HostValue from
// any answer, and a Plane over a two-dimensional byte array, kept in place
// and owned by the plane.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <memory>

#include "host/com/unique.hpp"
#include "host/host_value.hpp"
#include "host/plane.hpp"

namespace brelmo {

// A plane's samples on Windows: the host's SAFEARRAY, its data locked while
// the plane works on it. A store unlocks it and lends the array variable
// itself to the host, which may put another array there.
struct Plane::Storage {
  com::UniqueSafeArray array;  // declared first: unlocked before it is destroyed
  com::ArrayLock lock;
};

namespace com {

// By the type tag; a by-reference value is taken by what it points to.
// Every numeric type is a number; VT_BOOL logical; VT_EMPTY, VT_NULL and
// VT_BSTR as they are; anything else (objects, arrays, dates, errors) is
// "other". Never fails.
HostValue host_value_from(const VARIANT& answer, const char* member);

// Takes the array out of `answer` (leaving it empty) when it is a
// two-dimensional SAFEARRAY of VT_UI1, its dimension 1 the columns;
// subscripts that start elsewhere than 0 are counted from 0. Anything else
// fails with a type mismatch naming the member; `answer` still owns it then.
Plane plane_from(VARIANT& answer, const char* member);

// A plane over whatever array `storage` holds now, locked. An array that is
// no plane (a host may swap in anything on a store), or cannot be locked,
// reads as an empty plane and is still destroyed with it.
Plane plane_over(Plane::StoragePtr storage) noexcept;

}  // namespace com
}  // namespace brelmo

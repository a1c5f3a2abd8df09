// Between the host's VARIANTs and the filter's own types: a HostValue from
// any answer, a Plane from an answer holding a two-dimensional byte array
// (kept in place and owned by the plane), and the hand-back of a plane as a
// by-reference array argument.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <functional>

#include "host/host_value.hpp"
#include "host/plane.hpp"

namespace brelmo::com {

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

// Calls `call` with a VT_BYREF | VT_ARRAY | VT_UI1 argument pointing at the
// plane's own array variable. The data lock is given up for the call; if
// the callee put another array there, the plane owns that one afterwards
// (and frees it), on success and on failure alike.
void lend_plane(Plane& plane, const std::function<void(VARIANT& argument)>& call);

}  // namespace brelmo::com

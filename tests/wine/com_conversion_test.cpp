/*
 * Checks the COM side of the host link. host_value_from must turn each VARIANT type tag into the
 * right HostValue kind and number, and must name the kind of an answer that has no number.
 * plane_from must take a two-dimensional byte SAFEARRAY in place and fail anything else as a type
 * mismatch. store_plane, called through a CallbackHost, must lend the plane's own array by
 * reference and take back whatever the callee leaves in the slot. The byte arrays are filled with
 * their index, so a sample's value tells where it sits.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "callback_host.hpp"
#include "host/com/plane_conversion.hpp"
#include "host/filter_error.hpp"
#include "host/link_realisation.hpp"

namespace brelmo {
namespace {

using com::UniqueVariant;

// The tag is set before set runs, so a setter may overwrite it, as the DECIMAL case needs to. The
// filled VARIANT is then handed to UniqueVariant.
UniqueVariant variant_of(VARTYPE type, auto set) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = type;
  set(value);
  return UniqueVariant(value);
}

// SafeArrayCreate takes the columns as the leftmost dimension. Only byte arrays are filled: byte i
// holds i's low byte, so sample(x, y) is y * columns + x. For 4x3, sample(3, 2) is 2 * 4 + 3 = 11.
// Other element types are left as SafeArrayCreate made them.
SAFEARRAY* byte_array(ULONG columns, ULONG rows, LONG lower_column = 0, LONG lower_row = 0,
                      VARTYPE element = VT_UI1) {
  // Each bound is {element count, lower bound}.
  SAFEARRAYBOUND bounds[] = {{columns, lower_column}, {rows, lower_row}};
  SAFEARRAY* array = SafeArrayCreate(element, 2, bounds);
  if (element == VT_UI1) {
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    for (ULONG i = 0; i < columns * rows; ++i) {
      static_cast<BYTE*>(data)[i] = static_cast<BYTE>(i);
    }
    SafeArrayUnaccessData(array);
  }
  return array;
}

// A case with no expected number must make as_number throw a FilterError.
TEST(HostValueFromVariant, EveryTypeTag) {
  // These values are the targets of the by-reference cases, so they must outlive the cases array.
  double r8 = 7.5;
  VARIANT_BOOL logical = VARIANT_TRUE;
  UniqueVariant inner = variant_of(VT_I4, [](VARIANT& v) { V_I4(&v) = 42; });
  BSTR text = SysAllocString(L" 12 ");
  struct Case {
    const char* name;
    UniqueVariant value;
    HostValue::Kind kind;
    std::optional<double> number;
  };
  // The table pins down the readings. Empty reads 0 and true reads -1. The smallest I4 and 2^63 as
  // UI8 are both exact as doubles. A CY int64 of 15000 is scaled by 10000 to 1.5. Text " 12 "
  // reads 12 despite its spaces. A null by-reference pointer is Other.
  Case cases[] = {
      {"EMPTY", variant_of(VT_EMPTY, [](VARIANT&) {}), HostValue::Kind::Empty, 0.0},
      {"NULL", variant_of(VT_NULL, [](VARIANT&) {}), HostValue::Kind::Null, std::nullopt},
      {"BOOL", variant_of(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }),
       HostValue::Kind::Logical, -1.0},
      {"I1", variant_of(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }), HostValue::Kind::Number, -5.0},
      {"I2", variant_of(VT_I2, [](VARIANT& v) { V_I2(&v) = -300; }), HostValue::Kind::Number,
       -300.0},
      {"I4", variant_of(VT_I4, [](VARIANT& v) { V_I4(&v) = -2147483647 - 1; }),
       HostValue::Kind::Number, -2147483648.0},
      {"I8", variant_of(VT_I8, [](VARIANT& v) { V_I8(&v) = 1LL << 40; }), HostValue::Kind::Number,
       1099511627776.0},
      {"UI1", variant_of(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), HostValue::Kind::Number,
       200.0},
      {"UI2", variant_of(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 65535; }), HostValue::Kind::Number,
       65535.0},
      {"UI4", variant_of(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000U; }),
       HostValue::Kind::Number, 4000000000.0},
      {"UI8", variant_of(VT_UI8, [](VARIANT& v) { V_UI8(&v) = 1ULL << 63; }),
       HostValue::Kind::Number, 9223372036854775808.0},
      {"INT", variant_of(VT_INT, [](VARIANT& v) { V_INT(&v) = 480; }), HostValue::Kind::Number,
       480.0},
      {"UINT", variant_of(VT_UINT, [](VARIANT& v) { V_UINT(&v) = 640; }), HostValue::Kind::Number,
       640.0},
      {"R4", variant_of(VT_R4, [](VARIANT& v) { V_R4(&v) = 2.5F; }), HostValue::Kind::Number, 2.5},
      {"R8", variant_of(VT_R8, [](VARIANT& v) { V_R8(&v) = 21.5; }), HostValue::Kind::Number, 21.5},
      {"CY", variant_of(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 15000; }), HostValue::Kind::Number,
       1.5},
      {"DECIMAL",
       variant_of(VT_EMPTY,
                  [](VARIANT& v) {
                    // A DECIMAL fills the whole VARIANT, its reserved field lying over the tag.
                    // VarDecFromR8 therefore overwrites vt, and the tag must be written after it.
                    VarDecFromR8(2.5, &V_DECIMAL(&v));
                    V_VT(&v) = VT_DECIMAL;
                  }),
       HostValue::Kind::Number, 2.5},
      {"BSTR", variant_of(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"2.5"); }),
       HostValue::Kind::Text, 2.5},
      {"DATE", variant_of(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 1.0; }), HostValue::Kind::Other,
       std::nullopt},
      {"ERROR", variant_of(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = 0; }), HostValue::Kind::Other,
       std::nullopt},
      {"DISPATCH", variant_of(VT_DISPATCH, [](VARIANT& v) { V_DISPATCH(&v) = nullptr; }),
       HostValue::Kind::Other, std::nullopt},
      {"ARRAY", variant_of(VT_ARRAY | VT_UI1, [](VARIANT& v) { V_ARRAY(&v) = byte_array(2, 2); }),
       HostValue::Kind::Other, std::nullopt},
      {"BYREF R8", variant_of(VT_BYREF | VT_R8, [&](VARIANT& v) { V_R8REF(&v) = &r8; }),
       HostValue::Kind::Number, 7.5},
      {"BYREF BOOL", variant_of(VT_BYREF | VT_BOOL, [&](VARIANT& v) { V_BOOLREF(&v) = &logical; }),
       HostValue::Kind::Logical, -1.0},
      {"BYREF BSTR", variant_of(VT_BYREF | VT_BSTR, [&](VARIANT& v) { V_BSTRREF(&v) = &text; }),
       HostValue::Kind::Text, 12.0},
      {"BYREF VARIANT",
       variant_of(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { V_VARIANTREF(&v) = inner.in_out(); }),
       HostValue::Kind::Number, 42.0},
      {"BYREF null", variant_of(VT_BYREF | VT_I4, [](VARIANT& v) { V_BYREF(&v) = nullptr; }),
       HostValue::Kind::Other, std::nullopt},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The member name is only used in failure messages.
    const HostValue value = com::host_value_from(c.value.get(), "Vok_BufferHeight");
    EXPECT_EQ(value.kind(), c.kind);
    if (c.number) {
      EXPECT_EQ(value.as_number(), *c.number);
    } else {
      EXPECT_THROW(value.as_number(), FilterError);
    }
  }
  SysFreeString(text);  // clearing a by-reference variant leaves what it points at
}

TEST(HostValueFromVariant, AnAnswerWithoutANumberIsNamedInTheFailure) {
  const std::pair<VARTYPE, const char*> cases[] = {
      {VT_DATE, "a date"},
      {VT_ERROR, "an error value"},
      {VT_DISPATCH, "an object"},
      {VT_ARRAY | VT_UI1, "an array"},
  };
  for (const auto& [type, words] : cases) {
    VARIANT answer;
    VariantInit(&answer);
    V_VT(&answer) = type;  // a null pointer for the object and the array
    try {
      // The failure must come from as_number, since host_value_from itself succeeds for these
      // tags.
      com::host_value_from(answer, "Vok_BufferHeight").as_number();
      ADD_FAILURE() << words << " taken as a number";
    } catch (const FilterError& failure) {
      EXPECT_EQ(failure.description(), std::string("Type mismatch: Vok_BufferHeight answered ") +
                                           words + ", which is not a number");
    }
  }
}

TEST(PlaneFromVariant, TakesTheArrayInPlaceWithItsFirstDimensionAsColumns) {
  // The lower bounds must not matter: only the element counts give 3 columns and 2 rows.
  SAFEARRAY* array = byte_array(3, 2, 1, 5);  // subscripts from 1 and 5
  UniqueVariant answer = variant_of(VT_ARRAY | VT_UI1, [&](VARIANT& v) { V_ARRAY(&v) = array; });
  Plane plane = com::plane_from(*answer.in_out(), "Vok_GetRBuffer");
  EXPECT_EQ(V_VT(&answer.get()), VT_EMPTY);  // the plane owns the array now
  ASSERT_EQ(plane.columns(), 3U);
  ASSERT_EQ(plane.rows(), 2U);
  EXPECT_EQ(plane.samples().data(), array->pvData);  // no copy
  for (std::size_t y = 0; y < 2; ++y) {
    for (std::size_t x = 0; x < 3; ++x) {
      // This follows from byte_array's fill with 3 columns per row.
      EXPECT_EQ(plane.sample(x, y), y * 3 + x);
    }
  }
}

TEST(PlaneFromVariant, AnythingButATwoDimensionalByteArrayIsATypeMismatch) {
  SAFEARRAYBOUND one[] = {{6, 0}};
  SAFEARRAYBOUND three[] = {{2, 0}, {2, 0}, {2, 0}};
  struct Case {
    const char* name;
    UniqueVariant value;
  };
  // 16-bit and variant elements are rejected even in two dimensions, as are a null array and one
  // or three dimensions.
  Case cases[] = {
      {"empty", variant_of(VT_EMPTY, [](VARIANT&) {})},
      {"number", variant_of(VT_I4, [](VARIANT& v) { V_I4(&v) = 1; })},
      {"text", variant_of(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"x"); })},
      {"null array", variant_of(VT_ARRAY | VT_UI1, [](VARIANT& v) { V_ARRAY(&v) = nullptr; })},
      {"one dimension",
       variant_of(VT_ARRAY | VT_UI1,
                  [&](VARIANT& v) { V_ARRAY(&v) = SafeArrayCreate(VT_UI1, 1, one); })},
      {"three dimensions",
       variant_of(VT_ARRAY | VT_UI1,
                  [&](VARIANT& v) { V_ARRAY(&v) = SafeArrayCreate(VT_UI1, 3, three); })},
      {"16-bit elements",
       variant_of(VT_ARRAY | VT_I2,
                  [](VARIANT& v) { V_ARRAY(&v) = byte_array(2, 2, 0, 0, VT_I2); })},
      {"variant elements",
       variant_of(VT_ARRAY | VT_VARIANT,
                  [](VARIANT& v) { V_ARRAY(&v) = byte_array(2, 2, 0, 0, VT_VARIANT); })},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Each case must throw, and the number must be kTypeMismatch. The description must name the
      // member.
      com::plane_from(*c.value.in_out(), "Vok_GetaBuffer");
      ADD_FAILURE() << "accepted";
    } catch (const FilterError& failure) {
      EXPECT_EQ(failure.number(), error_number::kTypeMismatch);
      EXPECT_NE(failure.description().find("Vok_GetaBuffer"), std::string::npos);
    }
  }
}

TEST(PlaneFromVariant, AnEmptyArrayIsAnEmptyPlane) {
  UniqueVariant answer =
      variant_of(VT_ARRAY | VT_UI1, [](VARIANT& v) { V_ARRAY(&v) = byte_array(0, 5); });
  const Plane plane = com::plane_from(*answer.in_out(), "Vok_GetRBuffer");
  EXPECT_EQ(plane.columns(), 0U);
  // A zero-column array keeps its 5 rows even though it holds no samples.
  EXPECT_EQ(plane.rows(), 5U);
}

// The store through the real link, with callees that keep, swap or refuse.
TEST(StorePlane, LendsItsOwnArrayUnlockedAndTakesBackWhatTheHostLeaves) {
  SAFEARRAY* original = byte_array(4, 3);
  UniqueVariant answer = variant_of(VT_ARRAY | VT_UI1, [&](VARIANT& v) { V_ARRAY(&v) = original; });
  Plane plane = com::plane_from(*answer.in_out(), "Vok_GetRBuffer");
  // The host forwards each call to whichever callee is assigned at that moment, so each stage
  // below swaps in its own.
  std::function<HRESULT(SAFEARRAY * &slot)> callee;
  wine_testing::CallbackHost host([&](DISPPARAMS& parameters, EXCEPINFO*) {
    // The store passes exactly one argument: a by-reference byte array, so the callee can replace
    // what is in the slot.
    EXPECT_EQ(parameters.cArgs, 1U);
    EXPECT_EQ(V_VT(&parameters.rgvarg[0]), VT_BYREF | VT_ARRAY | VT_UI1);
    return callee(*V_ARRAYREF(&parameters.rgvarg[0]));
  });
  HostLink::Realisation link = host.link();

  callee = [&](SAFEARRAY*& slot) {
    EXPECT_EQ(slot, original);  // no copy
    // The array must be lent unlocked so that a callee can destroy it. Once the store returns, the
    // plane holds it locked again.
    EXPECT_EQ(original->cLocks, 0U);
    return S_OK;
  };
  link::store_plane(link, "Vok_SetRbuffer", plane);
  EXPECT_EQ(plane.columns(), 4U);
  // The plane is unchanged: 4x3, with 2 * 4 + 3 = 11.
  EXPECT_EQ(plane.sample(3, 2), 11);
  EXPECT_EQ(original->cLocks, 1U);  // locked again

  // A callee that frees our array and puts its own there, then fails.
  callee = [&](SAFEARRAY*& slot) {
    // The destroy must succeed, which it only does on an unlocked array.
    EXPECT_EQ(SafeArrayDestroy(slot), S_OK);
    slot = byte_array(2, 2);
    return E_FAIL;
  };
  EXPECT_THROW(link::store_plane(link, "Vok_SetRbuffer", plane), FilterError);
  // The plane still takes the callee's 2x2 array even though the call failed, and sample(1, 1) is
  // 1 * 2 + 1 = 3.
  EXPECT_EQ(plane.columns(), 2U);
  EXPECT_EQ(plane.sample(1, 1), 3);

  // Something that is no plane: read as empty, still freed by the plane.
  callee = [&](SAFEARRAY*& slot) {
    SafeArrayDestroy(slot);
    SAFEARRAYBOUND one[] = {{6, 0}};
    slot = SafeArrayCreate(VT_UI1, 1, one);
    return S_OK;
  };
  link::store_plane(link, "Vok_SetRbuffer", plane);
  // The one-dimensional array is not read as a plane: the plane comes back with zero columns and
  // no samples.
  EXPECT_EQ(plane.columns(), 0U);
  EXPECT_TRUE(plane.samples().empty());

  // An empty plane lends an empty slot, and takes what the host puts there.
  plane = Plane();
  callee = [&](SAFEARRAY*& slot) {
    EXPECT_EQ(slot, nullptr);
    slot = byte_array(3, 1);
    return S_OK;
  };
  link::store_plane(link, "Vok_SetRbuffer", plane);
  EXPECT_EQ(plane.columns(), 3U);
  // From the callee's 3x1 array, sample(2, 0) is 2.
  EXPECT_EQ(plane.sample(2, 0), 2);
}

}  // namespace
}  // namespace brelmo

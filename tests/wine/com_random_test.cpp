// Seeded random VARIANTs and SAFEARRAYs through the COM conversions: every
// type tag, by-reference forms, arrays of many element types with 0 to 3
// dimensions, other lower bounds and empty dimensions, and random callees
// for the hand-back. Each case must give the right value or a clear
// failure, and free every array and BSTR exactly once: an allocation spy
// counts what the COM allocator still holds after each case (the test runs
// with OANOCACHE=1 so that freed BSTRs are not kept in a cache).
#include <windows.h>
#include <gtest/gtest.h>
#include <objidl.h>
#include <oleauto.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "allocation_spy.hpp"
#include "callback_host.hpp"
#include "host/com/plane_conversion.hpp"
#include "host/filter_error.hpp"
#include "host/link_realisation.hpp"

namespace brelmo {
namespace {

const VARTYPE kNumbers[] = {VT_I1,  VT_I2,  VT_I4,   VT_I8, VT_UI1, VT_UI2, VT_UI4,
                            VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8,  VT_CY,  VT_DECIMAL};
const VARTYPE kElements[] = {VT_UI1, VT_UI1,  VT_UI1,     VT_I1,   VT_I2, VT_I4,
                             VT_R8,  VT_BSTR, VT_VARIANT, VT_BOOL, VT_UI2};

struct Case {
  std::mt19937 random;
  int pick(int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); }
};

// A scalar VARIANT and the answer expected of it.
struct Scalar {
  VARIANT value;
  HostValue::Kind kind;
  double number;  // when kind is Number, Empty or Logical
};

Scalar random_scalar(Case& c) {
  Scalar s{};
  VariantInit(&s.value);
  switch (c.pick(8)) {
    case 0:
      V_VT(&s.value) = VT_EMPTY;
      s.kind = HostValue::Kind::Empty;
      return s;
    case 1:
      V_VT(&s.value) = VT_NULL;
      s.kind = HostValue::Kind::Null;
      return s;
    case 2:
      V_VT(&s.value) = VT_BOOL;
      V_BOOL(&s.value) = c.pick(2) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      s.kind = HostValue::Kind::Logical;
      s.number = V_BOOL(&s.value) != VARIANT_FALSE ? -1.0 : 0.0;
      return s;
    case 3: {
      const std::wstring text = c.pick(2) != 0 ? std::to_wstring(c.pick(1000)) : L"text";
      V_VT(&s.value) = VT_BSTR;
      V_BSTR(&s.value) = SysAllocString(text.c_str());
      s.kind = HostValue::Kind::Text;
      return s;
    }
    case 4:
      V_VT(&s.value) = static_cast<VARTYPE>(c.pick(2) != 0 ? VT_DATE : VT_ERROR);
      s.kind = HostValue::Kind::Other;
      return s;
    default: {
      // A small whole number, which every numeric type holds exactly.
      const int whole = c.pick(100);
      VARIANT source;
      VariantInit(&source);
      V_VT(&source) = VT_I4;
      V_I4(&source) = whole;
      const VARTYPE type = kNumbers[c.pick(std::size(kNumbers))];
      EXPECT_EQ(VariantChangeType(&s.value, &source, 0, type), S_OK);
      s.kind = HostValue::Kind::Number;
      s.number = whole;
      return s;
    }
  }
}

SAFEARRAY* random_array(Case& c, VARTYPE element, UINT dims, std::vector<SAFEARRAYBOUND>& bounds) {
  bounds.clear();
  for (UINT i = 0; i < dims; ++i) {
    bounds.push_back(
        {static_cast<ULONG>(c.pick(c.pick(6) == 0 ? 1 : 6)), c.pick(3) == 0 ? c.pick(7) - 3 : 0});
  }
  SAFEARRAY* array = SafeArrayCreate(element, dims, bounds.data());
  if (array != nullptr && element == VT_UI1) {
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::size_t count = 1;
    for (const auto& bound : bounds) {
      count *= bound.cElements;
    }
    for (std::size_t i = 0; i < count; ++i) {
      static_cast<BYTE*>(data)[i] = static_cast<BYTE>(i * 7 + 1);
    }
    SafeArrayUnaccessData(array);
  }
  return array;
}

TEST(RandomConversions, RightValuesOrClearFailuresAndEverythingFreedOnce) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  wine_testing::AllocationSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  Case c{std::mt19937(20261212)};
  for (int number = 0; number < 20000; ++number) {
    SCOPED_TRACE("case " + std::to_string(number));
    const long before = spy.live();
    if (c.pick(2) == 0) {
      // A scalar, by value, by reference to its storage, or inside a
      // by-reference VARIANT.
      Scalar scalar = random_scalar(c);
      VARIANT answer;
      VariantInit(&answer);
      const int form = c.pick(3);
      if (form == 0) {
        answer = scalar.value;
      } else if (form == 1 && V_VT(&scalar.value) != VT_EMPTY && V_VT(&scalar.value) != VT_NULL &&
                 V_VT(&scalar.value) != VT_DECIMAL) {
        V_VT(&answer) = static_cast<VARTYPE>(VT_BYREF | V_VT(&scalar.value));
        V_BYREF(&answer) = &V_UI1(&scalar.value);  // the value's storage
      } else {
        V_VT(&answer) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&answer) = &scalar.value;
      }
      const HostValue value = com::host_value_from(answer, "Vok_BufferHeight");
      EXPECT_EQ(value.kind(), scalar.kind);
      if (scalar.kind == HostValue::Kind::Number || scalar.kind == HostValue::Kind::Logical ||
          scalar.kind == HostValue::Kind::Empty) {
        EXPECT_EQ(value.as_number(), scalar.number);
      }
      VariantClear(&scalar.value);  // the answer only pointed at it, or was it
    } else {
      // An array, tagged as what it holds or (now and then) as bytes
      // whatever it holds, by value or by reference.
      const VARTYPE element = kElements[c.pick(std::size(kElements))];
      const UINT dims = c.pick(4) == 0 ? static_cast<UINT>(c.pick(4)) : 2;
      std::vector<SAFEARRAYBOUND> bounds;
      SAFEARRAY* array = dims == 0 ? nullptr : random_array(c, element, dims, bounds);
      const VARTYPE tag = c.pick(5) == 0 ? static_cast<VARTYPE>(VT_UI1) : element;
      const bool by_reference = c.pick(5) == 0;
      VARIANT answer;
      VariantInit(&answer);
      SAFEARRAY* referenced = array;
      if (by_reference) {
        V_VT(&answer) = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | tag);
        V_ARRAYREF(&answer) = &referenced;
      } else {
        V_VT(&answer) = static_cast<VARTYPE>(VT_ARRAY | tag);
        V_ARRAY(&answer) = array;
      }
      EXPECT_EQ(com::host_value_from(answer, "Vok_GetAlphabits").kind(), HostValue::Kind::Other);

      const bool is_plane = array != nullptr && element == VT_UI1 && tag == VT_UI1 && dims == 2;
      try {
        Plane plane = com::plane_from(answer, "Vok_GetRBuffer");
        ASSERT_TRUE(is_plane) << "accepted element " << element << ", " << dims << " dimensions";
        // SafeArrayCreate takes the leftmost dimension first: the columns.
        ASSERT_EQ(plane.columns(), bounds[0].cElements);
        ASSERT_EQ(plane.rows(), bounds[1].cElements);
        for (std::size_t i = 0; i < plane.samples().size(); ++i) {
          ASSERT_EQ(plane.samples()[i], static_cast<std::uint8_t>(i * 7 + 1));
        }
        // A random callee for the hand-back, through the real link.
        const int callee = c.pick(4);
        wine_testing::CallbackHost host([&](DISPPARAMS& parameters, EXCEPINFO*) {
          EXPECT_EQ(V_VT(&parameters.rgvarg[0]), VT_BYREF | VT_ARRAY | VT_UI1);
          SAFEARRAY*& slot = *V_ARRAYREF(&parameters.rgvarg[0]);
          if (callee == 1 || callee == 2) {
            EXPECT_EQ(SafeArrayDestroy(slot), S_OK);  // unlocked for the call
            std::vector<SAFEARRAYBOUND> other;
            slot = callee == 1 ? random_array(c, VT_UI1, 2, other) : nullptr;
          }
          return callee == 3 ? E_FAIL : S_OK;
        });
        HostLink::Realisation link = host.link();
        try {
          link::store_plane(link, "Vok_SetRbuffer", plane);
          EXPECT_NE(callee, 3);
        } catch (const FilterError&) {
          EXPECT_EQ(callee, 3);
        }
      } catch (const FilterError& failure) {
        EXPECT_FALSE(is_plane) << failure.description();
        EXPECT_EQ(failure.number(), error_number::kTypeMismatch);
      }
      if (by_reference) {
        SafeArrayDestroy(referenced);  // someone else's: the plane copied it
      } else {
        VariantClear(&answer);  // frees the array unless the plane took it
      }
    }
    ASSERT_EQ(spy.live(), before) << "allocations left behind";
    ASSERT_EQ(spy.freed_twice(), 0) << "an allocation freed twice";
  }
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace brelmo

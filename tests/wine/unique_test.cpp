// The owner of the link's platform values: each value freed exactly once,
// also the one held when its place is handed out for an out-parameter.
#include "host/com/unique.hpp"

#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>

#include <vector>

#include "allocation_spy.hpp"

namespace brelmo {
namespace {

std::vector<int> freed;
void free_number(int number) {
  if (number != 0) {  // the empty value
    freed.push_back(number);
  }
}
using UniqueNumber = com::Unique<int, free_number>;

// What a platform function with an out-parameter does: writes over it.
void make_number(int* out, int number) { *out = number; }

TEST(Unique, FreesEveryValueOnceWhateverHandsItOn) {
  freed.clear();
  {
    UniqueNumber number(1);
    make_number(number.address_of(), 2);  // 1 is freed first
    EXPECT_EQ(freed, std::vector<int>{1});
    make_number(number.in_out(), 3);  // in place: 2 now belongs to the callee
    EXPECT_EQ(number.get(), 3);
    UniqueNumber other(std::move(number));
    number = UniqueNumber(4);
    other.reset(5);  // 3 freed
    EXPECT_EQ(number.release(), 4);
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 3, 5}));
}

TEST(Unique, AnArrayHeldWhenItsPlaceIsFilledAgainIsFreed) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  wine_testing::AllocationSpy spy;
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  {
    SAFEARRAYBOUND bounds[] = {{16, 0}, {4, 0}};
    com::UniqueSafeArray source(SafeArrayCreate(VT_UI1, 2, bounds));
    com::UniqueSafeArray copy(SafeArrayCreate(VT_UI1, 2, bounds));
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_EQ(SafeArrayCopy(source.get(), copy.address_of()), S_OK);
    EXPECT_NE(copy.get(), nullptr);
  }
  EXPECT_EQ(spy.live(), 0) << "an array left behind";
  EXPECT_GE(spy.made, 3);
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace brelmo

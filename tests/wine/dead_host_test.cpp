// The filter's own run in this process against the test host server that
// ends its process in the middle of a call: what the program tests cannot
// see from outside, that every plane the run held is freed once the dead
// host is let go.
#include <windows.h>
#include <gtest/gtest.h>
#include <objidl.h>

#include <set>
#include <string>

#include "host/filter_error.hpp"
#include "pixel/kernels.hpp"
#include "run/run_filter.hpp"
#include "support.hpp"

namespace brelmo::wine_testing {
namespace {

// Follows the COM allocations of exactly one size, which only the planes'
// samples have in these runs (the allocator of every SAFEARRAY's data).
class PlaneAllocations final : public IMallocSpy {
 public:
  explicit PlaneAllocations(SIZE_T size) : size_(size) {}

  int made = 0;
  std::set<void*> live;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMallocSpy)) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override {
    requested_ = request;
    return request;
  }
  void* STDMETHODCALLTYPE PostAlloc(void* actual) override {
    if (actual != nullptr && requested_ == size_) {
      ++made;
      live.insert(actual);
    }
    return actual;
  }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    live.erase(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    live.erase(request);
    requested_ = size;
    *actual = request;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return PostAlloc(actual); }
  void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}

 private:
  SIZE_T size_;
  SIZE_T requested_ = 0;
};

TEST(DeadHost, EveryPlaneIsFreedAfterTheHostDiesDuringAReadAProgressCallOrAStore) {
  // 300 x 200: no other allocation of the run is 60000 bytes.
  constexpr SIZE_T kPlaneBytes = 300 * 200;
  for (const char* member : {"Vok_GetBBuffer", "Vok_SetProgress", "Vok_SetBbuffer"}) {
    SCOPED_TRACE(member);
    std::string log_path;
    const std::string scenario =
        write_scenario("picture random 300 200 7\ndie " + std::string(member) + "\n", log_path);
    // The server that COM starts for the run inherits this environment.
    SetEnvironmentVariableA("BRELMO_TEST_SCENARIO", scenario.c_str());

    PlaneAllocations planes(kPlaneBytes);
    ASSERT_EQ(CoRegisterMallocSpy(&planes), S_OK);
    std::int32_t number = 0;
    std::string description;
    try {
      run_filter(fastest_kernels());
    } catch (const FilterError& failure) {
      number = failure.number();
      description = failure.description();
    }
    CoRevokeMallocSpy();

    EXPECT_EQ(static_cast<std::uint32_t>(number), 0x800706BEU) << description;
    EXPECT_NE(description.find(member), std::string::npos) << description;
    EXPECT_GE(planes.made, 2) << "the spy saw no plane arrive";
    EXPECT_TRUE(planes.live.empty()) << planes.live.size() << " planes left behind";
    EXPECT_TRUE(read_lines(log_path).back().starts_with(member));
  }
}

}  // namespace
}  // namespace brelmo::wine_testing

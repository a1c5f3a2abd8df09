// Watches the allocations made through the COM allocator (CoTaskMemAlloc,
// and so every SAFEARRAY and BSTR) while it is registered: registered
// before a piece of work and read after it, it tells whether the work freed
// what it had to, exactly once.
//
// What it sees: each followed allocation until it is freed (live()), and
// each free of a pointer that it saw freed already and that no allocation
// has handed out again since (freed_twice()). A free of memory allocated
// before the spy was registered, or of a size not followed, is not counted
// either way. Run with OANOCACHE=1, or freed BSTRs stay cached.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <set>

namespace brelmo::wine_testing {

class AllocationSpy final : public IMallocSpy {
 public:
  // Follows every allocation, or only those of `only_size` bytes (the
  // samples of a plane of known size, say).
  explicit AllocationSpy(SIZE_T only_size = 0) : only_size_(only_size) {}

  // Followed allocations not yet freed.
  long live() const { return static_cast<long>(followed_.size()); }
  // Frees of a followed allocation that was freed already.
  int freed_twice() const { return freed_twice_; }
  // Followed allocations made.
  int made = 0;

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
    freed_.erase(actual);  // the address is in use again
    if (actual != nullptr && (only_size_ == 0 || requested_ == only_size_)) {
      ++made;
      followed_.insert(actual);
    }
    return actual;
  }
  void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override {
    forget(request);
    return request;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** actual, BOOL) override {
    forget(request);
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
  void forget(void* freed) {
    if (freed == nullptr) {
      return;
    }
    if (followed_.erase(freed) == 1) {
      freed_.insert(freed);
    } else if (freed_.contains(freed)) {
      ++freed_twice_;
    }
  }

  SIZE_T only_size_;
  SIZE_T requested_ = 0;
  std::set<void*> followed_;
  // Followed allocations freed, until their address is handed out again.
  std::set<void*> freed_;
  int freed_twice_ = 0;
};

}  // namespace brelmo::wine_testing

// An automation object whose every member calls a test's function: puts a
// callee of the test's choosing behind the real COM link.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <optional>
#include <utility>

#include "host/com/host_link_com.hpp"

namespace brelmo::wine_testing {

class CallbackHost final : public IDispatch {
 public:
  using Call = std::function<HRESULT(DISPPARAMS& parameters, EXCEPINFO* exception)>;
  explicit CallbackHost(Call call) : call_(std::move(call)) {}

  // A link realisation over this object, as HostLink makes one.
  HostLink::Realisation link() {
    return {.busy_host_filter = std::nullopt, .host = this, .ids = {}};
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*,
                                   EXCEPINFO* exception, UINT*) override {
    return call_(*parameters, exception);
  }

 private:
  Call call_;
};

}  // namespace brelmo::wine_testing

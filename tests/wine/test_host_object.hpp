// The test host: an automation object that answers the twelve host members
// as its Scenario says and records every call in the scenario's log:
//
//   Vok_GetRBuffer                      a read (flags in hex when not both)
//   Vok_SetProgress 0005 0.25           an argument: its VARTYPE and value
//   Vok_SetRbuffer 6011 640x480         a store (samples in LOG.Vok_SetRbuffer.bin)
//   missing Vok_Refresh                 a name looked up and not found
//   dispatcher refused Vok_SetRbuffer 0x80020005
//                                       the standard dispatcher turned the call
//                                       down (the type-library host only)
//   busy: retry later                   the host's message filter turned a
//   busy: refused                       call on the object down (scenario busy)
//   released                            the last reference given up
//
// It runs inside the test host server (a separate process) or in-process in
// the tests.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "scenario.hpp"

namespace brelmo::test_host {

// {5C3B7E1A-9D24-4F6B-8A31-7E0C2D9B4F16}
inline constexpr CLSID kTestHostClass = {
    0x5c3b7e1a, 0x9d24, 0x4f6b, {0x8a, 0x31, 0x7e, 0x0c, 0x2d, 0x9b, 0x4f, 0x16}};

class TestHost final : public IDispatch {
 public:
  TestHost(Scenario scenario, std::function<void()> on_release);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument_error) override;

  // What the type-library host (typelib_host.hpp) shares with this one:
  // the scenario, the log, what happens on arrival and the answers.
  const Scenario& scenario() const { return scenario_; }
  void log(const std::string& line);
  // The member a dispatch number 1 to 12 stands for; empty for others.
  static std::string member_of(DISPID id);
  // The log line for a call as it arrives, before anything checks it.
  static std::string describe_call(DISPID id, WORD flags, const DISPPARAMS* parameters);
  // Ends this process abruptly, or takes its time, where the scenario says.
  void arrive(const std::string& member) const;
  // A read's answer; a store of the array a VT_BYREF | VT_ARRAY | VT_UI1
  // argument points to (swapped for another where the scenario says).
  HRESULT answer(const std::string& member, VARIANT* result);
  HRESULT store(const std::string& member, VARIANT& argument);

 private:
  ~TestHost();

  LONG references_ = 1;
  Scenario scenario_;
  std::function<void()> on_release_;
  std::FILE* log_ = nullptr;
  // Registered on this thread while the object lives, when it is busy.
  class BusyFilter;
  std::unique_ptr<BusyFilter> busy_filter_;
};

// A class factory for host objects, each from a fresh scenario: a TestHost,
// or the type-library host over one where the scenario asks for it.
class TestHostFactory final : public IClassFactory {
 public:
  explicit TestHostFactory(std::function<Scenario()> scenario,
                           std::function<void()> on_release = {});

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  std::function<Scenario()> scenario_;
  std::function<void()> on_release_;
};

// Makes "QV_Sporvels.Tramolux_Class" name kTestHostClass, served by
// `server` (a full path) when it is not empty; the type library embedded
// in `server` is registered with the class.
HRESULT register_test_host(const std::wstring& server);

}  // namespace brelmo::test_host

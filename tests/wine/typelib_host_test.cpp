// The type-library host is as strict as the platform's standard dispatcher
// is with real hosts: calls that do not match the declaration are turned
// down before the object sees them, so a filter that passed such a call
// would fail the program tests against this host.
#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>

#include <string>

#include "scenario.hpp"
#include "test_host_object.hpp"

namespace brelmo::test_host {
namespace {

class TypeLibraryHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
  void TearDown() override {
    if (host_ != nullptr) {
      host_->Release();
    }
    CoUninitialize();
  }

  void make(const char* style) {
    TestHostFactory factory([style] { return parse_scenario(std::string("dispatch ") + style); });
    ASSERT_EQ(factory.CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&host_)),
              S_OK);
  }

  HRESULT call(const wchar_t* member, WORD flags, VARIANT* arguments, UINT count) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    DISPID id = 0;
    const HRESULT found = host_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found)) {
      return found;
    }
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argument_error = 0;
    const HRESULT outcome = host_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                          &result, &exception, &argument_error);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return outcome;
  }

  IDispatch* host_ = nullptr;
};

TEST_F(TypeLibraryHost, TheDispatcherTurnsDownCallsThatDoNotMatchTheDeclaration) {
  make("typed");
  SAFEARRAYBOUND bounds[] = {{4, 0}, {3, 0}};
  SAFEARRAY* words = SafeArrayCreate(VT_I2, 2, bounds);
  VARIANT argument;
  V_VT(&argument) = VT_BYREF | VT_ARRAY | VT_I2;
  V_ARRAYREF(&argument) = &words;
  // A by-reference array of another element type.
  EXPECT_EQ(call(L"Vok_SetRbuffer", DISPATCH_METHOD, &argument, 1), DISP_E_TYPEMISMATCH);
  SafeArrayDestroy(words);
  // An argument missing, a property written, a text for a number. (An
  // argument too many is turned down by Windows but let through by Wine 8.)
  EXPECT_EQ(call(L"Vok_SetProgress", DISPATCH_METHOD, nullptr, 0), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(call(L"Vok_BufferHeight", DISPATCH_PROPERTYPUT, nullptr, 0), DISP_E_MEMBERNOTFOUND);
  VARIANT text;
  V_VT(&text) = VT_BSTR;
  V_BSTR(&text) = SysAllocString(L"half");
  EXPECT_EQ(call(L"Vok_SetProgress", DISPATCH_METHOD, &text, 1), DISP_E_TYPEMISMATCH);
  VariantClear(&text);
  // What the filter sends is accepted.
  EXPECT_EQ(call(L"Vok_BufferHeight", DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, 0), S_OK);
  EXPECT_EQ(call(L"Vok_Refresh", DISPATCH_METHOD, nullptr, 0), S_OK);
}

}  // namespace
}  // namespace brelmo::test_host

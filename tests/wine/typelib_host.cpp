/*
 * Wraps a TestHost so that the platform's standard dispatcher answers IDispatch over one of two
 * declared interfaces. make_typelib_host loads the registered library and takes the type info of
 * the interface the style names. It then builds a TypeLibHost, whose Invoke logs the call, hands
 * it to ITypeInfo::Invoke against that declaration, and logs any dispatcher refusal. Every
 * interface method first goes through enter, which applies the arrival behaviour and the
 * scenario's refusals, and then asks the core to answer a read or store an array.
 * register_type_library registers the library embedded in the server and records its identifier
 * under the class key.
 */
#include "typelib_host.hpp"

#include <oleauto.h>

#include <cstdio>

// The identifiers that the header widl writes declares.
#include <initguid.h>

#include "test_host_h.h"

namespace brelmo::test_host {

namespace {

// The failures the dispatcher returns when a call does not fit the declaration; only these
// outcomes are logged as "dispatcher refused".
bool is_dispatcher_refusal(HRESULT result) {
  return result == DISP_E_TYPEMISMATCH || result == DISP_E_BADPARAMCOUNT ||
         result == DISP_E_MEMBERNOTFOUND || result == DISP_E_PARAMNOTFOUND ||
         result == DISP_E_BADVARTYPE || result == DISP_E_PARAMNOTOPTIONAL ||
         result == DISP_E_NONAMEDARGS || result == DISP_E_OVERFLOW;
}

// A refusal as such an object makes one: the error information set on the
// thread, the HRESULT returned; the dispatcher makes the EXCEPINFO of it.
HRESULT refuse(const Refusal& refusal) {
  // With with_exception, error information carrying the source and description is set on the
  // thread. Otherwise, or when CreateErrorInfo fails, the thread's error information is cleared so
  // the dispatcher cannot report information left by an earlier call.
  ICreateErrorInfo* made = nullptr;
  if (refusal.with_exception && SUCCEEDED(CreateErrorInfo(&made))) {
    // Widens char by char, so only ASCII descriptions keep their meaning.
    const std::wstring description(refusal.description.begin(), refusal.description.end());
    made->SetSource(const_cast<LPOLESTR>(L"Test host"));
    made->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    IErrorInfo* info = nullptr;
    // SetErrorInfo takes IErrorInfo, not ICreateErrorInfo; the thread holds its own reference, so
    // ours is released at once.
    if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    made->Release();
  } else {
    SetErrorInfo(0, nullptr);
  }
  // The scenario's number is returned whether or not the error information could be set.
  return refusal.number;
}

// Implements both declared interfaces, but QueryInterface exposes only the one that matches
// style_, so the dispatcher and clients see a single declared shape.
class TypeLibHost final : public IDispatch, public ITypedHost, public IVariantHost {
 public:
  // Holds a reference on the core and on the declaration until the destructor releases them.
  TypeLibHost(TestHost* core, ITypeInfo* declaration, Scenario::Dispatch style)
      : core_(core), declaration_(declaration), style_(style) {
    core_->AddRef();
    declaration_->AddRef();
  }

  // IUnknown, for all three interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    // IUnknown and IDispatch always resolve to the IDispatch base. A Variant-style host answers
    // E_NOINTERFACE for ITypedHost, and a Typed-style host does the same for IVariantHost.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
    } else if (style_ == Scenario::Dispatch::Typed && IsEqualIID(iid, IID_ITypedHost)) {
      *object = static_cast<ITypedHost*>(this);
    } else if (style_ == Scenario::Dispatch::Variant && IsEqualIID(iid, IID_IVariantHost)) {
      *object = static_cast<IVariantHost*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count starts at 1 for the creator's reference, and the object deletes itself when it
    // reaches 0.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) {
      delete this;
    }
    return static_cast<ULONG>(left);
  }

  // IDispatch: the declaration answers.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    *info = nullptr;
    // The declaration is the only type info, so any index but 0 is refused.
    if (index != 0) {
      return DISP_E_BADINDEX;
    }
    declaration_->AddRef();
    *info = declaration_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    // Only the first name is checked against the scenario. Characters above 127 become '?' for
    // that lookup and for the log, for example "Vok_Refresh" in scenario.missing gives
    // DISP_E_UNKNOWNNAME and "missing Vok_Refresh" without asking the declaration.
    std::string name;
    for (const wchar_t* c = count > 0 ? names[0] : L""; *c != 0; ++c) {
      name += static_cast<char>(*c < 128 ? *c : '?');
    }
    HRESULT result = DISP_E_UNKNOWNNAME;
    if (!core_->scenario().missing.contains(name)) {
      result = declaration_->GetIDsOfNames(names, count, ids);
    }
    // A name the declaration does not know is logged the same way as one the scenario leaves out.
    if (FAILED(result)) {
      core_->log("missing " + name);
    }
    return result;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument_error) override {
    // Only IID_NULL is accepted, which IDispatch requires.
    if (!IsEqualIID(iid, IID_NULL)) {
      return DISP_E_UNKNOWNINTERFACE;
    }
    // Only dispatch numbers 1 to 12 are logged; any other number reaches the dispatcher
    // unrecorded.
    if (!TestHost::member_of(id).empty()) {
      core_->log(TestHost::describe_call(id, flags, parameters));
    }
    // ITypeInfo::Invoke calls through the vtable the declaration describes, so it must get the
    // base subobject of the matching interface, not the IDispatch pointer.
    void* object = style_ == Scenario::Dispatch::Typed
                       ? static_cast<void*>(static_cast<ITypedHost*>(this))
                       : static_cast<IVariantHost*>(this);
    const HRESULT outcome =
        declaration_->Invoke(object, id, flags, parameters, result, exception, argument_error);
    // For example, DISP_E_TYPEMISMATCH on a store logs "dispatcher refused Vok_SetRbuffer
    // 0x80020005".
    if (is_dispatcher_refusal(outcome)) {
      char number[16] = {};
      std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(outcome));
      core_->log("dispatcher refused " + TestHost::member_of(id) + " " + number);
    }
    return outcome;
  }

  // ITypedHost
  HRESULT STDMETHODCALLTYPE get_Vok_BufferHeight(LONG* value) override {
    return read_long("Vok_BufferHeight", value);
  }
  HRESULT STDMETHODCALLTYPE get_Vok_BufferWidth(LONG* value) override {
    return read_long("Vok_BufferWidth", value);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetRBuffer(SAFEARRAY** plane) override {
    return read_array("Vok_GetRBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetGBuffer(SAFEARRAY** plane) override {
    return read_array("Vok_GetGBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetBBuffer(SAFEARRAY** plane) override {
    return read_array("Vok_GetBBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetaBuffer(SAFEARRAY** plane) override {
    return read_array("Vok_GetaBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE get_Vok_GetAlphabits(LONG* value) override {
    return read_long("Vok_GetAlphabits", value);
  }
  // The progress value itself is ignored here; it was already logged by describe_call.
  HRESULT STDMETHODCALLTYPE Vok_SetProgress(double) override { return enter("Vok_SetProgress"); }
  HRESULT STDMETHODCALLTYPE Vok_SetRbuffer(SAFEARRAY** plane) override {
    return store_array("Vok_SetRbuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_SetGbuffer(SAFEARRAY** plane) override {
    return store_array("Vok_SetGbuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_SetBbuffer(SAFEARRAY** plane) override {
    return store_array("Vok_SetBbuffer", plane);
  }
  // Both interfaces.
  HRESULT STDMETHODCALLTYPE Vok_Refresh() override { return enter("Vok_Refresh"); }

  // IVariantHost
  HRESULT STDMETHODCALLTYPE Vok_BufferHeight(VARIANT* value) override {
    return read_variant("Vok_BufferHeight", value);
  }
  HRESULT STDMETHODCALLTYPE Vok_BufferWidth(VARIANT* value) override {
    return read_variant("Vok_BufferWidth", value);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetRBuffer(VARIANT* plane) override {
    return read_variant("Vok_GetRBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetGBuffer(VARIANT* plane) override {
    return read_variant("Vok_GetGBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetBBuffer(VARIANT* plane) override {
    return read_variant("Vok_GetBBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetaBuffer(VARIANT* plane) override {
    return read_variant("Vok_GetaBuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_GetAlphabits(VARIANT* value) override {
    return read_variant("Vok_GetAlphabits", value);
  }
  HRESULT STDMETHODCALLTYPE Vok_SetProgress(VARIANT) override { return enter("Vok_SetProgress"); }
  HRESULT STDMETHODCALLTYPE Vok_SetRbuffer(VARIANT* plane) override {
    return store_variant("Vok_SetRbuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_SetGbuffer(VARIANT* plane) override {
    return store_variant("Vok_SetGbuffer", plane);
  }
  HRESULT STDMETHODCALLTYPE Vok_SetBbuffer(VARIANT* plane) override {
    return store_variant("Vok_SetBbuffer", plane);
  }

 private:
  // Private, so the object is destroyed only through Release.
  ~TypeLibHost() {
    declaration_->Release();
    core_->Release();
  }

  // What every member does first; S_OK to go on.
  HRESULT enter(const std::string& member) {
    // arrive runs first, so a scenario that ends the process does so before any refusal or answer.
    core_->arrive(member);
    const auto refusal = core_->scenario().refusals.find(member);
    return refusal == core_->scenario().refusals.end() ? S_OK : refuse(refusal->second);
  }

  HRESULT read_variant(const std::string& member, VARIANT* value) {
    const HRESULT entered = enter(member);
    // On a refusal the result VARIANT is not touched.
    return FAILED(entered) ? entered : core_->answer(member, value);
  }

  HRESULT read_long(const std::string& member, LONG* value) {
    VARIANT answer;
    HRESULT result = read_variant(member, &answer);
    if (SUCCEEDED(result)) {
      // Coerces in place, so an answer such as a VT_BSTR "480" becomes 480. If coercion fails, the
      // caller gets 0 along with the failure.
      result = VariantChangeType(&answer, &answer, 0, VT_I4);
      *value = SUCCEEDED(result) ? V_I4(&answer) : 0;
      VariantClear(&answer);
    }
    return result;
  }

  // On success, ownership of the SAFEARRAY passes to the caller through *plane, so the VARIANT is
  // deliberately not cleared. Any other answer type is cleared and reported as DISP_E_TYPEMISMATCH
  // with *plane left null.
  HRESULT read_array(const std::string& member, SAFEARRAY** plane) {
    VARIANT answer;
    HRESULT result = read_variant(member, &answer);
    *plane = nullptr;
    if (SUCCEEDED(result) && V_VT(&answer) == (VT_ARRAY | VT_UI1)) {
      *plane = V_ARRAY(&answer);
    } else if (SUCCEEDED(result)) {
      VariantClear(&answer);
      result = DISP_E_TYPEMISMATCH;
    }
    return result;
  }

  // Wraps the caller's SAFEARRAY** in a by-reference VARIANT, the form store expects, so a swapped
  // array replaces the caller's. The VARIANT owns nothing and is not cleared.
  HRESULT store_array(const std::string& member, SAFEARRAY** plane) {
    const HRESULT entered = enter(member);
    if (FAILED(entered)) {
      return entered;
    }
    VARIANT reference;
    VariantInit(&reference);
    V_VT(&reference) = VT_BYREF | VT_ARRAY | VT_UI1;
    V_ARRAYREF(&reference) = plane;
    return core_->store(member, reference);
  }

  HRESULT store_variant(const std::string& member, VARIANT* plane) {
    const HRESULT entered = enter(member);
    if (FAILED(entered)) {
      return entered;
    }
    // A by-reference array is passed through unchanged.
    if (V_VT(plane) == (VT_BYREF | VT_ARRAY | VT_UI1)) {
      return core_->store(member, *plane);
    }
    // A by-value array is wrapped by pointing at the VARIANT's own array field, so a swap replaces
    // the array inside the caller's VARIANT.
    if (V_VT(plane) == (VT_ARRAY | VT_UI1)) {
      VARIANT reference;
      VariantInit(&reference);
      V_VT(&reference) = VT_BYREF | VT_ARRAY | VT_UI1;
      V_ARRAYREF(&reference) = &V_ARRAY(plane);
      return core_->store(member, reference);
    }
    return DISP_E_TYPEMISMATCH;
  }

  // The creator's reference.
  LONG references_ = 1;
  TestHost* core_;
  ITypeInfo* declaration_;
  Scenario::Dispatch style_;
};

}  // namespace

// Any style other than Typed selects IVariantHost.
HRESULT make_typelib_host(TestHost* core, Scenario::Dispatch style, REFIID iid, void** object) {
  *object = nullptr;
  ITypeLib* library = nullptr;
  // Loads version 1.0 of the library in the neutral locale. *object is nulled first, so every
  // failure leaves it null.
  HRESULT result = LoadRegTypeLib(LIBID_TestHostLib, 1, 0, LOCALE_NEUTRAL, &library);
  if (FAILED(result)) {
    return result;
  }
  ITypeInfo* declaration = nullptr;
  result = library->GetTypeInfoOfGuid(
      style == Scenario::Dispatch::Typed ? IID_ITypedHost : IID_IVariantHost, &declaration);
  library->Release();
  if (FAILED(result)) {
    return result;
  }
  // The host starts with one reference, and QueryInterface adds one. Releasing the first leaves
  // the caller's reference as the only one, and if QueryInterface fails the host is deleted here.
  // The constructor's AddRef is why the declaration can be released.
  auto* host = new TypeLibHost(core, declaration, style);
  declaration->Release();
  result = host->QueryInterface(iid, object);
  host->Release();
  return result;
}

HRESULT register_type_library(const std::wstring& server, const std::wstring& class_key) {
  ITypeLib* library = nullptr;
  // REGKIND_REGISTER registers the library as it loads; the loaded object is not needed
  // afterwards.
  const HRESULT loaded = LoadTypeLibEx(server.c_str(), REGKIND_REGISTER, &library);
  if (FAILED(loaded)) {
    return loaded;
  }
  library->Release();
  wchar_t library_text[64] = {};
  // The braced GUID text, 39 characters with the terminator, fits the 64-character buffer.
  StringFromGUID2(LIBID_TestHostLib, library_text, 64);
  const std::wstring key = class_key + L"\\TypeLib";
  // Sets the default value of class_key\TypeLib, creating the key if needed. The size is in bytes
  // and excludes the terminator.
  const LONG status =
      RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, library_text,
                   static_cast<DWORD>(std::wstring(library_text).size() * sizeof(wchar_t)));
  // ERROR_SUCCESS maps to S_OK; any registry failure becomes its Win32 HRESULT.
  return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace brelmo::test_host

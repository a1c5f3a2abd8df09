/*
 * Implements the host object that the test host server hands out, and the factory that makes it.
 * TestHost implements IDispatch by hand: GetIDsOfNames gives each name in kHostMembers its place
 * from 1. Invoke logs each call, may then end the process or stall, applies a refusal, and
 * otherwise answers a read from the scenario or picture, or stores a written plane into the
 * picture and into a dump beside the log. When a scenario asks for busy calls, a BusyFilter serves
 * as the apartment's message filter from the host's construction to its destruction.
 * TestHostFactory reads a fresh scenario for each instance, and register_test_host writes the
 * class's registry entries.
 */
#include "test_host_object.hpp"

#include <oleauto.h>

#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/host_link.hpp"
#include "launch.hpp"
#include "typelib_host.hpp"

namespace brelmo::test_host {

namespace {

// Their dispatch identifiers are their places in this list, from 1.
const auto& kMembers = kHostMembers;

// Characters outside ASCII become '?', so such a name never matches a member; a null pointer gives
// an empty string.
std::string narrow(const wchar_t* text) {
  std::string result;
  for (; text != nullptr && *text != 0; ++text) {
    result += static_cast<char>(*text < 128 ? *text : '?');
  }
  return result;
}

// Each char becomes one UTF-16 unit, so ASCII text comes through unchanged. The caller owns the
// returned BSTR.
BSTR make_bstr(const std::string& text) {
  std::wstring wide(text.begin(), text.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return {text.data(), end};
}

// Produces four upper-case hex digits: VT_R8 gives "0005", and VT_BYREF | VT_ARRAY | VT_UI1 gives
// "6011".
std::string hex4(unsigned value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04X", value);
  return text.data();
}

// A plane-like array of any element type, dimension count and bounds, its
// first dimension's samples 0, 1, 2, ... so that misreadings show.
SAFEARRAY* make_array(const PlaneShape& shape, const std::vector<std::uint8_t>* samples) {
  std::vector<SAFEARRAYBOUND> bounds;
  // SafeArrayCreate takes the leftmost (fastest) dimension first.
  bounds.push_back({shape.columns, shape.lower_column});
  // With dims 1 there is a single dimension of columns. Each dimension past the second has one
  // element, so the element count stays columns x rows.
  if (shape.dims >= 2) {
    bounds.push_back({shape.rows, shape.lower_row});
  }
  for (UINT extra = 2; extra < shape.dims; ++extra) {
    bounds.push_back({1, 0});
  }
  SAFEARRAY* array = SafeArrayCreate(shape.element, shape.dims, bounds.data());
  if (array == nullptr) {
    return nullptr;
  }
  // Only VT_UI1 arrays receive samples, and only as many as the smaller side holds: an 8 x 4 shape
  // over a 16-sample plane copies 16.
  if (shape.element == VT_UI1 && samples != nullptr) {
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    const std::size_t count = std::size_t{shape.columns} * (shape.dims >= 2 ? shape.rows : 1);
    std::memcpy(data, samples->data(), std::min(count, samples->size()));
    SafeArrayUnaccessData(array);
  }
  return array;
}

HRESULT make_answer(const Answer& answer, VARIANT* result, IDispatch* self) {
  const std::string& text = answer.value;
  V_VT(result) = answer.type;
  long long integer = 0;
  double real = 0;
  // Both parses run for every answer and leave 0 when the text does not start with a number. "1.5"
  // gives integer 1 and real 1.5; "true" gives 0 for both.
  std::from_chars(text.data(), text.data() + text.size(), integer);
  std::from_chars(text.data(), text.data() + text.size(), real);
  switch (answer.type) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_BOOL:
      V_BOOL(result) = text == "true" ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1:
      V_I1(result) = static_cast<CHAR>(integer);
      break;
    case VT_I2:
      V_I2(result) = static_cast<SHORT>(integer);
      break;
    case VT_I4:
      V_I4(result) = static_cast<LONG>(integer);
      break;
    case VT_I8:
      V_I8(result) = integer;
      break;
    case VT_UI1:
      V_UI1(result) = static_cast<BYTE>(integer);
      break;
    case VT_UI2:
      V_UI2(result) = static_cast<USHORT>(integer);
      break;
    case VT_UI4:
      V_UI4(result) = static_cast<ULONG>(integer);
      break;
    case VT_UI8:
      // stoull accepts values above the largest long long, which the parse into integer does not;
      // an empty value counts as 0.
      V_UI8(result) = static_cast<ULONGLONG>(std::stoull(text.empty() ? "0" : text));
      break;
    case VT_INT:
      V_INT(result) = static_cast<INT>(integer);
      break;
    case VT_UINT:
      V_UINT(result) = static_cast<UINT>(integer);
      break;
    case VT_R4:
      V_R4(result) = static_cast<float>(real);
      break;
    case VT_R8:
      V_R8(result) = real;
      break;
    case VT_DATE:
      V_DATE(result) = real;
      break;
    case VT_ERROR:
      V_ERROR(result) = static_cast<SCODE>(integer);
      break;
    case VT_CY:
      VarCyFromR8(real, &V_CY(result));
      break;
    case VT_DECIMAL: {
      DECIMAL decimal{};
      VarDecFromR8(real, &decimal);
      V_DECIMAL(result) = decimal;
      V_VT(result) = VT_DECIMAL;  // the DECIMAL overlays the type tag
      break;
    }
    case VT_BSTR:
      V_BSTR(result) = make_bstr(text);
      break;
    case VT_DISPATCH:
      // The answer carries a new reference to this object, which the caller must release.
      self->AddRef();
      V_DISPATCH(result) = self;
      break;
    // Of the names vartype_named knows, only VARIANT reaches here; the result is then left
    // VT_EMPTY.
    default:
      V_VT(result) = VT_EMPTY;
      return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Set as pfnDeferredFillIn for a deferred refusal. The EXCEPINFO arrives with no description and
// scode 0, and this function fills in both when the receiver calls it.
HRESULT STDAPICALLTYPE fill_in_later(EXCEPINFO* exception) {
  exception->bstrDescription = make_bstr("Filled in later by the test host");
  exception->scode = static_cast<SCODE>(0x80040201U);
  return S_OK;
}

}  // namespace

// A host's own message filter: a host with a user interface turns calls
// down while it is in a modal state. Lets in all but the first calls on the
// object.
class TestHost::BusyFilter final : public IMessageFilter {
 public:
  // calls_ starts at the scenario's busy count and only counts down. After that many IDispatch
  // calls, every call is let in.
  explicit BusyFilter(TestHost& host) : host_(host), calls_(host.scenario().busy_calls) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The filter lives as long as the host's busy_filter_, so these counts stay fixed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // owned by the host object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Calls on other interfaces, and calls with no INTERFACEINFO, are let in without using up a
  // count. With "busy 2", the first two IDispatch calls are each logged and turned down, and the
  // third is handled.
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, INTERFACEINFO* call) override {
    if (calls_ == 0 || call == nullptr || !IsEqualIID(call->iid, IID_IDispatch)) {
      return SERVERCALL_ISHANDLED;
    }
    --calls_;
    const bool outright = host_.scenario().busy_outright;
    host_.log(outright ? "busy: refused" : "busy: retry later");
    return outright ? SERVERCALL_REJECTED : SERVERCALL_RETRYLATER;
  }
  // Returning -1 means this filter gives up on any rejected call at once.
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override {
    return static_cast<DWORD>(-1);
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  TestHost& host_;
  unsigned calls_;
};

TestHost::TestHost(Scenario scenario, std::function<void()> on_release)
    : scenario_(std::move(scenario)), on_release_(std::move(on_release)) {
  // "wb" truncates, so each host starts with an empty log. Without a log path, log writes nothing.
  if (!scenario_.log_path.empty()) {
    log_ = std::fopen(scenario_.log_path.c_str(), "wb");
  }
  if (scenario_.busy_calls > 0) {
    busy_filter_ = std::make_unique<BusyFilter>(*this);
    // CoRegisterMessageFilter applies to the calling thread's apartment, so the host must be
    // constructed on the thread that serves its calls.
    if (FAILED(CoRegisterMessageFilter(busy_filter_.get(), nullptr))) {
      log("cannot register the busy filter");
    }
  }
}

TestHost::~TestHost() {
  // The filter is unregistered here, before busy_filter_ is destroyed after this body, so COM
  // cannot call it once it is freed. "released" is logged before the log closes, and on_release_
  // runs last.
  if (busy_filter_) {
    CoRegisterMessageFilter(nullptr, nullptr);
  }
  log("released");
  if (log_ != nullptr) {
    std::fclose(log_);
  }
  if (on_release_) {
    on_release_();
  }
}

// Each line is flushed at once, so the log is complete up to the latest call even when a "die"
// member ends the process without clean-up. With clock set, " @" and now_us follow the text, as in
// "Vok_Refresh @123456".
void TestHost::log(const std::string& line) {
  if (log_ != nullptr && scenario_.clock) {
    std::fprintf(log_, "%s @%.0f\n", line.c_str(), now_us());
    std::fflush(log_);
  } else if (log_ != nullptr) {
    std::fprintf(log_, "%s\n", line.c_str());
    std::fflush(log_);
  }
}

// IUnknown and IDispatch return the same pointer, so identity comparisons between them agree.
HRESULT TestHost::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TestHost::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

// At zero references the object deletes itself; its destructor unregisters the filter and closes
// the log.
ULONG TestHost::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) {
    delete this;
  }
  return static_cast<ULONG>(left);
}

// No type information is offered, so callers must look names up through GetIDsOfNames.
HRESULT TestHost::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT TestHost::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT TestHost::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Only a single name is looked up per call; a request for several names, such as named
  // arguments, fails.
  if (count != 1) {
    return DISP_E_UNKNOWNNAME;
  }
  // Exact letter case on purpose: the filter must use the host's names.
  const std::string name = narrow(names[0]);
  // Example: kMembers[0] gets DISPID 1. A name listed under missing is logged and treated as
  // unknown, just like a name the host never had.
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    if (name == kMembers[i] && !scenario_.missing.contains(name)) {
      ids[0] = static_cast<DISPID>(i + 1);
      return S_OK;
    }
  }
  log("missing " + name);
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

// The inverse of GetIDsOfNames: DISPIDs 1 to kMembers.size() give names, and anything else gives
// an empty string, which Invoke turns away.
std::string TestHost::member_of(DISPID id) {
  if (id < 1 || id > static_cast<DISPID>(kMembers.size())) {
    return {};
  }
  return kMembers[static_cast<std::size_t>(id - 1)];
}

std::string TestHost::describe_call(DISPID id, WORD flags, const DISPPARAMS* parameters) {
  // Identifiers up to 7 count as reads, here and in Invoke, so kHostMembers must keep the read
  // members first.
  const bool is_read = id <= 7;
  const UINT count = parameters != nullptr ? parameters->cArgs : 0;
  std::string line = member_of(id);
  // Flags are written out only when they differ from the usual ones: METHOD | PROPERTYGET for a
  // read, METHOD for a write.
  if (is_read && flags != (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
    line += " flags " + hex4(flags);
  }
  if (!is_read && flags != DISPATCH_METHOD) {
    line += " flags " + hex4(flags);
  }
  for (UINT i = 0; i < count; ++i) {
    // rgvarg holds the last argument first, so indexing from the end logs the arguments in call
    // order. Each is logged as its type in hex4, followed by its value for VT_R8, VT_I2 and a
    // two-dimensional byte array by reference; for example, Vok_SetProgress with a short 2 logs
    // "Vok_SetProgress 0002 2".
    const VARIANT& argument = parameters->rgvarg[count - 1 - i];
    line += " " + hex4(V_VT(&argument));
    if (V_VT(&argument) == VT_R8) {
      line += " " + shortest(V_R8(&argument));
    } else if (V_VT(&argument) == VT_I2) {
      line += " " + std::to_string(V_I2(&argument));
    } else if (V_VT(&argument) == (VT_BYREF | VT_ARRAY | VT_UI1) && V_ARRAYREF(&argument) &&
               *V_ARRAYREF(&argument) && SafeArrayGetDim(*V_ARRAYREF(&argument)) == 2) {
      SAFEARRAY* array = *V_ARRAYREF(&argument);
      // The SAFEARRAY structure stores its bounds in reverse of SafeArrayCreate's order, so this
      // prints the leftmost dimension's count first.
      line += " " + std::to_string(array->rgsabound[1].cElements) + "x" +
              std::to_string(array->rgsabound[0].cElements);
    }
  }
  return line;
}

void TestHost::arrive(const std::string& member) const {
  if (scenario_.deaths.contains(member)) {
    // As a crashing host would: no reply, no clean-up, no release.
    TerminateProcess(GetCurrentProcess(), 99);
  }
  // The stall sleeps on the thread that serves the apartment, so the caller waits out the whole
  // time.
  if (const auto stall = scenario_.stalls.find(member); stall != scenario_.stalls.end()) {
    Sleep(stall->second);
  }
}

HRESULT TestHost::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                         VARIANT* result, EXCEPINFO* exception, UINT* /*argument_error*/) {
  const std::string member = member_of(id);
  if (member.empty()) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const bool is_read = id <= 7;
  const UINT count = parameters != nullptr ? parameters->cArgs : 0;
  // The call is logged before arrive, so a member that kills the process or stalls still leaves
  // its line. It is also logged before any refusal, so refused calls appear too.
  log(describe_call(id, flags, parameters));
  arrive(member);

  if (const auto refusal = scenario_.refusals.find(member); refusal != scenario_.refusals.end()) {
    // A "fail" refusal returns its HRESULT alone, with no EXCEPINFO.
    if (!refusal->second.with_exception) {
      return refusal->second.number;
    }
    if (exception != nullptr) {
      *exception = EXCEPINFO{};
      exception->bstrSource = make_bstr("Test host");
      // A deferred refusal leaves scode and description for fill_in_later. Otherwise a wcode
      // refusal carries its wCode with scode 0, and any other refusal carries only its scode.
      if (refusal->second.deferred) {
        exception->pfnDeferredFillIn = fill_in_later;
      } else {
        exception->scode = refusal->second.number;
        exception->wCode = refusal->second.code;
        if (!refusal->second.description.empty()) {
          exception->bstrDescription = make_bstr(refusal->second.description);
        }
      }
    }
    return DISP_E_EXCEPTION;
  }

  if (is_read) {
    // Example: under reads property, a call flagged only DISPATCH_METHOD is turned away as though
    // the member did not exist; under both, any flags pass.
    const bool declared_ok =
        (scenario_.reads == Scenario::Reads::Both) ||
        (scenario_.reads == Scenario::Reads::Property && (flags & DISPATCH_PROPERTYGET) != 0) ||
        (scenario_.reads == Scenario::Reads::Method && (flags & DISPATCH_METHOD) != 0);
    if (!declared_ok) {
      return DISP_E_MEMBERNOTFOUND;
    }
    if (count != 0) {
      return DISP_E_BADPARAMCOUNT;
    }
    // A read with no result VARIANT succeeds without answering anything.
    return result != nullptr ? answer(member, result) : S_OK;
  }
  // Among writes, Vok_Refresh takes no arguments and every other write exactly one.
  // Vok_SetProgress accepts its value without keeping it, and the remaining writes store a plane.
  if (member == "Vok_Refresh") {
    return count == 0 ? S_OK : DISP_E_BADPARAMCOUNT;
  }
  if (count != 1) {
    return DISP_E_BADPARAMCOUNT;
  }
  if (member == "Vok_SetProgress") {
    return S_OK;
  }
  return store(member, parameters->rgvarg[0]);
}

HRESULT TestHost::answer(const std::string& member, VARIANT* result) {
  VariantInit(result);
  // A scenario answer takes precedence over every default below, plane reads included.
  if (const auto found = scenario_.answers.find(member); found != scenario_.answers.end()) {
    return make_answer(found->second, result, this);
  }
  const Picture& picture = scenario_.picture;
  if (member == "Vok_BufferHeight" || member == "Vok_BufferWidth") {
    V_VT(result) = VT_I4;
    V_I4(result) = static_cast<LONG>(member == "Vok_BufferHeight" ? picture.rows : picture.columns);
    return S_OK;
  }
  if (member == "Vok_GetAlphabits") {
    V_VT(result) = VT_I4;
    V_I4(result) = 1;
    return S_OK;
  }
  // Any read member not named here gets the alpha plane.
  const std::vector<std::uint8_t>& samples = member == "Vok_GetRBuffer"   ? picture.red
                                             : member == "Vok_GetGBuffer" ? picture.green
                                             : member == "Vok_GetBBuffer" ? picture.blue
                                                                          : picture.alpha;
  // The shape defaults to the picture's extents, with VT_UI1 and two dimensions; a plane line
  // replaces it whole.
  PlaneShape shape{static_cast<ULONG>(picture.columns), static_cast<ULONG>(picture.rows)};
  if (const auto found = scenario_.planes.find(member); found != scenario_.planes.end()) {
    shape = found->second;
  }
  SAFEARRAY* array = make_array(shape, &samples);
  if (array == nullptr) {
    return E_OUTOFMEMORY;
  }
  // Through the VARIANT, the caller takes ownership of the array.
  V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | shape.element);
  V_ARRAY(result) = array;
  return S_OK;
}

HRESULT TestHost::store(const std::string& member, VARIANT& argument) {
  // Vok_SetRbuffer and Vok_SetGbuffer choose their own planes; any other member stores into blue.
  std::vector<std::uint8_t>& plane = member == "Vok_SetRbuffer"   ? scenario_.picture.red
                                     : member == "Vok_SetGbuffer" ? scenario_.picture.green
                                                                  : scenario_.picture.blue;
  if (V_VT(&argument) != (VT_BYREF | VT_ARRAY | VT_UI1) || V_ARRAYREF(&argument) == nullptr) {
    return DISP_E_TYPEMISMATCH;
  }
  SAFEARRAY*& array = *V_ARRAYREF(&argument);
  // Only two-dimensional arrays are read. The picture's plane takes the samples only when the
  // counts match, but the dump receives all count bytes either way, so a wrongly sized array shows
  // up in the tests as a dump of the wrong size. Each store overwrites its member's dump.
  if (array != nullptr && SafeArrayGetDim(array) == 2) {
    const std::size_t count =
        std::size_t{array->rgsabound[0].cElements} * array->rgsabound[1].cElements;
    void* data = nullptr;
    // When access to the data fails, the failure is logged and the store ends with E_UNEXPECTED
    // before anything is kept.
    if (FAILED(SafeArrayAccessData(array, &data))) {
      log("locked " + member);
      return E_UNEXPECTED;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (count == plane.size()) {
      plane.assign(bytes, bytes + count);
    }
    if (!scenario_.log_path.empty()) {
      if (std::FILE* dump =
              std::fopen((scenario_.log_path + "." + member + ".bin").c_str(), "wb")) {
        std::fwrite(bytes, 1, count, dump);
        std::fclose(dump);
      }
    }
    SafeArrayUnaccessData(array);
  }
  if (scenario_.swap) {
    // As a callee may with an [in, out] array: free the old, hand back a new.
    if (array != nullptr && FAILED(SafeArrayDestroy(array))) {
      log("cannot destroy " + member);
    }
    array = make_array(*scenario_.swap, nullptr);
  }
  return S_OK;
}

TestHostFactory::TestHostFactory(std::function<Scenario()> scenario,
                                 std::function<void()> on_release)
    : scenario_(std::move(scenario)), on_release_(std::move(on_release)) {}

HRESULT TestHostFactory::QueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TestHostFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  *object = nullptr;
  if (outer != nullptr) {
    return CLASS_E_NOAGGREGATION;
  }
  try {
    // scenario_ runs once per instance. A scenario file that cannot be read or parsed throws
    // std::runtime_error, which is caught below, so creation fails with E_FAIL.
    auto* host = new TestHost(scenario_(), on_release_);
    const Scenario::Dispatch style = host->scenario().dispatch;
    // In the typed and variant styles, make_typelib_host hands the object out in place of the
    // hand-written IDispatch.
    const HRESULT result = style == Scenario::Dispatch::HandWritten
                               ? host->QueryInterface(iid, object)
                               : make_typelib_host(host, style, iid, object);
    host->Release();
    return result;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

HRESULT register_test_host(const std::wstring& server) {
  wchar_t class_text[64] = {};
  // A buffer of 64 wide characters holds the braced GUID text with room to spare.
  StringFromGUID2(kTestHostClass, class_text, 64);
  const std::wstring class_key = std::wstring(L"CLSID\\") + class_text;
  auto set = [](const std::wstring& key, const std::wstring& value) {
    return RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                        static_cast<DWORD>(value.size() * sizeof(wchar_t)));
  };
  // Each entry is written only when the one before it succeeded, so the first failure's status is
  // the one returned. The order is: the ProgID's CLSID, the class's name, its ProgID, its server,
  // and last the type library.
  LONG status = set(L"QV_Sporvels.Tramolux_Class\\CLSID", class_text);
  if (status == ERROR_SUCCESS) {
    status = set(class_key, L"Test host for Brelmo_pf");
  }
  if (status == ERROR_SUCCESS) {
    status = set(class_key + L"\\ProgID", L"QV_Sporvels.Tramolux_Class");
  }
  if (status == ERROR_SUCCESS && !server.empty()) {
    // The path is quoted so that a server path containing spaces starts as one command. An empty
    // server registers only the names and returns S_OK when they were written.
    status = set(class_key + L"\\LocalServer32", L"\"" + server + L"\"");
  }
  if (status == ERROR_SUCCESS && !server.empty()) {
    return register_type_library(server, class_key);
  }
  // ERROR_SUCCESS becomes S_OK here.
  return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
}

}  // namespace brelmo::test_host

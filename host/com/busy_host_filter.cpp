#include "host/com/busy_host_filter.hpp"

#include "host/busy_host.hpp"
#include "host/com/com_error.hpp"

namespace brelmo::com {

namespace {

// Stateless: COM tells it how long a rejected call has been going on.
class Filter final : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // one for the whole program
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The filter serves no objects: any call that reaches it is let in.
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD /*type*/, HTASK /*caller*/, DWORD /*ticks*/,
                                             INTERFACEINFO* /*info*/) override {
    return SERVERCALL_ISHANDLED;
  }

  // A delay of 100 ms or more makes COM wait that long and call again;
  // (DWORD)-1 makes the call fail with the rejection.
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK /*callee*/, DWORD elapsed_ms,
                                            DWORD rejection) override {
    const auto delay = busy_host::retry_delay(elapsed_ms, rejection == SERVERCALL_RETRYLATER
                                                              ? busy_host::Rejection::RetryLater
                                                              : busy_host::Rejection::Refused);
    return delay ? *delay : static_cast<DWORD>(-1);
  }

  // What COM does with window messages while a call waits.
  DWORD STDMETHODCALLTYPE MessagePending(HTASK /*callee*/, DWORD /*ticks*/,
                                         DWORD /*type*/) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }
};

Filter the_filter;

}  // namespace

BusyHostFilter::BusyHostFilter() {
  throw_if_failed(CoRegisterMessageFilter(&the_filter, &previous_),
                  "registering the wait for a busy host");
}

BusyHostFilter::~BusyHostFilter() { CoRegisterMessageFilter(previous_.Get(), nullptr); }

}  // namespace brelmo::com

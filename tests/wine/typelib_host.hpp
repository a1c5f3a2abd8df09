// The test host as hosts built on a type library are: the class is
// declared in test_host.idl (compiled by widl, embedded in the server and
// registered with the class), a plain object implements the declared
// interface, and the platform's standard dispatcher (ITypeInfo::Invoke)
// answers IDispatch over it: it checks each call's flags and arguments
// against the declaration, coerces them to the declared types and turns a
// failed member into DISP_E_EXCEPTION with the object's error information.
//
// The scenario, the log and the answers are the wrapped TestHost's; the
// only things done before the dispatcher sees a call are the log line and
// leaving out a member the scenario calls missing.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>

#include "scenario.hpp"
#include "test_host_object.hpp"

namespace brelmo::test_host {

// Makes a host object over `core` (which it keeps a reference to) whose
// calls go through the interface of `style`, from the registered library.
HRESULT make_typelib_host(TestHost* core, Scenario::Dispatch style, REFIID iid, void** object);

// Registers the type library embedded in `server` (a full path); sets the
// library's identifier as `class_key`'s TypeLib value.
HRESULT register_type_library(const std::wstring& server, const std::wstring& class_key);

}  // namespace brelmo::test_host

// What widl's header for test_host.idl includes for automation_base.idl:
// the platform's own declarations, which that file only stands in for.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <windows.h>

#include "run/entry.hpp"

// A GUI-subsystem program: no console window; the command line is ignored.
int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  return brelmo::filter_main();
}

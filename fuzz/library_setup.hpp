// What the picture fuzzers set up before the first input: libvips and GLib
// made to work the same way at every input, where the sanitizers see it.
#pragma once

#include <glib.h>

#include <cstdlib>

#include "sim/files/base/library_messages.hpp"

inline void set_up_libraries_for_fuzzing() {
  // Sanitizer reports are written to standard error and must stay there.
  brelmo::sim::capture_library_messages(false);
  // One thread decodes and encodes: libvips' pool would only add start-up
  // per input.
  setenv("VIPS_CONCURRENCY", "1", 0);
  // GLib's slices from malloc, where the sanitizers see each one (GNOME's
  // advice for leak checkers).
  setenv("G_SLICE", "always-malloc", 0);
  // libvips runs its workers in GLib's thread pool, which stops idle
  // threads and starts new ones. Kept instead: a thread that ended leaves
  // GLib's memory for it where the leak check may take it for a leak.
  g_thread_pool_set_max_unused_threads(-1);
  g_thread_pool_set_max_idle_time(0);
}

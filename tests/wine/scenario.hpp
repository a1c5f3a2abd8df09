// What the test host answers and records, read from a small text file so
// that a test can drive a host in another process:
//
//   log PATH                       record every call there (and stored planes
//                                  as PATH.<member>.bin)
//   picture random COLS ROWS SEED  the picture: random samples,
//   picture allrgb                 or 4096x4096 with every (r, g, b) once,
//   picture pattern COLS ROWS      or a quickly made pattern (for timings),
//   picture hashed COLS ROWS       or quickly made samples that repeat
//                                  nowhere in a row or column (for large runs)
//   answer MEMBER VT [VALUE...]    answer a read with a VARIANT of that type
//   plane MEMBER COLS ROWS [element VT] [dims N] [lower L1 L2]
//                                  answer a plane read with such an array
//   refuse MEMBER HRESULT [deferred] [DESCRIPTION...]
//                                  fail with DISP_E_EXCEPTION and an EXCEPINFO
//   refuse MEMBER wcode N [DESCRIPTION...]
//                                  the same, the EXCEPINFO's wCode N, scode 0
//   fail MEMBER HRESULT            fail with that HRESULT alone
//   missing MEMBER                 the host has no such member
//   swap COLS ROWS                 put a new array of that size in every store
//   reads property|method          how the reads are declared (default: both)
//   clock                          end every log line with " @" and the
//                                  performance counter in microseconds
//   dispatch typed|variant         answer through the platform's standard
//                                  dispatcher over the type library's
//                                  interface in that style (default: the
//                                  hand-written Invoke)
//   die MEMBER                     end the host's process abruptly when
//                                  that member is called
//   stall MEMBER MS                take that many milliseconds to answer it
//   busy N [outright]              turn the first N calls on the host object
//                                  down, as a host with a dialog open does:
//                                  its own message filter answers
//                                  SERVERCALL_RETRYLATER (SERVERCALL_REJECTED
//                                  when outright); the first call is the
//                                  look-up of Vok_BufferHeight
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brelmo::test_host {

struct Answer {
  VARTYPE type = VT_EMPTY;
  std::string value;
};

struct PlaneShape {
  ULONG columns = 0;
  ULONG rows = 0;
  VARTYPE element = VT_UI1;
  UINT dims = 2;
  LONG lower_column = 0;
  LONG lower_row = 0;
};

struct Refusal {
  HRESULT number = E_FAIL;
  WORD code = 0;  // when set, the EXCEPINFO carries it in place of the number
  bool with_exception = true;
  bool deferred = false;
  std::string description;
};

struct Picture {
  std::size_t columns = 0;
  std::size_t rows = 0;
  std::vector<std::uint8_t> red, green, blue, alpha;
};

struct Scenario {
  std::string log_path;
  Picture picture;
  std::map<std::string, Answer> answers;
  std::map<std::string, PlaneShape> planes;
  std::map<std::string, Refusal> refusals;
  std::set<std::string> missing;
  std::optional<PlaneShape> swap;
  enum class Reads { Both, Property, Method } reads = Reads::Both;
  bool clock = false;
  enum class Dispatch { HandWritten, Typed, Variant } dispatch = Dispatch::HandWritten;
  std::set<std::string> deaths;
  std::map<std::string, DWORD> stalls;
  unsigned busy_calls = 0;
  bool busy_outright = false;
};

// Throws std::runtime_error naming the bad line.
Scenario parse_scenario(const std::string& text);
Scenario read_scenario(const std::string& path);

Picture random_picture(std::size_t columns, std::size_t rows, unsigned seed);
// 4096 x 4096: pixel i holds r = i >> 16, g = (i >> 8) & 255, b = i & 255,
// and a scrambled alpha weight.
Picture every_colour_picture();
Picture pattern_picture(std::size_t columns, std::size_t rows);
// Sample i of plane p (0 to 3) is the top byte of (i + 1) x a constant per
// plane: quick to make and to check at any scale.
Picture hashed_picture(std::size_t columns, std::size_t rows);
std::uint8_t hashed_sample(std::size_t index, int plane);

VARTYPE vartype_named(const std::string& name);

}  // namespace brelmo::test_host

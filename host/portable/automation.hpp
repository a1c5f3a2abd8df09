// The portable counterpart of COM Automation, for systems without it: host
// objects are made in-process from a class registered under a ProgID, and
// their members are called by name with loosely typed values.
//
// It models only what the host protocol uses: a value is one of the kinds a
// host may answer, and a store passes its array by reference, so the host
// may put another array in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brelmo::portable {

struct Empty {};
struct Null {};
struct Object {};  // anything that is neither a plain value nor an array

enum class Element { Byte, Other };

// A host array; extents[0] is the dimension whose elements lie next to
// each other (the columns of a plane).
struct Array {
  std::vector<std::size_t> extents;
  Element element = Element::Byte;
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
};

// A by-reference array argument: the callee may replace *array.
struct ArrayRef {
  Array* array;
};

using Value =
    std::variant<Empty, Null, bool, std::int16_t, double, std::string, Object, Array, ArrayRef>;

// True for a two-dimensional byte array holding exactly its extents' samples.
bool is_plane_array(const Array& array);

Array make_plane_array(std::size_t columns, std::size_t rows,
                       std::shared_ptr<std::vector<std::uint8_t>> bytes);

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;
  // Calls a member by name. Fails (throws FilterError) for an unknown
  // member or when the host refuses the call.
  virtual Value invoke(std::string_view member, std::span<Value> arguments) = 0;
};

using ClassFactory = std::function<std::unique_ptr<AutomationObject>()>;

// Registers a class under a ProgID for as long as it lives.
class ClassRegistration {
 public:
  ClassRegistration(std::string prog_id, ClassFactory factory);
  ~ClassRegistration();
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

 private:
  std::string prog_id_;
};

// Fails with "class not registered" when no class has that ProgID.
std::unique_ptr<AutomationObject> create_object(std::string_view prog_id);

}  // namespace brelmo::portable

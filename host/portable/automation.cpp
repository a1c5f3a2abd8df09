/*
 * Keeps a ProgID-to-factory registry that ClassRegistration objects fill and empty and
 * create_object reads, plus the test of whether an Array can back a plane.
 */
#include "host/portable/automation.hpp"

#include <map>
#include <utility>

#include "host/filter_error.hpp"

namespace brelmo::portable {

namespace {
// A function-local static is built on first use, so registrations made during static
// initialisation find it ready; std::less<> lets find take a string_view.
std::map<std::string, ClassFactory, std::less<>>& registry() {
  static std::map<std::string, ClassFactory, std::less<>> classes;
  return classes;
}
}  // namespace

bool is_plane_array(const Array& array) {
  // Comparing extents[0] with size / extents[1] first keeps the product below from wrapping; with
  // 0 rows, only an empty buffer passes.
  return array.extents.size() == 2 && array.element == Element::Byte && array.bytes &&
         (array.extents[1] == 0 || array.extents[0] <= array.bytes->size() / array.extents[1]) &&
         array.bytes->size() == array.extents[0] * array.extents[1];
}

Array make_plane_array(std::size_t columns, std::size_t rows,
                       std::shared_ptr<std::vector<std::uint8_t>> bytes) {
  return Array{{columns, rows}, Element::Byte, std::move(bytes)};
}

ClassRegistration::ClassRegistration(std::string prog_id, ClassFactory factory)
    : prog_id_(std::move(prog_id)) {
  // A second registration under the same ProgID replaces the first, and either one's destructor
  // then erases the entry.
  registry().insert_or_assign(prog_id_, std::move(factory));
}

ClassRegistration::~ClassRegistration() { registry().erase(prog_id_); }

std::unique_ptr<AutomationObject> create_object(std::string_view prog_id) {
  const auto found = registry().find(prog_id);
  if (found == registry().end()) {
    throw FilterError(error_number::kClassNotRegistered,
                      "Class not registered: no class is registered under the ProgID \"" +
                          std::string(prog_id) + "\"");
  }
  return found->second();
}

}  // namespace brelmo::portable

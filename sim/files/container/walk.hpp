// A walk over a container's items, in file order, that keeps the one rule
// every walk of this program keeps: an item claiming more bytes than are
// left is handed over with the bytes that are there, marked as cut short,
// and is the last; nothing past the end of the bytes is ever read.
#pragma once

#include <cstddef>
#include <optional>

#include "sim/files/container/bytes.hpp"

namespace brelmo::sim {

// How a walk ended.
enum class WalkEnd {
  walking,      // items may follow
  end_of_data,  // the bytes ended where an item ended (or held no more items)
  end_mark,     // the container's own end (PNG's IEND, JPEG's end of image, a last directory)
  overrun,      // an item or its header claimed more bytes than are left
  malformed,    // an item's framing is impossible (a length shorter than its header, a loop)
};

// What a framing reads at one place: the item (none when even its header
// is not whole, or its framing impossible), where the next starts, and
// whether the walk ends with it.
template <typename Item>
struct Step {
  std::optional<Item> item;
  std::size_t next = 0;
  WalkEnd end = WalkEnd::walking;
};

// `read` reads the item at `at`, which is within the bytes; the first item
// is at `kStart`.
template <typename Item, std::size_t kStart, Step<Item> (*read)(Bytes bytes, std::size_t at)>
class Walk {
 public:
  explicit Walk(Bytes bytes) : bytes_(bytes) {}

  // The next item; none once the walk has ended.
  std::optional<Item> next() {
    if (end_ != WalkEnd::walking) {
      return std::nullopt;
    }
    if (at_ >= bytes_.size()) {
      end_ = WalkEnd::end_of_data;
      return std::nullopt;
    }
    Step<Item> step = read(bytes_, at_);
    at_ = step.next;
    end_ = step.end;
    return std::move(step.item);
  }
  WalkEnd end() const { return end_; }

 private:
  Bytes bytes_;
  std::size_t at_ = kStart;
  WalkEnd end_ = WalkEnd::walking;
};

}  // namespace brelmo::sim

// How the walk of a container ended: the one rule every walk keeps is that
// an item claiming more bytes than are left is handed over with the bytes
// that are there, marked as cut short, and is the last; nothing past the
// end of the bytes is ever read.
#pragma once

namespace brelmo::sim {

enum class WalkEnd {
  walking,      // items may follow
  end_of_data,  // the bytes ended where an item ended (or held no more items)
  end_mark,     // the container's own end (PNG's IEND, JPEG's end of image, a last directory)
  overrun,      // an item or its header claimed more bytes than are left
  malformed,    // an item's framing is impossible (a length shorter than its header, a loop)
};

}  // namespace brelmo::sim

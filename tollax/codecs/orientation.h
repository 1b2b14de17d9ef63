// SPDX-License-Identifier: MIT
// The orientation of a stored image as EXIF and TIFF give it (the same eight values), and
// where each stored pixel goes in the image as shown.
//
//   1 as stored            5 transposed (mirrored along the main diagonal)
//   2 mirrored left-right  6 turned a quarter clockwise
//   3 turned half a turn   7 transversed (mirrored along the other diagonal)
//   4 mirrored top-bottom  8 turned a quarter anticlockwise
#ifndef TOLLAX_CODECS_ORIENTATION_H
#define TOLLAX_CODECS_ORIENTATION_H

#include "tollax/tollax.h"

#include <cstddef>

namespace tollax::codec {

// The stored orientation; any value outside 1..8 is taken as 1, as viewers do.
inline int known_orientation(long value) {
    return value >= 1 && value <= 8 ? int(value) : 1;
}

inline bool swaps_width_and_height(int orientation) {
    return orientation >= 5;
}

// Places the pixels of a stored image of stored_width x stored_height into the shown image
// at out, a stored row at a time.
class oriented_rows {
  public:
    oriented_rows(pixel* out, int stored_width, int stored_height, int orientation)
        : out_(out), width_(stored_width), height_(stored_height), orientation_(orientation),
          shown_width_(swaps_width_and_height(orientation) ? stored_height : stored_width) {}

    // Where the stored pixel (0, row) goes, and how far apart in out the next ones in its
    // row go.
    pixel* row_start(int row) const { return out_ + offset(0, row); }
    std::ptrdiff_t step() const { return offset(1, 0) - offset(0, 0); }

    // Whether stored row y is shown as row y (at most mirrored), so that the rows are written
    // in order from the top.
    bool keeps_row_order() const { return orientation_ == 1 || orientation_ == 2; }

  private:
    // The index in out of the stored pixel (x, y).
    std::ptrdiff_t offset(int x, int y) const {
        const int w = width_, h = height_;
        int shown_x = x, shown_y = y;
        switch (orientation_) {
        case 2:
            shown_x = w - 1 - x;
            break;
        case 3:
            shown_x = w - 1 - x, shown_y = h - 1 - y;
            break;
        case 4:
            shown_y = h - 1 - y;
            break;
        case 5:
            shown_x = y, shown_y = x;
            break;
        case 6:
            shown_x = h - 1 - y, shown_y = x;
            break;
        case 7:
            shown_x = h - 1 - y, shown_y = w - 1 - x;
            break;
        case 8:
            shown_x = y, shown_y = w - 1 - x;
            break;
        default:
            break;
        }
        return std::ptrdiff_t(shown_y) * shown_width_ + shown_x;
    }

    pixel* out_;
    int width_, height_, orientation_, shown_width_;
};

} // namespace tollax::codec

#endif

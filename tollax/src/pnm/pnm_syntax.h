// SPDX-License-Identifier: MIT
// The text of a PNM file: white space, decimal digits and comments, which run from '#' to
// the end of the line.
#ifndef TOLLAX_PNM_SYNTAX_H
#define TOLLAX_PNM_SYNTAX_H

#include "byte_source.h"

namespace tollax {

inline bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

inline void skip_space_and_comments(byte_source& in) {
    for (;;) {
        int c = in.peek();
        if (is_space(c)) {
            in.get();
        } else if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r')
                c = in.get();
        } else {
            return;
        }
    }
}

} // namespace tollax

#endif

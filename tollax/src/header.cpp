// SPDX-License-Identifier: MIT
#include "header.h"
#include "message_text.h"
#include "pnm_syntax.h"

#include <climits>
#include <string>

namespace tollax {
namespace {

constexpr pixval largest_maxval = 65535;

unsigned long read_header_number(byte_source& in, const std::string& what, unsigned long limit) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    int c = in.peek();
    if (c < 0) throw input_error("the header ends early" + at(start) + ": expected the " + what);
    if (!is_digit(c))
        throw input_error("expected the " + what + " (a decimal number)" + at(start) + ", found " +
                          describe(c));
    unsigned long value = 0;
    for (; is_digit(c); c = in.peek()) {
        value = value * 10 + unsigned(c - '0');
        if (value > limit)
            throw input_error("the " + what + at(start) + " is too large (at most " +
                              std::to_string(limit) + ")");
        in.get();
    }
    return value;
}

int read_dimension(byte_source& in, const char* what) {
    return int(read_header_number(in, what, INT_MAX));
}

pixval read_maxval(byte_source& in) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    pixval maxval = pixval(read_header_number(in, "maxval", largest_maxval));
    if (maxval == 0) throw input_error("the maxval" + at(start) + " is 0: expected 1 to 65535");
    return maxval;
}

// The rest of a PAM header line, without surrounding white space (the first 64 bytes).
std::string read_line_value(byte_source& in) {
    while (in.peek() == ' ' || in.peek() == '\t')
        in.get();
    std::string value;
    for (int c = in.peek(); c >= 0 && c != '\n'; c = in.peek()) {
        if (value.size() < 64)
            value += char(in.get());
        else
            in.get();
    }
    while (!value.empty() && is_space(value.back()))
        value.pop_back();
    return value;
}

std::string read_word(byte_source& in) {
    std::string word;
    for (int c = in.peek(); c >= 0 && !is_space(c); c = in.peek()) {
        if (word.size() < 32) word += char(c);
        in.get();
    }
    return word;
}

void read_pam_header(byte_source& in, format& f) {
    bool has_width = false, has_height = false, has_depth = false, has_maxval = false;
    bool has_tupltype = false;
    std::string tupltype;
    // Where the DEPTH, MAXVAL and TUPLTYPE lines start, for the messages about their fit.
    std::uint64_t depth_at = 0, maxval_at = 0, tupltype_at = 0;
    for (;;) {
        skip_space_and_comments(in);
        std::uint64_t start = in.offset();
        std::string field = read_word(in);
        if (field.empty())
            throw input_error("the PAM header ends early" + at(start) + ": expected ENDHDR");
        if (field == "ENDHDR") {
            int c = in.get();
            if (c != '\n')
                throw input_error("expected a newline after ENDHDR" + at(in.offset()) + ", found " +
                                  describe(c));
            break;
        }
        if (field == "WIDTH") {
            f.width = read_dimension(in, "width");
            has_width = true;
        } else if (field == "HEIGHT") {
            f.height = read_dimension(in, "height");
            has_height = true;
        } else if (field == "DEPTH") {
            f.depth = read_dimension(in, "depth");
            has_depth = true;
            depth_at = start;
        } else if (field == "MAXVAL") {
            f.maxval = read_maxval(in);
            has_maxval = true;
            maxval_at = start;
        } else if (field == "TUPLTYPE") {
            tupltype = read_line_value(in);
            has_tupltype = true;
            tupltype_at = start;
        } else {
            throw input_error("unknown PAM header field " + quoted(field) + at(start) +
                              ": expected WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE or ENDHDR");
        }
    }
    const std::string end = " (the header ends" + at(in.offset()) + ")";
    if (!has_width) throw input_error("the PAM header lacks the WIDTH field" + end);
    if (!has_height) throw input_error("the PAM header lacks the HEIGHT field" + end);
    if (!has_depth) throw input_error("the PAM header lacks the DEPTH field" + end);
    if (!has_maxval) throw input_error("the PAM header lacks the MAXVAL field" + end);
    if (!has_tupltype) throw input_error("the PAM header lacks the TUPLTYPE field" + end);

    std::string base = tupltype;
    bool alpha = base.size() > 6 && base.compare(base.size() - 6, 6, "_ALPHA") == 0;
    if (alpha) base.resize(base.size() - 6);
    int depth;
    if (base == "BLACKANDWHITE" || base == "GRAYSCALE") {
        depth = 1;
    } else if (base == "RGB") {
        depth = 3;
    } else {
        throw input_error("unsupported PAM tuple type " + quoted(tupltype) + at(tupltype_at) +
                          ": expected BLACKANDWHITE, GRAYSCALE or RGB, or one of them with "
                          "_ALPHA");
    }
    depth += alpha ? 1 : 0;
    if (f.depth != depth)
        throw input_error("the PAM depth " + std::to_string(f.depth) + at(depth_at) +
                          " does not fit the tuple type " + tupltype + ": expected depth " +
                          std::to_string(depth));
    if (base == "BLACKANDWHITE" && f.maxval != 1)
        throw input_error("the PAM maxval " + std::to_string(f.maxval) + at(maxval_at) +
                          " does not fit the tuple type " + tupltype + ": expected maxval 1");
}

} // namespace

format read_header(byte_source& in) {
    int p = in.get();
    if (p < 0) throw input_error("the input is empty: expected a PNM image (P1 to P7)");
    int digit = in.get();
    if (p != 'P' || digit < '1' || digit > '7')
        throw input_error("not a PNM image: expected the magic number P1 to P7" + at(0) +
                          ", found " + describe(p) + " followed by " + describe(digit));
    format f;
    int kind = digit - '0';
    if (kind == 7) {
        read_pam_header(in, f);
        return f;
    }
    f.plain = kind <= 3;
    f.bilevel = kind == 1 || kind == 4;
    f.depth = kind == 3 || kind == 6 ? 3 : 1;
    f.width = read_dimension(in, "width");
    f.height = read_dimension(in, "height");
    f.maxval = f.bilevel ? 1 : read_maxval(in);
    if (!f.plain) {
        // One white-space byte ends the header of a raw image.
        int c = in.peek();
        if (c >= 0) {
            if (!is_space(c))
                throw input_error("expected a white-space byte after the header" + at(in.offset()) +
                                  ", found " + describe(c));
            in.get();
        }
    }
    return f;
}

} // namespace tollax

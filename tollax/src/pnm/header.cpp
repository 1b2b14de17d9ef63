// SPDX-License-Identifier: MIT
#include "header.h"
#include "internal.h"
#include "message_text.h"
#include "pnm_syntax.h"

#include <climits>
#include <string>

namespace tollax {
namespace {

constexpr pixval largest_maxval = 65535;

// A decimal number of at most `limit`; refused at the first digit beyond it, so that no run
// of digits can overflow.
std::uint64_t read_header_number(byte_source& in, const std::string& what, std::uint64_t limit) {
    skip_space_and_comments(in);
    std::uint64_t start = in.offset();
    int c = in.peek();
    if (c < 0) throw malformed(start, "the header ends early", ": expected the " + what);
    if (!is_digit(c))
        throw malformed(start, "expected the " + what + " (a decimal number)",
                        ", found " + describe(c));
    std::uint64_t value = 0;
    for (; is_digit(c); c = in.peek()) {
        value = value * 10 + unsigned(c - '0');
        if (value > limit)
            throw malformed(start, "the " + what,
                            " is too large (at most " + std::to_string(limit) + ")");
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
    if (maxval == 0) throw malformed(start, "the maxval", " is 0: expected 1 to 65535");
    return maxval;
}

// The longest PAM tuple type kept: far longer than any this reader takes.
constexpr std::size_t longest_tupltype = 64;

// The bytes that may stand at the end of a PAM header line, before its newline.
bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Ends a PAM header line after its value: spaces, tabs and CRs (a CRLF line end), perhaps a
// comment, then the newline.
void end_pam_line(byte_source& in, const std::string& after) {
    int c = in.peek();
    while (is_blank(c))
        c = (in.get(), in.peek());
    if (c == '#') {
        while (c >= 0 && c != '\n')
            c = (in.get(), in.peek());
    }
    if (c != '\n')
        throw malformed(in.offset(), "expected the end of the line after " + after,
                        ", found " + describe(c));
    in.get();
}

// Adds the value of a TUPLTYPE line (the line after the field name, without the blanks
// around it) to the tuple type: the values of several lines join with one space. A tuple type
// longer than any this reader takes is refused as soon as that shows.
void add_tupltype_line(byte_source& in, std::string& tupltype, std::uint64_t first_line) {
    while (in.peek() == ' ' || in.peek() == '\t')
        in.get();
    std::string value;
    std::string blanks; // not yet known to lie inside the value
    for (int c = in.peek(); c >= 0 && c != '\n'; c = in.peek()) {
        in.get();
        if (is_blank(c)) {
            if (blanks.size() < longest_tupltype) blanks += char(c);
            continue;
        }
        const std::string joined = tupltype + (tupltype.empty() ? "" : " ") + value + blanks;
        if (joined.size() + 1 > longest_tupltype)
            throw malformed(
                first_line,
                "unsupported PAM tuple type " + quoted(joined.substr(0, longest_tupltype)) +
                    "... (longer than " + std::to_string(longest_tupltype) + " bytes)",
                ": expected BLACKANDWHITE, GRAYSCALE or RGB, or one of them with _ALPHA");
        value += blanks;
        value += char(c);
        blanks.clear();
    }
    in.get(); // the newline
    if (value.empty()) return;
    if (!tupltype.empty()) tupltype += ' ';
    tupltype += value;
}

std::string read_word(byte_source& in) {
    std::string word;
    for (int c = in.peek(); c >= 0 && !is_space(c); c = in.peek()) {
        if (word.size() < 32) word += char(c);
        in.get();
    }
    return word;
}

// The samples per pixel of a tuple type that this reader takes, or 0.
int tupltype_depth(const std::string& tupltype) {
    static const struct {
        const char* name;
        int depth;
    } known[] = {{"BLACKANDWHITE", 1},       {"GRAYSCALE", 1},       {"RGB", 3},
                 {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
    for (const auto& k : known)
        if (tupltype == k.name) return k.depth;
    return 0;
}

// The tuple type that a PAM header without TUPLTYPE has: the one its depth implies.
std::string implied_tupltype(int depth, std::uint64_t depth_at) {
    static const char* const by_depth[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    if (depth < 1 || depth > 4)
        throw malformed(depth_at,
                        "the PAM header has no TUPLTYPE, and its depth " + std::to_string(depth),
                        " implies none: expected a TUPLTYPE line, or depth 1 to 4");
    return by_depth[depth - 1];
}

void read_pam_header(byte_source& in, format& f) {
    bool has_width = false, has_height = false, has_depth = false, has_maxval = false;
    std::string tupltype;
    // Where the DEPTH, MAXVAL and TUPLTYPE lines start, for the messages about their fit.
    std::uint64_t depth_at = 0, maxval_at = 0, tupltype_at = 0;
    for (;;) {
        skip_space_and_comments(in);
        std::uint64_t start = in.offset();
        std::string field = read_word(in);
        if (field.empty()) throw malformed(start, "the PAM header ends early", ": expected ENDHDR");
        if (field == "ENDHDR") {
            int c = in.peek();
            while (is_blank(c))
                c = (in.get(), in.peek());
            if (c != '\n')
                throw malformed(in.offset(), "expected a newline after ENDHDR",
                                ", found " + describe(c));
            in.get();
            break;
        }
        if (field == "WIDTH") {
            f.width = read_dimension(in, "width");
            end_pam_line(in, "the width");
            has_width = true;
        } else if (field == "HEIGHT") {
            f.height = read_dimension(in, "height");
            end_pam_line(in, "the height");
            has_height = true;
        } else if (field == "DEPTH") {
            f.depth = read_dimension(in, "depth");
            end_pam_line(in, "the depth");
            has_depth = true;
            depth_at = start;
        } else if (field == "MAXVAL") {
            f.maxval = read_maxval(in);
            end_pam_line(in, "the maxval");
            has_maxval = true;
            maxval_at = start;
        } else if (field == "TUPLTYPE") {
            if (tupltype.empty()) tupltype_at = start;
            add_tupltype_line(in, tupltype, tupltype_at);
        } else {
            throw malformed(start, "unknown PAM header field " + quoted(field),
                            ": expected WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE or ENDHDR");
        }
    }
    const std::uint64_t end = in.offset();
    auto lacks = [end](const std::string& field) {
        return malformed(end, "the PAM header lacks the " + field + " field (the header ends", ")");
    };
    if (!has_width) throw lacks("WIDTH");
    if (!has_height) throw lacks("HEIGHT");
    if (!has_depth) throw lacks("DEPTH");
    if (!has_maxval) throw lacks("MAXVAL");
    if (tupltype.empty()) tupltype = implied_tupltype(f.depth, depth_at);

    const int depth = tupltype_depth(tupltype);
    if (depth == 0)
        throw malformed(tupltype_at, "unsupported PAM tuple type " + quoted(tupltype),
                        ": expected BLACKANDWHITE, GRAYSCALE or RGB, or one of them with _ALPHA");
    if (f.depth != depth)
        throw malformed(depth_at, "the PAM depth " + std::to_string(f.depth),
                        " does not fit the tuple type " + tupltype + ": expected depth " +
                            std::to_string(depth));
    if (tupltype.starts_with("BLACKANDWHITE") && f.maxval != 1)
        throw malformed(maxval_at, "the PAM maxval " + std::to_string(f.maxval),
                        " does not fit the tuple type " + tupltype + ": expected maxval 1");
}

} // namespace

format read_header(byte_source& in) {
    const std::uint64_t magic_at = in.offset();
    int p = in.get();
    int digit = in.get();
    if (p != 'P' || digit < '1' || digit > '7')
        throw malformed(magic_at, "not a PNM image: expected the magic number P1 to P7",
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
                throw malformed(in.offset(), "expected a white-space byte after the header",
                                ", found " + describe(c));
            in.get();
        }
    }
    return f;
}

} // namespace tollax

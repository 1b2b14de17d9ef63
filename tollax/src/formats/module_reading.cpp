// SPDX-License-Identifier: MIT
#include "module_reading.h"
#include "internal.h"
#include "memory/image_limits.h"
#include "memory/pixel_store.h"
#include "message_text.h"
#include "module_loader.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tollax {
namespace {

struct signature {
    module_format format;
    std::string_view bytes;
    // Bytes [any_from, any_to) match anything: the size in a RIFF header.
    std::size_t any_from = 0, any_to = 0;
};

using namespace std::string_view_literals;
constexpr signature signatures[] = {
    {module_format::png, "\x89PNG\r\n\x1a\n"sv},
    {module_format::jpeg, "\xff\xd8\xff"sv},
    {module_format::gif, "GIF87a"sv},
    {module_format::gif, "GIF89a"sv},
    {module_format::tiff, "II*\0"sv},
    {module_format::tiff, "MM\0*"sv},
    {module_format::tiff, "II+\0"sv},
    {module_format::tiff, "MM\0+"sv},
    {module_format::webp, "RIFF\0\0\0\0WEBP"sv, 4, 8},
};

// Whether the start of the input agrees with the signature as far as both go.
bool agrees(const signature& s, std::string_view start) {
    const std::size_t n = std::min(start.size(), s.bytes.size());
    for (std::size_t i = 0; i < n; ++i)
        if ((i < s.any_from || i >= s.any_to) && start[i] != s.bytes[i]) return false;
    return true;
}

// The module's failure as the library reports it: printable, with its offset counted from the
// input's start, and named: "<what> at byte offset <offset>".
input_error in_the_input(const input_error& e, std::uint64_t start) {
    if (!e.offset()) return refused(printable(e.what()));
    return malformed(start + *e.offset(), printable(e.what()));
}

// The decoder's progress, committed to the store as it comes: the store's helper then brings
// in the grid's pages just ahead of the decoder (see pixel_store.h).
class store_progress final : public codec::progress {
  public:
    explicit store_progress(pixel_store& store) : store_(store) {}
    void written(std::size_t pixels) override { store_.commit(pixels - store_.size()); }

  private:
    pixel_store& store_;
};

} // namespace

std::optional<module_format> recognise_format(byte_source& in) {
    for (std::size_t have = in.fill(1);;) {
        const std::string_view start(reinterpret_cast<const char*>(in.data()), have);
        bool may_match_more = false;
        for (const signature& s : signatures) {
            if (!agrees(s, start)) continue;
            if (have >= s.bytes.size()) return s.format;
            may_match_more = true;
        }
        if (!may_match_more) return std::nullopt;
        const std::size_t more = in.fill(have + 1);
        if (more == have) return std::nullopt; // the input ends within the signature
        have = more;
    }
}

image read_with_module(byte_source& in, module_format format, const size_limit& limit,
                       background_colour background) {
    const codec::open_decoder_function open = decoder_of(format);
    const std::uint64_t start = in.offset();
    std::vector<unsigned char> stream_bytes;
    const std::span<const unsigned char> bytes = in.take_rest(stream_bytes);
    std::unique_ptr<codec::decoder> decoder;
    codec::image_header header;
    try {
        decoder.reset(open(bytes.data(), bytes.size()));
        header = decoder->header();
    } catch (const input_error& e) {
        throw in_the_input(e, start);
    }
    const std::size_t total = pixels_within_limits(header.width, header.height, limit);
    pixel_store store(total);
    if (total > 0) {
        store.reserve_all();
        store_progress progress(store);
        try {
            decoder->decode(store.reserve(total), background, progress);
        } catch (const input_error& e) {
            throw in_the_input(e, start);
        }
        store.commit(total - store.size());
    }
    return image{store.release(std::size_t(header.width)), header.width, header.height,
                 header.maxval};
}

} // namespace tollax

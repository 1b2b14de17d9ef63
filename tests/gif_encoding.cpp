// SPDX-License-Identifier: MIT
#include "gif_encoding.h"

#include <gif_lib.h>

#include <memory>
#include <stdexcept>

namespace {

// Writes a GIF into a string in memory by driving giflib's encoder. The output callback finds that
// string through the handle's user data, so the string has to outlive the handle. The calls follow
// the order of the file: version, screen descriptor, loop extension for an animation, then for
// each frame its extensions, its descriptor and its rows, and at last the close. A step that
// giflib refuses becomes an exception carrying giflib's words, and the handle's owner closes it on
// the way out.
int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(bytes), std::size_t(count));
    // giflib takes a count other than the one it asked for as a failed write.
    return count;
}

// GifErrorString gives null for a code it does not know, hence the fallback words. As this never
// returns, callers go on using the handle without an else.
[[noreturn]] void refuse(const char* step, int error) {
    const char* words = GifErrorString(error);
    throw std::runtime_error(std::string("giflib refuses ") + step + ": " +
                             (words ? words : "unknown error"));
}

struct map_deleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using colour_map = std::unique_ptr<ColorMapObject, map_deleter>;

colour_map make_map(const std::vector<pixel>& colours) {
    if (colours.empty()) {
        return nullptr;
    }
    // GifMakeMapObject wants a power of two. Five colours go 2, 4, 8 and leave three black
    // entries; a single colour still gets a table of two.
    int size = 2;
    while (size < int(colours.size())) {
        size *= 2;
    }
    std::vector<GifColorType> entries(std::size_t(size), GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < colours.size(); ++i) {
        entries[i] = GifColorType{GifByteType(colours[i].r), GifByteType(colours[i].g),
                                  GifByteType(colours[i].b)};
    }
    // The map holds its own copy of the entries, so the vector may go at the return.
    colour_map map(GifMakeMapObject(size, entries.data()));
    if (!map) {
        throw std::bad_alloc();
    }
    return map;
}

// The frame's rows in the order the file stores them.
std::vector<int> stored_rows(const gif_frame& frame) {
    std::vector<int> rows;
    if (!frame.interlaced) {
        for (int y = 0; y < frame.height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    // A frame of 5 rows gives 0, then 4, then 2, then 1 and 3. A pass whose first row lies past
    // the height adds nothing.
    const int first[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = first[pass]; y < frame.height; y += step[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

struct gif_closer {
    // Runs when an exception leaves encode_gif, so a second error from closing is dropped.
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

} // namespace

std::string encode_gif(const gif_description& description) {
    std::string bytes;
    int error = 0;
    // Declared after the string, so destroyed before it: closing still writes through the
    // callback.
    std::unique_ptr<GifFileType, gif_closer> gif(EGifOpen(&bytes, append_bytes, &error));
    if (!gif) {
        refuse("to open", error);
    }
    // Must precede the screen descriptor, whose call writes the signature with the version.
    EGifSetGifVersion(gif.get(), description.gif89);
    const colour_map global = make_map(description.global_colours);
    const int resolution = global ? global->BitsPerPixel : 8;
    if (EGifPutScreenDesc(gif.get(), description.screen_width, description.screen_height,
                          resolution, 0, global.get()) != GIF_OK) {
        refuse("the screen descriptor", gif->Error);
    }
    if (description.frames.size() > 1) {
        const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loop_forever[] = {1, 0, 0};
        // Two blocks share one leader, so the extension is written piecemeal. The chain stops at
        // the first failure, which leaves its code in the handle.
        if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif.get(), sizeof application, application) != GIF_OK ||
            EGifPutExtensionBlock(gif.get(), sizeof loop_forever, loop_forever) != GIF_OK ||
            EGifPutExtensionTrailer(gif.get()) != GIF_OK) {
            refuse("the application extension", gif->Error);
        }
    }
    for (const gif_frame& frame : description.frames) {
        if (!frame.comment.empty() && EGifPutComment(gif.get(), frame.comment.c_str()) != GIF_OK) {
            refuse("the comment", gif->Error);
        }
        if (frame.transparent_index != -1) {
            // The braces zero the delay and the user input flag, which are not set below.
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = frame.transparent_index;
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(length), extension) !=
                GIF_OK) {
                refuse("the graphic control extension", gif->Error);
            }
        }
        const colour_map local = make_map(frame.local_colours);
        // giflib 5.2 forgets, without freeing it, the table of the frame before when this one
        // has none.
        if (!local && gif->Image.ColorMap != nullptr) {
            GifFreeMapObject(gif->Image.ColorMap);
            // Without this, closing the handle would free the same table again.
            gif->Image.ColorMap = nullptr;
        }
        if (EGifPutImageDesc(gif.get(), frame.left, frame.top, frame.width, frame.height,
                             frame.interlaced, local.get()) != GIF_OK) {
            refuse("the image descriptor", gif->Error);
        }
        std::vector<GifPixelType> line(std::size_t(frame.width));
        // The interlace flag only marks the frame: giflib stores lines as they come, so the
        // reordering is done here.
        for (int y : stored_rows(frame)) {
            for (int x = 0; x < frame.width; ++x) {
                // The indices stay in top-down order: with width 3, row 1 and column 2 read index
                // 5. Too few indices throw std::out_of_range.
                line[std::size_t(x)] = frame.indices.at(std::size_t(y * frame.width + x));
            }
            if (EGifPutLine(gif.get(), line.data(), frame.width) != GIF_OK) {
                refuse("a line", gif->Error);
            }
        }
    }
    // Closing frees the handle even when it fails, so ownership is given up first, and the error
    // comes back through the local variable.
    GifFileType* closing = gif.release();
    if (EGifCloseFile(closing, &error) != GIF_OK) {
        refuse("to close", error);
    }
    return bytes;
}

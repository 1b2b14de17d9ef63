# SPDX-License-Identifier: MIT
"""Interleaf rasters (*.leaf, image/x-interleaf) for Pillow, read and written by tollax.

``import pillow_interleaf`` registers the format "LEAF": Image.open recognises a raster by
its signature, 0x89 "OPS", whatever the file's name, and im.save("x.leaf") writes one, the
bytes that ileafconv writes for the same pixels. A raster opens in mode "1" (1 bit per
pixel), "P" (8, with the raster's palette) or "RGB" (24); only its header is read until the
pixels are loaded. Saving takes the modes 1, L, LA, P, PA, RGB, RGBA and I;16 (alpha laid
over white), and the options colors=N (2 to 256) and dither=False, as ileafconv's
--colors N and --no-dither.
"""
import warnings

from PIL import Image, ImageFile, ImagePalette

from . import _tollax

FORMAT = "LEAF"
SIGNATURE = b"\x89OPS"

# At each depth: the mode of the image, the raw mode of the rows that the reader gives, and
# the bytes a pixel of Pillow's image takes, for the reader's memory limit.
_READ_MODES = {1: ("1", "1;I", 1), 8: ("P", "P", 1), 24: ("RGB", "RGB", 4)}
# The rows that each mode is saved from when Pillow packs them: the raw mode, the encoder's
# layout of its pixels and the bits of a sample.
_SAVED_MODES = {
    "L": ("L", "grey", 8),
    "LA": ("LA", "grey_alpha", 8),
    "RGB": ("RGB", "rgb", 8),
    "RGBA": ("RGBA", "rgba", 8),
    "I;16": ("I;16N", "grey", 16),
}
# The modes whose rows the encoder reads where Pillow keeps them, and their layout there: 8-bit
# samples, four bytes a pixel but for L (LA as L, L, L, A).
_HELD_LAYOUTS = {"L": "grey", "LA": "rgba", "RGB": "rgbx", "RGBA": "rgba"}
# The modes saved as another: 1 as grey, P and PA as the colours of their palette.
_CONVERTED_MODES = {"1": "L", "P": "RGB", "PA": "RGBA"}
# A mode whose image names a transparent colour (info["transparency"]) is saved with alpha.
_TRANSPARENT_MODES = {"L": "LA", "P": "RGBA", "RGB": "RGBA"}
# The rows decoded at a time.
_CHUNK_BYTES = 1 << 20
# The rows packed at a time for the encoder.
_BAND_BYTES = 1 << 20


def _accept(prefix):
    return prefix[:4] == SIGNATURE


def _set_mode(image, mode):
    # Image.mode is a property over _mode in newer Pillow, a plain attribute in older.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class LeafImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Interleaf raster"

    def _open(self):
        reader = _tollax.RasterReader(self.fp.read, 0)
        if reader.width == 0 or reader.height == 0:
            msg = f"the raster has no pixels ({reader.width} x {reader.height}): Pillow opens none"
            raise OSError(msg)
        bits_per_pixel = reader.bits_per_pixel
        _set_mode(self, _READ_MODES[bits_per_pixel][0])
        self._size = (reader.width, reader.height)
        if bits_per_pixel == 8:
            self.palette = ImagePalette.raw("RGB", reader.palette)
        self.tile = [(FORMAT, (0, 0) + self.size, 0, (bits_per_pixel,))]


class _LeafDecoder(ImageFile.PyDecoder):
    """Decodes the raster from its first byte, in pieces of rows of about a mebibyte."""

    _pulls_fd = True

    def decode(self, buffer):
        (bits_per_pixel,) = self.args
        _, raw_mode, pixel_bytes = _READ_MODES[bits_per_pixel]
        reader = _tollax.RasterReader(self.fd.read, pixel_bytes)
        width, height = self.state.xsize, self.state.ysize
        rows_at_once = max(1, _CHUNK_BYTES // (width * 3))
        while reader.rows_read < height:
            top = reader.rows_read
            rows = reader.read_rows(rows_at_once)
            self.state.yoff, self.state.ysize = top, reader.rows_read - top
            self.set_as_raw(rows, raw_mode)
        self.state.yoff, self.state.ysize = 0, height
        return -1, 0


def _save(im, fp, filename):
    colors = im.encoderinfo.get("colors")
    dither = bool(im.encoderinfo.get("dither", True))
    if colors is not None and (type(colors) is not int or not 2 <= colors <= 256):
        msg = f"colors takes a number of colours from 2 to 256, not {colors!r}"
        raise ValueError(msg)
    if im.mode not in _SAVED_MODES and im.mode not in _CONVERTED_MODES:
        msg = f"cannot write mode {im.mode} as {FORMAT}"
        raise OSError(msg)
    if "transparency" in im.info and im.mode in _TRANSPARENT_MODES:
        im = im.convert(_TRANSPARENT_MODES[im.mode])
    elif im.mode in _CONVERTED_MODES:
        im = im.convert(_CONVERTED_MODES[im.mode])
    im.load()
    table = _row_table(im) if im.mode in _HELD_LAYOUTS else None
    if table is not None:
        _tollax.encode(fp.write, table, im.width, im.height, _HELD_LAYOUTS[im.mode], 8, colors,
                       dither)
        return
    raw_mode, layout, bits = _SAVED_MODES[im.mode]
    pixel_bytes = {"grey": 1, "grey_alpha": 2, "rgb": 3, "rgba": 4}[layout] * bits // 8
    band = _packed_bands(im, raw_mode, im.width * pixel_bytes)
    _tollax.encode(fp.write, band, im.width, im.height, layout, bits, colors, dither)


def _row_table(im):
    """The address of the table of the image's row pointers, where Pillow keeps its rows (the
    "image" of ImagingCore's unsafe_ptrs); None when this Pillow does not tell it."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        pointers = dict(getattr(im.im, "unsafe_ptrs", ()))
    return pointers.get("image") or None


def _packed_bands(im, raw_mode, row_bytes):
    """band(first): the rows from row first on, about _BAND_BYTES of them, in the raw mode
    without padding, packed by Pillow's raw encoder from the image's own rows, for a mode whose
    rows the encoder does not read where they are (the encoder asks for each band twice, and
    holds one at a time: no copy of the whole image)."""
    rows_at_once = max(1, _BAND_BYTES // max(row_bytes, 1))

    def band(first):
        count = min(rows_at_once, im.height - first)
        encoder = Image._getencoder(im.mode, "raw", (raw_mode,))
        encoder.setimage(im.im, (0, first, im.width, first + count))
        _, status, data = encoder.encode(row_bytes * count)
        if status != 1 or len(data) != row_bytes * count:
            msg = (f"Pillow's raw encoder packed {len(data)} of the {row_bytes * count} bytes"
                   f" of rows {first} to {first + count - 1}")
            raise OSError(msg)
        return data

    return band


Image.register_open(FORMAT, LeafImageFile, _accept)
Image.register_decoder(FORMAT, _LeafDecoder)
Image.register_save(FORMAT, _save)
Image.register_extension(FORMAT, ".leaf")
Image.register_mime(FORMAT, "image/x-interleaf")

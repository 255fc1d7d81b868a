"""The WSQ plugin for Pillow, registered when whorlkit is imported:

    Image.open("print.wsq")                   # mode "L", info["dpi"], info["comment"]
    image.save("print.wsq", bitrate=0.75, ppi=500, comment="...")
    image.draft("L", (w, h))                  # decodes only a reduced resolution

draft() (and so Image.thumbnail) picks the smallest reduced resolution of
the wavelet tree still at least (w, h), decoding only what it is built from.
"""

from PIL import Image, ImageFile

from . import _whorlkit
from .errors import WhorlkitError

FORMAT = "WSQ"
MIME = "image/x-wsq"


def _accept(prefix):
    # The start-of-image marker.
    return prefix[:2] == b"\xff\xa0"


class WsqImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Wavelet Scalar Quantization"

    def _open(self):
        data = self.fp.read()
        width, height, ppi, _, _ = _whorlkit.read_header(data)
        self._full_size = (width, height)
        self._reduction = 0
        self.mode = "L"
        self._size = (width, height)
        if ppi > 0:
            self.info["dpi"] = (ppi, ppi)
        try:
            texts = _whorlkit.comments(data)
        except WhorlkitError:
            # Damage after the header is reported by load(), as for pixels.
            texts = []
        if texts:
            # The last, as the library's readers report it.
            self.info["comment"] = texts[-1]
        self.tile = [(FORMAT, (0, 0) + self._size, 0, (0,))]

    def draft(self, mode, size):
        if mode not in (None, "L") or size is None or self._reduction or self.im is not None:
            return None
        width, height = self._full_size
        level = 0
        while level < _whorlkit.MAX_REDUCTION:
            smaller = _whorlkit.reduced_size(width, height, level + 1)
            if smaller[0] < size[0] or smaller[1] < size[1]:
                break
            level += 1
        if level == 0:
            return None
        self._reduction = level
        self._size = _whorlkit.reduced_size(width, height, level)
        self.tile = [(FORMAT, (0, 0) + self._size, 0, (level,))]
        scale = 2 ** level
        return self.mode, (0, 0, width / scale, height / scale)


class WsqDecoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        level = self.args[0]
        # Image.open has already refused pictures over Pillow's own limit.
        pixels = _whorlkit.decode(self.fd.read(), 0, 1, level, False)
        self.set_as_raw(pixels)
        return -1, 0


def _save(image, fp, filename):
    if image.mode not in ("L", "1"):
        raise OSError(f"cannot write mode {image.mode} as WSQ")
    from . import encode  # the package imports this module while it is being made

    info = image.encoderinfo
    dpi = info.get("dpi") or image.info.get("dpi")
    ppi = info.get("ppi", round(dpi[0]) if dpi else 500)
    comment = info.get("comment")
    fp.write(encode(image.convert("L"), bitrate=info.get("bitrate", 0.75), ppi=ppi, comment=comment))


def register():
    Image.register_open(FORMAT, WsqImageFile, _accept)
    Image.register_decoder(FORMAT, WsqDecoder)
    Image.register_save(FORMAT, _save)
    Image.register_extension(FORMAT, ".wsq")
    Image.register_mime(FORMAT, MIME)

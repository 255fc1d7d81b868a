"""The exceptions of whorlkit: one class for each status of the library."""

__all__ = [
    "WhorlkitError", "ArgumentError", "OutOfMemoryError", "LimitError", "TruncatedError", "CorruptError",
    "UnsupportedError", "FileError", "BufferTooSmallError", "UnknownFormatError", "EncoderError",
    "BudgetError", "SidecarMissingError", "SidecarError", "error_from_status",
]


class WhorlkitError(Exception):
    """A call of the library failed: ``status`` is its wk_status value and the
    message the library's text for it; ``filename`` names the file concerned,
    when there is one."""

    status = None

    def __init__(self, message, status=None, filename=None):
        if status is None:
            status = type(self).status
        super().__init__(message, status)
        self.message = message
        self.status = status
        self.filename = filename

    def __reduce__(self):
        return (type(self), (self.message, self.status, self.filename))

    def __str__(self):
        if self.filename is None:
            return self.message
        return f"{self.filename}: {self.message}"


class ArgumentError(WhorlkitError):
    """A size or option out of range."""
    status = -1


class OutOfMemoryError(WhorlkitError):
    """An allocation failed."""
    status = -2


class LimitError(WhorlkitError):
    """The picture exceeds the pixel limit (``max_pixels``) or a file the size limit."""
    status = -3


class TruncatedError(WhorlkitError):
    """The data end before the picture is complete."""
    status = -4


class CorruptError(WhorlkitError):
    """The data break the format's rules."""
    status = -5


class UnsupportedError(WhorlkitError):
    """Valid data of a kind the library does not handle."""
    status = -6


class FileError(WhorlkitError):
    """A file cannot be opened, read, written or renamed."""
    status = -7


class BufferTooSmallError(WhorlkitError):
    """A buffer or stride is too small."""
    status = -8


class UnknownFormatError(WhorlkitError):
    """No format of the library takes this name or content."""
    status = -9


class EncoderError(WhorlkitError):
    """An encoder failed for a reason of its own."""
    status = -10


class BudgetError(WhorlkitError):
    """Even the lowest bitrate gives a stream over the size asked for."""
    status = -11


class SidecarMissingError(WhorlkitError):
    """Type-8 data without the ".txt" sidecar that gives their size."""
    status = -12


class SidecarError(WhorlkitError):
    """The sidecar does not hold a compression of 0 or 1, a width and a height."""
    status = -13


_BY_STATUS = {cls.status: cls for cls in WhorlkitError.__subclasses__()}


def error_from_status(status, message, filename=None):
    """The exception for a status (WhorlkitError itself for one this module
    does not know, as a newer library may have)."""
    return _BY_STATUS.get(status, WhorlkitError)(message, status, filename)

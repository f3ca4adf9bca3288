"""The version of this package: that of the vorbask module it is made for."""

__version__ = "1.0.0"
MAJOR_VERSION = int(__version__.split(".")[0])

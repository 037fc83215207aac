# Sources of this area: append to the MS_*_SOURCES lists.

# Sources of this area: append to the MS_*_SOURCES lists.
list(APPEND MS_PLATFORM_SOURCES src/platform/nrbf.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/nrbf_test.cpp)

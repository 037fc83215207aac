# Sources of this area: append to the MS_*_SOURCES lists.
list(APPEND MS_PLATFORM_SOURCES
  src/platform/files.cpp
  src/platform/random.cpp
  src/platform/store.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/platform/files_test.cpp
  tests/platform/random_test.cpp
  tests/platform/store_test.cpp
)

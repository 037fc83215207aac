# Sources of this area: append to the MS_*_SOURCES lists.
# BEFORE writing code read /work/rules-for-helpers.md (the project rules from the lead; they bind you).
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

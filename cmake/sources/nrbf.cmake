# Sources of this area: append to the MS_*_SOURCES lists.
# BEFORE writing code read /work/rules-for-helpers.md (the project rules from the lead; they bind you).
list(APPEND MS_PLATFORM_SOURCES src/platform/nrbf.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/nrbf_test.cpp)

# Sources of this area: append to the MS_*_SOURCES lists.
# BEFORE writing code read /work/rules-for-helpers.md (the project rules from the lead; they bind you).

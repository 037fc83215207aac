# Sources of this area: append to the MS_*_SOURCES lists.
# BEFORE writing code read /work/rules-for-helpers.md (the project rules from the lead; they bind you).
# The shell: command line, input scripts, state dump, headless runner and the Sandbox components (the
# core, linked by the tests), and the window, renderer, UI drawing and audio output (the executable).
list(APPEND MS_SHELL_CORE_SOURCES
  src/shell/cli.cpp
  src/shell/key_axes.cpp
  src/shell/input_script.cpp
  src/shell/dump.cpp
  src/shell/session.cpp
  src/shell/sandbox.cpp
)
list(APPEND MS_SHELL_SOURCES
  src/shell/gl.cpp
  src/shell/renderer.cpp
  src/shell/ui_draw.cpp
  src/shell/audio_out.cpp
  src/shell/window.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/shell/input_script_test.cpp
  tests/shell/cli_test.cpp
  tests/shell/session_test.cpp
)

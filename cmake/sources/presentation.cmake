# Sources of this area: append to the MS_*_SOURCES lists.
# Presentation services: rendering data, cameras, UI, audio, animation, timeline, localization.
list(APPEND MS_PLATFORM_SOURCES
  src/platform/render.cpp
  src/platform/camera.cpp
  src/platform/ui.cpp
  src/platform/audio.cpp
  src/platform/animation.cpp
  src/platform/timeline.cpp
  src/platform/localization.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/platform/presentation_test.cpp
)

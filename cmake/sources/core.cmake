# Engine core: objects, frame loop, routines, registry, scenes, input, log.
list(APPEND MS_PLATFORM_SOURCES
  src/platform/math.cpp
  src/platform/object.cpp
  src/platform/engine.cpp
  src/platform/registry.cpp
  src/platform/events.cpp
  src/platform/scenes.cpp
  src/platform/input.cpp
  src/platform/builtin.cpp
  src/platform/physics_register.cpp
  src/platform/presentation_register.cpp
  src/platform/log.cpp
)
list(APPEND MS_GAME_SOURCES src/game/register.cpp)
# Module registration stubs; each module owner fills its own.
list(APPEND MS_GAME_SOURCES src/level/register.cpp src/frontend/register.cpp src/ads/register.cpp
  src/promo/register.cpp src/analytics/register.cpp)
list(APPEND MS_SHELL_SOURCES src/shell/main.cpp)
list(APPEND MS_TEST_SOURCES
  tests/main.cpp
  tests/support/engine_fixture.cpp
  tests/platform/engine_test.cpp
)
list(APPEND MS_BENCH_SOURCES bench/frame_loop_bench.cpp)

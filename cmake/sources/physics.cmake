# Physics, navigation and the gameplay packages built on them.
list(APPEND MS_PLATFORM_SOURCES
  src/platform/physics.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/platform/physics_test.cpp
)
list(APPEND MS_PLATFORM_SOURCES src/platform/navigation.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/navigation_test.cpp)
list(APPEND MS_PLATFORM_SOURCES src/platform/character.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/character_test.cpp)
list(APPEND MS_PLATFORM_SOURCES src/platform/vehicle.cpp src/platform/patrol.cpp src/platform/minimap.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/vehicle_test.cpp tests/platform/patrol_test.cpp)
list(APPEND MS_PLATFORM_SOURCES src/platform/drive_switch.cpp)
list(APPEND MS_TEST_SOURCES tests/platform/drive_switch_test.cpp tests/platform/playground_test.cpp)
list(APPEND MS_BENCH_SOURCES bench/physics_bench.cpp)

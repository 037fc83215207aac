# Front end: UI manager, level selection and progress file, loading screen.
list(APPEND MS_GAME_SOURCES
  src/frontend/ui_manager.cpp
  src/frontend/level_manager.cpp
  src/frontend/loading.cpp
  src/frontend/grid_layout.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/frontend/frontend_test_support.cpp
  tests/frontend/ui_manager_test.cpp
  tests/frontend/level_manager_test.cpp
  tests/frontend/loading_test.cpp
  tests/frontend/scene_flow_test.cpp
)

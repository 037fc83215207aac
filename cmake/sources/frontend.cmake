# Front end: UI manager, level selection and progress file, loading screen.
list(APPEND MS_GAME_SOURCES
  src/frontend/ui_manager.cpp
  src/frontend/level_manager.cpp
  src/frontend/loading.cpp
  src/frontend/grid_layout.cpp
)

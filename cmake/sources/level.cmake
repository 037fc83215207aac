# Level flow: lasting values and settings, the level controller, cutscenes, the profile save record.
list(APPEND MS_GAME_SOURCES
  src/level/global_value.cpp
  src/level/game_manager.cpp
  src/level/cut_scene_manager.cpp
  src/level/player_save.cpp
  src/level/character_link.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/level/level_test_support.cpp
  tests/level/global_value_test.cpp
  tests/level/game_manager_test.cpp
  tests/level/cut_scene_manager_test.cpp
  tests/level/player_save_test.cpp
  tests/level/main_scene_test.cpp
  tests/level/forms_test.cpp
  tests/level/character_link_test.cpp
)

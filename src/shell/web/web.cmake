# The page: mechshift.js + mechshift.wasm + mechshift.data (the assets and the UI font) beside index.html,
# all in MS_WEB_OUT (build/web).
set(MS_WEB_OUT ${PROJECT_BINARY_DIR}/web CACHE PATH "Where the web build's page goes")
set(MS_WEB_FONT_DIR /usr/share/fonts/truetype/dejavu)  # the UI's font, where the game looks for it
add_executable(mechshift
  web/main.cpp
  web/url_options.cpp
)
target_link_libraries(mechshift PRIVATE mechshift_media)
set_target_properties(mechshift PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MS_WEB_OUT} SUFFIX .js)
set(page_js ${CMAKE_CURRENT_SOURCE_DIR}/web/page.js)
target_link_options(mechshift PRIVATE
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=5242880
  -sFETCH=1 -lidbfs.js -sFORCE_FILESYSTEM=1
  -sDISABLE_EXCEPTION_CATCHING=0
  -sENVIRONMENT=web
  # SDL's Web Audio code calls these from its inline JavaScript.
  -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_CURRENT_SOURCE_DIR}/web/library_funcs.json
  "SHELL:--pre-js ${page_js}"
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets@/assets"
  "SHELL:--exclude-file ${PROJECT_SOURCE_DIR}/assets/dev-server"
  "SHELL:--preload-file ${MS_WEB_FONT_DIR}/DejaVuSans-Bold.ttf@${MS_WEB_FONT_DIR}/DejaVuSans-Bold.ttf"
)
set_property(TARGET mechshift APPEND PROPERTY LINK_DEPENDS ${page_js})
# The assets go into mechshift.data at link time: relink when one changes.
file(GLOB_RECURSE ms_web_assets CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
set_property(TARGET mechshift APPEND PROPERTY LINK_DEPENDS ${ms_web_assets})
add_custom_command(TARGET mechshift POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/web/index.html ${MS_WEB_OUT}/index.html)

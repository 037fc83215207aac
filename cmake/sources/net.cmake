# Platform services: web, xml, image, links, platform settings, SDK simulations (ads, analytics).
list(APPEND MS_PLATFORM_SOURCES
  src/platform/settings.cpp
  src/platform/web.cpp
  src/platform/xml.cpp
  src/platform/image.cpp
  src/platform/links.cpp
  src/platform/sdk_worker.cpp
  src/platform/ads_sdk.cpp
  src/platform/analytics_sdk.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/platform/settings_test.cpp
  tests/platform/web_test.cpp
  tests/platform/xml_test.cpp
  tests/platform/image_test.cpp
  tests/platform/links_test.cpp
  tests/platform/ads_sdk_test.cpp
  tests/platform/analytics_sdk_test.cpp
)

# Libraries of this area. The targets are created after the source lists are read, so the links are
# added once this directory has been processed:
# - image.cpp uses the stb implementations compiled into the system's libstb;
# - the web tests serve on loopback with cpp-httplib (Debian ships it as a library).
find_library(MS_STB_LIB stb REQUIRED)
if(MS_BUILD_TESTS)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
function(ms_net_link_libraries)
  target_link_libraries(mechshift_platform PRIVATE ${MS_STB_LIB})
  if(TARGET mechshift_tests)
    target_link_libraries(mechshift_tests PRIVATE PkgConfig::HTTPLIB)
  endif()
endfunction()
cmake_language(DEFER CALL ms_net_link_libraries)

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

# Ads and remote configuration, promo images, analytics events.
list(APPEND MS_GAME_SOURCES
  src/ads/ads_sequence.cpp
  src/ads/ad_adapters.cpp
  src/ads/ad_triggers.cpp
  src/ads/reader.cpp
  src/promo/promo_image.cpp
  src/analytics/fb_analytics.cpp
)
list(APPEND MS_TEST_SOURCES
  tests/ads/sequencer_test.cpp
  tests/ads/adapters_test.cpp
  tests/ads/reader_test.cpp
  tests/ads/triggers_test.cpp
  tests/ads/scenes_test.cpp
  tests/ads/reward_flow_test.cpp
  tests/promo/promo_image_test.cpp
  tests/analytics/fb_analytics_test.cpp
)

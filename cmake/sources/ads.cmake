# Ads and remote configuration, promo images, analytics events.
list(APPEND MS_GAME_SOURCES
  src/ads/ads_sequence.cpp
  src/ads/ad_adapters.cpp
  src/ads/ad_triggers.cpp
  src/ads/reader.cpp
  src/promo/promo_image.cpp
  src/analytics/fb_analytics.cpp
)

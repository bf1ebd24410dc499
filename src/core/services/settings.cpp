/*
 * Turns stored app_state values into the settings they stand for: a source's key and switch, the
 * fetch limit mode and the proxy. Each reader falls back to a default when the stored text is not
 * one it knows.
 */
#include "services/settings.h"

#include "services/catalogue.h"

namespace norta::services {

const std::map<std::string, int> FETCH_LIMIT_MAP = {{"small", 10}, {"standard", 30}, {"large", 50}};

std::string source_enabled_key(std::string_view id) {
  return SOURCE_ENABLED_PREFIX + std::string(id);
}

bool source_on_by_default(std::string_view id) {
  return DEFAULT_OFF_SOURCES.count(std::string(id)) == 0;
}

bool source_switched_on(std::string_view id, std::string_view stored) {
  if (stored == "false") return false;
  if (stored == "true") return true;
  return source_on_by_default(id);
}

std::string effective_limit_mode(std::string_view stored) {
  const std::string mode(stored);
  return FETCH_LIMIT_MAP.count(mode) != 0 ? mode : std::string(DEFAULT_FETCH_LIMIT_MODE);
}

net::ProxySetting proxy_setting(std::string_view stored_mode, std::string_view stored_url) {
  net::ProxySetting setting;
  setting.mode = net::proxy_mode_from_name(stored_mode);
  if (setting.mode == net::ProxyMode::manual) {
    // A manual mode whose address does not normalize falls back to system, so this function never
    // returns a manual setting without a url.
    if (const auto url = net::normalized_proxy_url(stored_url)) {
      setting.url = *url;
    } else {
      setting.mode = net::ProxyMode::system;
    }
  }
  return setting;
}

}  // namespace norta::services

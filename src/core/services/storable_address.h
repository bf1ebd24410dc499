#pragma once
#include <string_view>

// Which item addresses the store keeps: absolute http(s) addresses with a host, without blanks
// or control characters, of at most MAX_STORED_URL_BYTES.
namespace norta::services::detail {

// Why an item's address cannot be stored (the log's words), or null when it can.
const char* unstorable_url(std::string_view url);

bool storable_address(std::string_view url);

}  // namespace norta::services::detail

#pragma once
// Texts for the log: URLs without secret query values, header values without credentials.
#include <string>
#include <string_view>

namespace net::internal {

// "https://h/p?apikey=abcd...&q=x" -> "https://h/p?apikey=***&q=x" (apikey, key, token,
// access_token, secret, password, signature, auth...).
std::string maskedURL(std::string_view url);
// Authorization, Proxy-Authorization, Cookie and Set-Cookie values become "***" (the scheme
// word of Authorization stays).
std::string maskedHeaderValue(std::string_view field, std::string_view value);

}  // namespace net::internal

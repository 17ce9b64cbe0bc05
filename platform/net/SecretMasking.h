#pragma once
// Texts for logs and settings: URLs without their secrets, header values without credentials.
// Every URL that leaves the network layer for a log goes through maskedURL().
#include <string>
#include <string_view>

namespace net {

// "https://u:pw@h/p?apikey=abcd...&q=x" -> "https://***@h/p?apikey=***&q=x": values of
// secret query items (apikey, key, token, access_token, secret, password, signature,
// auth...) and of identifier items (ppid, channel, adid, device...) and the whole user
// information are masked; a fragment becomes "#...".
std::string maskedURL(std::string_view url);
// Every URL inside a text (a log line) masked as maskedURL does.
std::string maskedURLsInText(std::string_view text);
// The URL with its secret query items left out and no user information: the form to keep
// (as a setting or a key in one); the secret is added again when a request is made.
std::string urlWithoutSecrets(std::string_view url);
// Authorization, Proxy-Authorization, Cookie and Set-Cookie values become "***" (the scheme
// word of Authorization stays).
std::string maskedHeaderValue(std::string_view field, std::string_view value);

}  // namespace net

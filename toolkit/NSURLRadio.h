#pragma once
// Helpers on URLs (the URL category "Radio"): the short form of the brand's long podcast
// links, and query items by name.
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/URL.h"
#include "foundation/URLQueryItem.h"

namespace tunora::NSURLRadio {

// Long podcast links in the short form the deep-link parser reads: the path
// "[/<segment>][/share]/podcast/<podcast>[/…/<episode>]" becomes "/p/<podcast>" or
// "/p/<podcast>[/…]/<podcast>_<episode>"; the query goes, scheme, host, port and fragment
// stay. Any other link comes back unchanged.
foundation::URL normalURLwithoutSEO(const foundation::URL& url);
// The first query item named `key`; nothing when there is none.
std::optional<foundation::URLQueryItem> queryItemForKeyWithKey(const foundation::URL& url,
                                                               std::string_view key);
// The query items in order; empty without a query.
std::vector<foundation::URLQueryItem> allQueryItems(const foundation::URL& url);

}  // namespace tunora::NSURLRadio

// Every accepted link form of the schemes and the brand's web links, and the forms that must
// be refused: ids that hold "/", "?", "#" or ".." once decoded, foreign hosts and hosts that
// only begin with the brand's label.
#include <optional>
#include <string>

#include "ShellTestSupport.h"
#include "foundation/Log.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "shell/TNRLinkRules.h"
#include "ui/UserActivity.h"

namespace tunora::shelltest {
namespace {

// One link given to openURL on a fresh delegate. For both optionals an empty value means that the
// delegate's field must be unset, which is different from holding an empty text.
struct DeepLinksCase {
    std::string url;
    bool accepted;
    std::optional<std::string> playableId;  // expected deepLinkPlayableId (none: unset)
    // Set only by widget links. A widget link with a bad id, such as one ending in "..", is still
    // accepted, so the refusal of its id shows only in this field staying unset.
    std::optional<std::string> today;       // expected todayStation
};

// Makes a failing row print its link instead of the raw bytes of the struct.
void PrintTo(const DeepLinksCase& c, std::ostream* os) { *os << c.url; }

class DeepLinks : public ShellTest, public ::testing::WithParamInterface<DeepLinksCase> {};

// Checks the return value together with the state left behind, so a link that is refused but
// leaves an id in the delegate fails too.
TEST_P(DeepLinks, OpenURLAcceptsOnlyWellFormedLinksOfOurOwn) {
    const auto& c = GetParam();
    // Each row gets its own delegate, so no id or link from an earlier row can satisfy the
    // expectations.
    auto delegate = std::make_shared<RoutingDelegate>();
    // Installed before the link is opened, so code that asks for the shared delegate meets the
    // same object that is checked below.
    TNRAppDelegate::setSharedInstanceForTesting(delegate);
    auto url = foundation::URL::fromString(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(delegate->openURL(nullptr, *url, {}), c.accepted) << c.url;
    EXPECT_EQ(delegate->deepLinkPlayableId(), c.playableId) << c.url;
    EXPECT_EQ(delegate->todayStation(), c.today) << c.url;
    // deepLink is set only for a link that was handled.
    if (!c.accepted) EXPECT_FALSE(delegate->deepLink()) << c.url;
    // Holds for refused links too: openURL does not pass a foreign link on to the desktop, whereas
    // handleIncomingURL does so for some links, as the incoming table below shows.
    EXPECT_TRUE(launcher->calls.empty()) << c.url;
}

// One character over the limit. The letter "a" is acceptable in an id, so length is the only
// ground for refusing it, and building it from the constant keeps the test right if the limit
// changes.
const std::string kLong(TNRLinkRules::kMaxIdLength + 1, 'a');
// Exactly at the limit, which is inclusive.
const std::string kLongest(TNRLinkRules::kMaxIdLength, 'a');

// The refused rows are grouped by cause: the decoded id, the path's grammar, the host, the scheme.
// Encoded and plain spellings stand side by side, "%2E%2E" next to "..", because the id is judged
// after decoding. The upper-case scheme and host rows are accepted, since both parts of a URL
// ignore case.
INSTANTIATE_TEST_SUITE_P(
    Forms, DeepLinks,
    ::testing::Values(
        // web links of the brand's domains and their subdomains
        DeepLinksCase{"https://www.tunora.de/s/abc", true, "abc", {}},
        DeepLinksCase{"https://www.tunora.de/s/abc?autoplay", true, "abc", {}},
        DeepLinksCase{"https://www.tunora.de/s/abc?autoplay=true", true, "abc", {}},
        DeepLinksCase{"https://tunora.de/s/abc", true, "abc", {}},
        DeepLinksCase{"https://WWW.Tunora.AT/s/abc", true, "abc", {}},
        DeepLinksCase{"https://www.tunora.de/p/the-pod", true, "the-pod", {}},
        DeepLinksCase{"https://www.tunora.de/p/the-pod/the-pod_ep.1", true, "the-pod_ep.1", {}},
        DeepLinksCase{"https://www.tunora.de/podcast/the-pod", true, "the-pod", {}},
        DeepLinksCase{"https://www.tunora.de/s/abc/", true, "abc", {}},
        DeepLinksCase{"https://www.tunora.de/s/Abc%2D1", true, "Abc-1", {}},
        DeepLinksCase{"https://www.tunora.de/action/show_sleeptimer", true, {}, {}},
        DeepLinksCase{"https://www.tunora.de/action/delete_ppid", true, {}, {}},
        // the app's schemes
        DeepLinksCase{"tnrfreeapp://s/abc", true, "abc", {}},
        DeepLinksCase{"tnrfreeapp://p/pod/pod_1", true, "pod_1", {}},
        DeepLinksCase{"tunora://widget.tunora.de/abc", true, {}, "abc"},
        DeepLinksCase{"tunora://WIDGET.tunora.de/station/abc", true, {}, "abc"},
        DeepLinksCase{"castivo://widget.tunora.de/abc", true, {}, "abc"},
        DeepLinksCase{"tunora://station/abc", true, {}, {}},
        DeepLinksCase{"tunora://list.stations.top", true, {}, {}},
        DeepLinksCase{"tunora://anything/else", true, {}, {}},
        // refused: ids that decode to "/", "?", "#", "..", ".", or are too long
        DeepLinksCase{"https://www.tunora.de/s/a%2Fb", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/a%3Fb", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/a%23b", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/%2E%2E", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/..", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/.", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/a%20b", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/p/pod/%2E%2E%2Fx", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/" + kLong, false, {}, {}},
        DeepLinksCase{"tnrfreeapp://s/a%2Fb", false, {}, {}},
        DeepLinksCase{"tunora://widget.tunora.de/a%2F..", true, {}, {}},
        DeepLinksCase{"tunora://widget.tunora.de/..", true, {}, {}},
        // refused: the grammar
        DeepLinksCase{"https://www.tunora.de/s/", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/s/abc/def", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/x/abc", false, {}, {}},
        DeepLinksCase{"https://www.tunora.de/action/unknown", false, {}, {}},
        // refused: foreign hosts and hosts that only begin with the brand's label
        DeepLinksCase{"https://www.example.com/s/abc", false, {}, {}},
        DeepLinksCase{"https://tunora.de.example.com/s/abc", false, {}, {}},
        DeepLinksCase{"https://tunoraevil.de/s/abc", false, {}, {}},
        DeepLinksCase{"https://www.tunora.example/s/abc", false, {}, {}},
        DeepLinksCase{"https://nottunora.de/s/abc", false, {}, {}},
        // refused: schemes other than the app's own and the web's, whatever the host
        DeepLinksCase{"ftp://evil.example/s/abc?autoplay", false, {}, {}},
        DeepLinksCase{"ftp://www.tunora.de/s/abc?autoplay", false, {}, {}},
        DeepLinksCase{"file:///s/abc", false, {}, {}},
        DeepLinksCase{"file://www.tunora.de/s/abc", false, {}, {}},
        DeepLinksCase{"javascript://www.tunora.de/s/abc", false, {}, {}},
        DeepLinksCase{"tunoraevil://www.tunora.de/s/abc", false, {}, {}},
        DeepLinksCase{"x-tunora://www.tunora.de/p/pod/pod_1", false, {}, {}},
        DeepLinksCase{"wss://www.tunora.de/action/show_sleeptimer", false, {}, {}},
        DeepLinksCase{"HTTPS://www.tunora.de/s/abc", true, "abc", {}},
        DeepLinksCase{"http://www.tunora.de/s/abc", true, "abc", {}}));

// A link refused for its scheme or host says so in the log, with its scheme and host.
TEST_F(ShellTest, ALinkOfAForeignSchemeIsRefusedWithALogLine) {
    // Captures the log while one foreign link is opened and then looks for the exact line among
    // whatever else was logged.
    auto delegate = std::make_shared<RoutingDelegate>();
    std::vector<std::string> lines;
    // The sink gets the message as a view, so it is stored as a string of its own that can be read
    // after the call.
    foundation::log::setSink([&](foundation::LogLevel, std::string_view, std::string_view,
                                 std::string_view message) { lines.emplace_back(message); });
    EXPECT_FALSE(delegate->openURL(
        nullptr, *foundation::URL::fromString("ftp://evil.example/s/abc?autoplay"), {}));
    // Removed before the checks and before the test returns: the sink refers to the local list,
    // and a later log line would otherwise write to a list that no longer exists.
    foundation::log::setSink({});
    EXPECT_FALSE(delegate->deepLink());
    EXPECT_FALSE(delegate->deepLinkPlayableId());
    // Other lines may be logged as well and their order does not matter; one exact match is
    // enough.
    bool said = false;
    for (const auto& line : lines)
        said = said || line == "Link refused: a ftp link to \"evil.example\" is not a web link "
                               "of the brand's site";
    EXPECT_TRUE(said);
}

// Tests both sides of the length limit directly on the rules. validId gives back the id itself
// when it passes and no value when it does not, hence the two kinds of check.
TEST_F(ShellTest, TheLongestIdIsAcceptedAndOneMoreIsNot) {
    EXPECT_EQ(TNRLinkRules::validId(kLongest), kLongest);
    EXPECT_FALSE(TNRLinkRules::validId(kLong));
    // The opposite direction, from raw text to a link: the space becomes "%20" and the slash
    // "%2F", so "a b/c" stays a single path segment.
    EXPECT_EQ(TNRLinkRules::pathSegment("a b/c"), "a%20b%2Fc");
}

// Through openURL an action is carried out during the call. It shows up in the recorded routes as
// "sleeptimer", which is the route's name and not the "show_sleeptimer" of the link.
TEST_F(ShellTest, AnActionLinkRunsAtOnceAndLeavesNoDeepLink) {
    auto delegate = std::make_shared<RoutingDelegate>();
    EXPECT_TRUE(delegate->openURL(
        nullptr, *foundation::URL::fromString("https://www.tunora.de/action/show_sleeptimer"), {}));
    EXPECT_EQ(delegate->routes, std::vector<std::string>{"sleeptimer"});
    EXPECT_FALSE(delegate->deepLink());
}

// Opens a link of the free app's scheme with the first-start flag set and checks the two defaults
// written as a result, then the form in which the link is stored.
TEST_F(ShellTest, AFreeAppLinkOnAFirstStartIsMarkedAsComingFromALink) {
    auto delegate = std::make_shared<RoutingDelegate>();
    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Has to be set before the link is opened, because it is the condition under which the start
    // counts as coming from a link.
    d.setBool(true, "TNRFirstTimeUser");
    ASSERT_TRUE(delegate->openURL(nullptr, *foundation::URL::fromString("tnrfreeapp://s/abc"), {}));
    EXPECT_TRUE(d.boolForKey("TNRFirstTimeUserViaDeepLink"));
    EXPECT_TRUE(d.boolForKey("TNRCheckedForFirebaseDeferredLink"));
    ASSERT_TRUE(delegate->deepLink());
    // The link is not kept as it came in: the scheme form is rewritten to the equivalent web link,
    // so later steps deal with one form only.
    EXPECT_EQ(delegate->deepLink()->absoluteString(), "https://www.tunora.de/s/abc");
}

// One link given to handleIncomingURL. The two flags give three outcomes in the table: handled
// here, not handled but passed to the desktop, and not handled and dropped.
struct IncomingCase {
    const char* url;
    bool handled;
    std::optional<std::string> playableId;
    std::optional<std::string> action;
    bool leftToDesktop;
};

void PrintTo(const IncomingCase& c, std::ostream* os) { *os << c.url; }

class IncomingLinks : public ShellTest, public ::testing::WithParamInterface<IncomingCase> {};

// Unlike the openURL test, this one checks the parsed action as well; in the action row it is
// still stored after the call.
TEST_P(IncomingLinks, ResolvedWebLinksOpenOnlyForTheBrandsDomains) {
    const auto& c = GetParam();
    auto delegate = std::make_shared<RoutingDelegate>();
    EXPECT_EQ(delegate->handleIncomingURL(*foundation::URL::fromString(c.url)), c.handled) << c.url;
    EXPECT_EQ(delegate->deepLinkPlayableId(), c.playableId) << c.url;
    EXPECT_EQ(delegate->deepLinkAction(), c.action) << c.url;
    // Compares only whether the launcher was called, not with what; the push link test below
    // checks the address passed on.
    EXPECT_EQ(!launcher->calls.empty(), c.leftToDesktop) << c.url;
}

// Web links to foreign hosts go to the desktop, and so does the "corporate" subdomain, which is
// not read as a station. A bad id on the brand's main host and links of other schemes are dropped
// instead. The bare main page counts as handled but gives no id, so "www" is not taken for a
// station either.
INSTANTIATE_TEST_SUITE_P(
    Forms, IncomingLinks,
    ::testing::Values(
        IncomingCase{"https://www.tunora.de/s/abc", true, "abc", {}, false},
        IncomingCase{"https://www.tunora.de/p/pod/pod_1", true, "pod_1", {}, false},
        IncomingCase{
            "https://www.tunora.de/action/show_sleeptimer", true, {}, "show_sleeptimer", false},
        // a station's own subdomain; hosts are case-insensitive, so the id is lower-cased
        IncomingCase{"https://abc.tunora.de/", true, "abc", {}, false},
        IncomingCase{"https://AbC.tunora.de/", true, "abc", {}, false},
        IncomingCase{"https://www.tunora.de/", true, {}, {}, false},
        IncomingCase{"https://corporate.tunora.de/jobs", false, {}, {}, true},
        IncomingCase{"https://www.tunora.de/s/a%2Fb", false, {}, {}, false},
        IncomingCase{"https://www.tunora.de/s/%2E%2E", false, {}, {}, false},
        IncomingCase{"https://abc.tunora.de.example.com/", false, {}, {}, true},
        IncomingCase{"https://abc.tunoraxyz.de/", false, {}, {}, true},
        // other schemes, even with the brand's host, are neither parsed nor handed on
        IncomingCase{"ftp://www.tunora.de/s/abc", false, {}, {}, false},
        IncomingCase{"file://www.tunora.de/p/pod/pod_1", false, {}, {}, false},
        IncomingCase{"ftp://abc.tunora.de/", false, {}, {}, false}));

// Ids in a user activity arrive as dictionary values and not through a link, so this checks that
// the id rules apply on that way in too.
TEST_F(ShellTest, PlayStationActivitiesCarryOnlyValidIds) {
    auto delegate = std::make_shared<RoutingDelegate>();
    ui::UserActivity activity("de.tunora.playStation");
    foundation::Value info = foundation::Value::dictionary();
    info.set("stationSubdomain", foundation::Value("../etc"));
    activity.setUserInfo(info);
    EXPECT_FALSE(delegate->continueUserActivity(nullptr, activity, {}));
    // The station is now valid, so the second refusal can only come from the episode id: one bad
    // id rejects the whole activity, with no fallback to the station.
    info.set("stationSubdomain", foundation::Value("abc"));
    info.set("episodeId", foundation::Value("a%2Fb"));
    // The changed dictionary is handed over again, so the test does not depend on whether the
    // activity kept its own copy.
    activity.setUserInfo(info);
    EXPECT_FALSE(delegate->continueUserActivity(nullptr, activity, {}));
    // Covers both attempts: neither may have started a route before it was refused.
    EXPECT_TRUE(delegate->routes.empty());
}

// The completion handler must be called for both kinds of action, with false for an unknown type
// and true for a known one.
TEST_F(ShellTest, AQuickActionOfUnknownTypeCompletesWithNo) {
    auto delegate = std::make_shared<RoutingDelegate>();
    // Starts without a value, so a handler that is never called fails the comparison with false
    // instead of passing by default.
    std::optional<bool> handled;
    delegate->handleShortcutItem(ui::ApplicationShortcutItem("de.tunora.tunora.unknown", "x"),
                                 [&](bool h) { handled = h; });
    EXPECT_EQ(handled, false);
    delegate->handleShortcutItem(ui::ApplicationShortcutItem("de.tunora.tunora.openalarm", "x"),
                                 [&](bool h) { handled = h; });
    EXPECT_EQ(handled, true);
    // Once handled, the item must not remain stored, or it could be carried out a second time.
    EXPECT_FALSE(delegate->shortcutItem());
}

// A push link to a host that merely starts with the brand's domain is not parsed as a deep link
// but opened like an ordinary web address.
TEST_F(ShellTest, APushLinkThatIsNotOursGoesThroughTheURLOpeningRules) {
    auto delegate = std::make_shared<RoutingDelegate>();
    bool completed = false;
    delegate->receivedDeepLink(*foundation::URL::fromString("https://tunora.de.example.com/s/abc"),
                               [&] { completed = true; });
    // Checked before the run loop turns: the completion has already been called when
    // receivedDeepLink returns and does not wait for the opening.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(delegate->deepLink());
    // The launcher is looked at only after the main run loop has gone idle, so an opening that was
    // queued there has taken place.
    foundation::RunLoop::main().runUntilIdle();
    ASSERT_EQ(launcher->calls.size(), 1u);
    // The last argument of the launch call is the link, passed on unchanged.
    EXPECT_EQ(launcher->calls[0].back(), "https://tunora.de.example.com/s/abc");
    // A link of another scheme is not parsed, and the desktop has nothing to open it with.
    completed = false;
    delegate->receivedDeepLink(*foundation::URL::fromString("ftp://evil.example/s/abc?autoplay"),
                               [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_FALSE(delegate->deepLink());
    EXPECT_FALSE(delegate->deepLinkPlayableId());
    foundation::RunLoop::main().runUntilIdle();
    // The count includes the call for the first link, so staying at 1 after another idle run loop
    // means that the second link launched nothing.
    EXPECT_EQ(launcher->calls.size(), 1u);
}

}  // namespace
}  // namespace tunora::shelltest

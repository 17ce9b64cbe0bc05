/*
 * Checks how links, web pages, mail and shared items leave the application for desktop programs,
 * mostly with a launcher that records command lines and starts nothing. A stage object puts that
 * launcher, a virtual clock and a temporary drafts folder in place, since the application, the
 * pasteboard and the drafts folder are shared by the whole process. Small delegates log their
 * callbacks, and as many results arrive on a later turn, the tests run the main loop before they
 * look. The launcher's own tests start real programs, and the feedback generators are checked
 * through their shared record.
 */
#include <gtest/gtest.h>

#include "testsupport/LogCapture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/URL.h"
#include "testsupport/TempDir.h"
#include "ui/ActivityItemSource.h"
#include "ui/ActivityViewController.h"
#include "ui/Application.h"
#include "ui/ImpactFeedbackGenerator.h"
#include "ui/Label.h"
#include "ui/MailComposeViewController.h"
#include "ui/NotificationFeedbackGenerator.h"
#include "ui/Pasteboard.h"
#include "ui/ProgramLauncher.h"
#include "ui/SafariViewController.h"
#include "ui/SelectionFeedbackGenerator.h"
#include "ui/WebView.h"
#include "ui/Window.h"

using namespace ui;
using foundation::RunLoop;
using foundation::URL;

namespace {

// Records what would run; no program ever starts.
class RecordingLauncher : public ProgramLauncher {
public:
    struct Call {
        std::vector<std::string> argv;
        std::string input;
    };
    // Together with the flag below this sets the outcome: a launch succeeds when the program is in
    // the set and starting is switched on. isAvailable looks at the set alone, so a test can have
    // a program that is found and still does not start.
    std::set<std::string> available{"xdg-open"};
    bool starts = true;
    std::vector<Call> calls;
    // The call is recorded before its outcome is worked out, so a failed launch is in the list
    // too. An empty list therefore means that nothing was even tried.
    bool launch(const std::vector<std::string>& argv, const std::string& input) override {
        calls.push_back({argv, input});
        return starts && available.count(argv.at(0)) > 0;
    }
    bool isAvailable(const std::string& program) const override {
        return available.count(program) > 0;
    }
};

// Dereferences the parse result at once, so pass only text that parses as a URL.
URL url(const char* s) { return *URL::fromString(s); }

// Declare it first in a test: what is created afterwards then meets the recording launcher and the
// virtual clock, and is destroyed before they are taken away.
struct Stage {
    foundation::ScopedVirtualClock clock;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    testsupport::TempDir dir;
    Stage() {
        // The reset comes before the launcher is set, so that nothing left by an earlier test
        // remains and the recorder is the last word.
        Application::shared().resetForTesting();
        Application::shared().setLauncher(launcher);
        Pasteboard::general().resetForTesting();
        MailComposeViewController::setDraftsDirectory(dir.path());
    }
    // This body runs before the members are destroyed, so the drafts folder is unset while the
    // temporary directory still exists. The pasteboard is not reset here, which is why tests that
    // install a desktop writer take it out themselves.
    ~Stage() {
        Application::shared().resetForTesting();
        MailComposeViewController::setDraftsDirectory("");
    }
};

// The opened flag for one URL.
std::optional<bool> open(const URL& u, OpenURLOptions options = {}) {
    std::optional<bool> result;
    // The completion writes to a local by reference, so it has to run before this function
    // returns; the loop below sees to that. If it never came, the result would be empty, which
    // equals neither true nor false in the callers' checks.
    Application::shared().openURL(u, options, [&](bool ok) { result = ok; });
    EXPECT_FALSE(result.has_value()) << "the completion runs on a later turn";
    RunLoop::main().runUntilIdle();
    return result;
}

}  // namespace

// Three routes are told apart by the scheme: the application's own links go to the handler, web
// and mail links to xdg-open, and the rest is refused without any launch.
TEST(Application, OpenURLRoutesBySchemeAndNeverStartsAShell) {
    Stage s;
    std::vector<std::string> handled;
    Application::shared().setURLHandler([&](const URL& u, const OpenURLOptions&) {
        handled.push_back(u.absoluteString());
        return true;
    });
    struct Case {
        const char* url;
        bool opened;
        bool desktop;
    } cases[] = {
        {"tunora://station/radio-one", true, false},
        {"TNRFreeApp://podcast/42", true, false},
        {"https://example.org/a?b=c;rm%20-rf", true, true},
        {"http://example.org/", true, true},
        {"mailto:feedback@example.org?subject=Hi", true, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"tel:+4912345", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        size_t before = s.launcher->calls.size();
        EXPECT_EQ(open(url(c.url)), c.opened);
        // An ASSERT, because the next step reads the last call. A refused or in-app link must
        // leave the count as it was.
        ASSERT_EQ(s.launcher->calls.size(), before + (c.desktop ? 1 : 0));
        if (c.desktop) {
            // The URL has to arrive as one argument, unchanged. The row with the semicolon would
            // show it if the command were put together as text for a shell.
            EXPECT_EQ(s.launcher->calls.back().argv, (std::vector<std::string>{"xdg-open", c.url}));
        }
    }
    // The handler saw the in-app links and no others. The second keeps its capital letters, so the
    // scheme is matched without rewriting the URL.
    EXPECT_EQ(handled,
              (std::vector<std::string>{"tunora://station/radio-one", "TNRFreeApp://podcast/42"}));
}

TEST(Application, RefusalsAndFailuresCompleteWithFalse) {
    Stage s;
    // No in-app handler yet: our own links are not opened.
    EXPECT_EQ(open(url("tunora://x")), false);
    // With no handler, the answer is no. Once one is set it turns to yes, even though that handler
    // refuses every link: canOpenURL asks whether somebody is there, openURL what came of it.
    EXPECT_FALSE(Application::shared().canOpenURL(url("tunora://x")));
    Application::shared().setURLHandler([](const URL&, const OpenURLOptions&) { return false; });
    EXPECT_TRUE(Application::shared().canOpenURL(url("tunora://x")));
    EXPECT_EQ(open(url("tunora://unknown")), false);
    // Only links an application claims: the browser does not count.
    EXPECT_EQ(open(url("https://example.org"), {true}), false);
    // The recorder also keeps failed launches, so the empty list proves that none of the steps so
    // far tried the browser, including the web link restricted to applications that claim it.
    EXPECT_TRUE(s.launcher->calls.empty());
    // The opener is missing or does not start.
    s.launcher->starts = false;
    // xdg-open is still in the set of available programs here, so this is the case of an opener
    // that is found but does not start.
    EXPECT_EQ(open(url("https://example.org")), false);
    s.launcher->available.clear();
    EXPECT_FALSE(Application::shared().canOpenURL(url("https://example.org")));
    EXPECT_FALSE(Application::shared().canOpenURL(url("ftp://example.org")));
}

TEST(Application, TheBadgeIsRecordedAndEachReviewRequestSaysThereIsNoPrompt) {
    Stage s;
    auto& app = Application::shared();
    app.setApplicationIconBadgeNumber(3);
    app.setApplicationIconBadgeNumber(0);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
    // Setting the badge to zero is recorded like any other number, so the history shows both the
    // badge and its removal.
    EXPECT_EQ(app.badgeHistory(), (std::vector<long>{3, 0}));
    // Starts listening after the badge calls, so the count below concerns the review requests
    // alone. Two requests must give two lines: the message is not held back after the first.
    testsupport::LogCapture log;
    app.requestReview();
    app.requestReview();
    EXPECT_EQ(log.count(Application::kNoReviewPrompt), 2);
}

// Uses the real launcher. A name with a path is refused even when the file exists, a program that
// cannot be found makes launch return false, and so does an empty argument list.
TEST(ProgramLauncher, RealLauncherFindsProgramsInPathOnly) {
    ProgramLauncher launcher;
    EXPECT_TRUE(launcher.isAvailable("sh"));
    EXPECT_FALSE(launcher.isAvailable("/bin/sh"));
    EXPECT_FALSE(launcher.isAvailable("no-such-program-tunora"));
    EXPECT_FALSE(launcher.launch({"no-such-program-tunora"}));
    EXPECT_FALSE(launcher.launch({}));
}

// A launched program lives in a session of its own: a signal to our process group or
// session (a terminal's Ctrl-C or hang-up) does not reach the page or mail we handed over.
TEST(ProgramLauncher, ALaunchedProgramIsNotInOurSession) {
    testsupport::TempDir dir;
    const std::string record = dir.path() + "/stat";
    ProgramLauncher launcher;
    // The shell writes to a side file and renames it when cat is done. The wait below looks for
    // the final name, so it cannot catch a half-written record. cat reads its own entry under
    // /proc, and as a child of the launched shell it shares that shell's session.
    ASSERT_TRUE(launcher.launch({"sh", "-c",
                                 "cat /proc/self/stat > '" + record + ".part' && mv '" + record +
                                     ".part' '" + record + "'"}));
    ASSERT_TRUE(
        foundation::RunLoop::main().runUntil([&] { return std::filesystem::exists(record); }, 20));
    std::ifstream in(record);
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The second field is the program's name in brackets, which may itself contain blanks or
    // brackets, so reading starts after the last closing one. From "123 (cat) R 120 119 118" this
    // leaves state R, parent 120, group 119 and session 118.
    const auto close = stat.rfind(')');
    ASSERT_NE(close, std::string::npos) << stat;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    // getsid(0) and getpgrp() give the values of the test process itself. The launched program
    // must differ in both, as a terminal can signal a group as well as a session.
    EXPECT_NE(session, long(getsid(0)));
    EXPECT_NE(group, long(getpgrp()));
}

// The record is shared by all generators, so it is cleared before and after. Each entry holds a
// kind, a number and a strength: the error type and the heavy style both give 2, and kinds without
// a variant give 0.
TEST(FeedbackGenerator, SignalsAndPreparationsAreRecordedInOrder) {
    FeedbackGenerator::clearRecorded();
    NotificationFeedbackGenerator notification;
    notification.prepare();
    EXPECT_TRUE(notification.isPrepared());
    notification.notificationOccurred(NotificationFeedbackType::Error);
    // Giving the signal uses the preparation up; another prepare is needed before the next one.
    EXPECT_FALSE(notification.isPrepared());
    ImpactFeedbackGenerator impact(ImpactFeedbackStyle::Heavy);
    // The strength is limited to 1, so 1.7 is recorded as 1.0. This generator was not prepared,
    // and no "prepare" entry appears for it either.
    impact.impactOccurred(1.7);
    SelectionFeedbackGenerator selection;
    selection.selectionChanged();
    using R = FeedbackGenerator::Record;
    EXPECT_EQ(FeedbackGenerator::recorded(), (std::vector<R>{{"prepare", 0, 1.0},
                                                             {"notification", 2, 1.0},
                                                             {"impact", 2, 1.0},
                                                             {"selection", 0, 1.0}}));
    FeedbackGenerator::clearRecorded();
}

namespace {
// Logs what the web view asks and reports, and plays two kinds of delegate: with an answer set it
// decides on the spot, with the answer empty it keeps the callback so that the test can decide
// later.
struct NavigationLog : WebViewNavigationDelegate {
    std::vector<std::string> events;
    std::optional<NavigationActionPolicy> answer = NavigationActionPolicy::Allow;
    // Holds one callback, the latest. A test that needs an earlier one must copy it before the
    // next load.
    std::function<void(NavigationActionPolicy)> held;
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& a,
                                         std::function<void(NavigationActionPolicy)> d) override {
        // The prefix tells a tapped link from a load started by the program; the tests read the
        // kind of navigation from it.
        events.push_back(
            std::string(a.navigationType == NavigationType::LinkActivated ? "link " : "decide ") +
            a.url.absoluteString());
        if (answer)
            d(*answer);
        else
            held = d;
    }
    void didFinishNavigation(WebView&, const Navigation&) override { events.push_back("finish"); }
    void didFailNavigation(WebView&, const Navigation&, const foundation::Error& e) override {
        events.push_back("fail " + std::to_string(e.code));
    }
    void didFailProvisionalNavigation(WebView&, const Navigation&,
                                      const foundation::Error& e) override {
        events.push_back("provisional fail " + std::to_string(e.code));
    }
};
}  // namespace

// A load has three possible ends here: handed to the browser and finished, cancelled by the
// delegate with no further callback, or failed with an error code.
TEST(WebView, AllowedLoadsOpenInTheBrowserAndCancelledOnesDoNot) {
    Stage s;
    auto web = WebView::create();
    NavigationLog log;
    web->setNavigationDelegate(&log);
    web->setCustomUserAgent("Tunora/1.0");
    EXPECT_EQ(web->customUserAgent(), "Tunora/1.0");

    web->loadRequest(url("https://example.org/imprint"));
    // The view counts as loading from the request on, while the delegate is asked on a later turn,
    // which is why the log is still empty.
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(log.events.empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"decide https://example.org/imprint", "finish"}));
    EXPECT_EQ(web->url(), url("https://example.org/imprint"));
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    EXPECT_EQ(s.launcher->calls[0].argv[1], "https://example.org/imprint");

    log.events.clear();
    log.answer = NavigationActionPolicy::Cancel;
    web->loadRequest(url("https://ads.example.org/"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.events, (std::vector<std::string>{"decide https://ads.example.org/"}));
    // Still the one call of the first load. A cancelled load reports neither finish nor failure,
    // and the view is no longer loading.
    EXPECT_EQ(s.launcher->calls.size(), 1u);
    EXPECT_FALSE(web->isLoading());

    // Schemes the browser should not get fail; a browser that does not start fails.
    log.events.clear();
    log.answer = NavigationActionPolicy::Allow;
    web->loadRequest(url("file:///etc/hosts"));
    // The loop runs between the two loads because a newer request replaces one that is still
    // undecided. The launcher is switched off only after the first has ended, so each failure has
    // a single cause.
    RunLoop::main().runUntilIdle();
    s.launcher->starts = false;
    web->loadRequest(url("https://example.org/"));
    RunLoop::main().runUntilIdle();
    // The delegate is asked first even for a scheme that will be refused. Its Allow does not
    // override the refusal, and the code tells an unsupported scheme from a browser that did not
    // start.
    EXPECT_EQ(log.events, (std::vector<std::string>{
                              "decide file:///etc/hosts",
                              "provisional fail " + std::to_string(WebView::kErrorUnsupportedURL),
                              "decide https://example.org/",
                              "provisional fail " + std::to_string(WebView::kErrorCannotOpen)}));
}

TEST(WebView, ATappedLinkIsPutToTheDelegateAsALinkNavigation) {
    Stage s;
    auto web = WebView::create();
    NavigationLog log;
    web->setNavigationDelegate(&log);
    // Kept in the page: the delegate cancels it and nothing opens.
    log.answer = NavigationActionPolicy::Cancel;
    web->activateLink(url("https://example.org/action/delete_ppid"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"link https://example.org/action/delete_ppid"}));
    EXPECT_TRUE(s.launcher->calls.empty());
    // A cancelled link leaves the view's address as it was, here with none at all. The address
    // appears once a navigation is allowed.
    EXPECT_FALSE(web->url().has_value());
    // Allowed: it loads like any other navigation.
    log.events.clear();
    log.answer = NavigationActionPolicy::Allow;
    web->activateLink(url("https://example.org/faq"));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.events, (std::vector<std::string>{"link https://example.org/faq", "finish"}));
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    EXPECT_EQ(web->url(), url("https://example.org/faq"));
}

TEST(WebView, ALaterDecisionAppliesOnlyToTheLatestLoad) {
    Stage s;
    auto web = WebView::create();
    NavigationLog log;
    // With no answer set, the delegate keeps the callback, so the decision can be given long after
    // the question.
    log.answer.reset();
    web->setNavigationDelegate(&log);
    web->loadRequest(url("https://example.org/first"));
    RunLoop::main().runUntilIdle();
    // Copied now, because the second load overwrites the held callback.
    auto first = log.held;
    web->loadRequest(url("https://example.org/second"));
    RunLoop::main().runUntilIdle();
    auto second = log.held;
    first(NavigationActionPolicy::Allow);  // superseded: ignored
    EXPECT_TRUE(s.launcher->calls.empty());
    second(NavigationActionPolicy::Allow);
    second(NavigationActionPolicy::Allow);  // a second answer is ignored
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    // One launch, for the second page, although Allow was given three times in all: once for the
    // replaced load and twice for the current one.
    EXPECT_EQ(s.launcher->calls[0].argv[1], "https://example.org/second");
    EXPECT_EQ(log.events.back(), "finish");
}

namespace {
struct BrowserLog : SafariViewControllerDelegate {
    std::vector<std::string> events;
    // Records the flag as well as the call, so the log shows whether the page reached a browser,
    // not just that the attempt ended.
    void didCompleteInitialLoad(SafariViewController&, bool ok) override {
        events.push_back(ok ? "loaded" : "not loaded");
    }
    void safariViewControllerDidFinish(SafariViewController&) override {
        events.push_back("finish");
    }
};
}  // namespace

// The page goes to the browser when the sheet appears; the sheet stays and says so until Done.
TEST(SafariViewController, PresentingOpensTheBrowserAndTheSheetSaysSoUntilDone) {
    Stage s;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto browser = SafariViewController::create(url("https://example.org/privacy"));
    BrowserLog log;
    browser->setDelegate(&log);
    root->presentViewController(browser, false);
    // Moves the virtual clock on, so the presentation and the hand-over to the browser happen
    // without real waiting.
    RunLoop::main().advance(1);
    EXPECT_TRUE(browser->didOpen());
    EXPECT_EQ(log.events, (std::vector<std::string>{"loaded"}));
    // The launch must not close the sheet. It stays presented until done is called, and that is
    // when the delegate hears "finish".
    EXPECT_EQ(root->presentedViewController(), browser.get());
    EXPECT_EQ(browser->webView()->outcomeText(), "The page opened in your browser.");
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    EXPECT_EQ(s.launcher->calls[0].argv,
              (std::vector<std::string>{"xdg-open", "https://example.org/privacy"}));
    browser->done();
    RunLoop::main().advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"loaded", "finish"}));
}

// Without a browser the sheet says why, shows the address and copies it; it is said copied
// only when the clipboard took it. Escape closes it.
TEST(SafariViewController, WithoutABrowserTheSheetGivesTheAddressToCopy) {
    for (bool clipboard : {true, false}) {
        SCOPED_TRACE(clipboard ? "with a clipboard" : "headless");
        // A new stage for each pass resets the pasteboard, so the headless pass cannot pass on
        // text copied in the first one.
        Stage s;
        s.launcher->available.clear();
        if (clipboard)
            Pasteboard::general().setDesktopWriter([](const std::string&) { return true; });
        auto window = Window::create({0, 0, 390, 844});
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto browser = SafariViewController::create(url("https://help.example.org/hc/de"));
        BrowserLog log;
        browser->setDelegate(&log);
        root->presentViewController(browser, false);
        RunLoop::main().advance(1);
        EXPECT_FALSE(browser->didOpen());
        EXPECT_EQ(log.events, (std::vector<std::string>{"not loaded"}));
        EXPECT_EQ(browser->webView()->outcomeText(),
                  "The page could not be opened.\nNo browser started on this computer.");
        // The result says whether the desktop's clipboard took the text. The pasteboard inside the
        // application holds the address in both passes, as the next check shows, so reading it
        // back would not prove a copy to the desktop.
        EXPECT_EQ(browser->webView()->copyAddress(), clipboard);
        EXPECT_EQ(Pasteboard::general().string(), "https://help.example.org/hc/de");
        // The labels are gathered from the finished layout, after the copy, since the note on its
        // outcome is one of the texts looked for.
        window->layoutIfNeeded();
        std::vector<std::string> shown;
        // Collects label texts from the whole window. A hidden view ends the walk for its subviews
        // too, so only text not hidden by itself or a parent counts. It is a std::function because
        // the lambda has to call itself by name.
        std::function<void(View&)> walk = [&](View& v) {
            if (v.isHidden()) return;
            if (auto* l = dynamic_cast<Label*>(&v)) shown.push_back(l->text());
            for (auto& sub : v.subviews()) walk(*sub);
        };
        walk(*window);
        auto has = [&](const std::string& t) {
            return std::find(shown.begin(), shown.end(), t) != shown.end();
        };
        EXPECT_TRUE(has("https://help.example.org/hc/de"));
        EXPECT_TRUE(has("Copy address"));
        EXPECT_TRUE(has(clipboard ? "Address copied."
                                  : "Nothing was copied: the clipboard did not take it."));
        // The opposite note must be absent. Without this check, a sheet that showed both texts
        // would pass.
        EXPECT_FALSE(has(clipboard ? "Nothing was copied: the clipboard did not take it."
                                   : "Address copied."));
        // Sent to the window and not to the sheet, so the key has to find its own way to the
        // presented controller.
        EXPECT_TRUE(window->sendKey({Key::Escape}));
        RunLoop::main().advance(1);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(log.events, (std::vector<std::string>{"not loaded", "finish"}));
        Pasteboard::general().setDesktopWriter(nullptr);
    }
}

namespace {
// Keeps every result but just the latest error: a later finish without an error clears it. A test
// that reads the error must let the failing composer finish last.
struct MailLog : MailComposeViewControllerDelegate {
    std::vector<MailComposeResult> results;
    std::optional<foundation::Error> error;
    void mailComposeControllerDidFinish(MailComposeViewController&, MailComposeResult r,
                                        const std::optional<foundation::Error>& e) override {
        results.push_back(r);
        error = e;
    }
};

// Gathers six bits per character and puts out a byte as soon as eight are there. For "Kg==": K is
// 10 and g is 32, so the value is 672 with 12 bits; shifted right by 4 it gives 42, the character
// "*". The four bits left over are dropped.
std::string decodeBase64(const std::string& in) {
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        // Skips characters outside the alphabet, which covers the padding and any line breaks in
        // the text.
        if (v < 0) continue;
        // Old bits are not cleared. They move up and out of the unsigned value, and the mask below
        // picks out the eight that count.
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    return out;
}

// One MIME part. The body is held decoded, so tests compare it with the original bytes.
struct Part {
    std::map<std::string, std::string> headers;
    std::string body;
};

// Splits an RFC 5322 message into its top headers and MIME parts.
std::pair<std::map<std::string, std::string>, std::vector<Part>> parseMessage(
    const std::string& text) {
    // Reads "Name: value" lines up to the blank line that ends a header block, and leaves the
    // stream at the body. It expects every header on one line, and a repeated name keeps the last
    // value. The carriage return is removed first, or the blank line would not be seen as blank.
    auto readHeaders = [](std::istringstream& in) {
        std::map<std::string, std::string> h;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            auto colon = line.find(": ");
            h[line.substr(0, colon)] = line.substr(colon + 2);
        }
        return h;
    };
    std::istringstream in(text);
    auto top = readHeaders(in);
    std::string ct = top["Content-Type"];
    auto b = ct.find("boundary=\"");
    // The searched text is 10 characters long, so the value starts at b + 10 and runs to the next
    // quote. In multipart/mixed; boundary="abc" the find gives 17 and the closing quote is at 30,
    // so the length is 30 - 17 - 10 = 3.
    std::string boundary = ct.substr(b + 10, ct.find('"', b + 10) - b - 10);
    std::vector<Part> parts;
    std::string line;
    std::getline(in, line);  // first delimiter
    // Each turn reads one part: its headers, then its body up to a delimiter. The delimiter with
    // two more dashes at its end marks the last part.
    while (true) {
        Part p;
        p.headers = readHeaders(in);
        bool last = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "--" + boundary) break;
            if (line == "--" + boundary + "--") {
                last = true;
                break;
            }
            // Lines are joined without their breaks, which is right for base64 alone. This parser
            // takes every part to be encoded that way.
            p.body += line;
        }
        p.body = decodeBase64(p.body);
        parts.push_back(p);
        // The stream check ends the loop for a message that stops without its closing delimiter.
        if (last || !in) break;
    }
    return {top, parts};
}
}  // namespace

TEST(MailComposeViewController, WithoutAMailProgramTheMessageIsWrittenAsEml) {
    Stage s;
    auto mail = std::make_shared<MailComposeViewController>();
    MailLog log;
    mail->setMailComposeDelegate(&log);
    EXPECT_TRUE(MailComposeViewController::canSendMail());
    // The second recipient looks like a command option and the third hides a header behind a line
    // break. Both must be dropped whole, which the check of toRecipients shows; the first is kept.
    mail->setToRecipients({"feedback@example.org", "-oProxyCommand=x@evil", "bad\r\nBcc: x@y"});
    mail->setCcRecipients({"team@example.org"});
    // The subject is kept but its line break is not: carriage return and line feed each become a
    // blank, which is why the decoded text further down has two blanks before "Bcc:".
    mail->setSubject("Feedback über\r\nBcc: spy@example.org");
    mail->setMessageBody("Hello,\nthe stream stops.\n", false);
    std::vector<std::uint8_t> bin(300);
    // As 7 and 256 have no common factor, the first 256 entries take every byte value once, for
    // example 37 * 7 = 259 gives 3. Zero bytes and line breaks in an attachment are thus covered
    // as well.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<std::uint8_t>(i * 7);
    // A name with folders in it must not reach the message. This one is replaced by
    // "attachment-1", while the plain name of the next attachment is kept.
    mail->addAttachmentData(bin, "application/octet-stream", "../../log.bin");
    mail->addAttachmentData({'{', '}'}, "application/json", "settings.json");
    EXPECT_EQ(mail->toRecipients(), std::vector<std::string>{"feedback@example.org"});

    mail->send();
    EXPECT_TRUE(log.results.empty());
    RunLoop::main().runUntilIdle();
    // The stage offers xdg-open but no mail program, so the message is saved and the result says
    // Saved, not Sent. The launcher's empty list shows that the opener was not used in its place.
    ASSERT_EQ(log.results, std::vector<MailComposeResult>{MailComposeResult::Saved});
    ASSERT_FALSE(mail->savedFilePath().empty());
    EXPECT_EQ(std::filesystem::path(mail->savedFilePath()).parent_path(), s.dir.path());
    EXPECT_EQ(std::filesystem::path(mail->savedFilePath()).extension(), ".eml");
    EXPECT_TRUE(s.launcher->calls.empty());

    std::ifstream in(mail->savedFilePath(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Looks for the word at the start of a line, where it would be a header. Inside the subject it
    // may stand.
    EXPECT_EQ(text.find("\nBcc:"), std::string::npos) << "no header injected";
    auto [headers, parts] = parseMessage(text);
    EXPECT_EQ(headers["To"], "feedback@example.org");
    EXPECT_EQ(headers["Cc"], "team@example.org");
    EXPECT_EQ(headers["MIME-Version"], "1.0");
    // Fixed, because the stage's virtual clock supplies the time.
    EXPECT_EQ(headers["Date"], "Thu, 01 Jan 2026 00:00:00 +0000");
    const std::string& subject = headers["Subject"];
    ASSERT_EQ(subject.rfind("=?UTF-8?B?", 0), 0u);
    // The prefix takes 10 characters and the closing "?=" another 2, so the encoded text is the
    // size less 12, starting at 10.
    EXPECT_EQ(decodeBase64(subject.substr(10, subject.size() - 12)),
              "Feedback über  Bcc: spy@example.org");
    // The body comes first, then the attachments in the order they were added.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].headers["Content-Type"], "text/plain; charset=utf-8");
    EXPECT_EQ(parts[0].body, "Hello,\nthe stream stops.\n");
    EXPECT_EQ(parts[1].headers["Content-Disposition"], "attachment; filename=\"attachment-1\"");
    EXPECT_EQ(parts[1].body, std::string(bin.begin(), bin.end()));
    EXPECT_EQ(parts[2].headers["Content-Type"], "application/json; name=\"settings.json\"");
    EXPECT_EQ(parts[2].body, "{}");

    // A finished composer does not send again.
    mail->send();
    RunLoop::main().runUntilIdle();
    // Still one result after the second send, with the loop run in between so that a late one
    // would have been counted.
    EXPECT_EQ(log.results.size(), 1u);
}

TEST(MailComposeViewController, AMailProgramGetsTheMessageAsArguments) {
    Stage s;
    s.launcher->available.insert("xdg-email");
    auto mail = std::make_shared<MailComposeViewController>();
    MailLog log;
    mail->setMailComposeDelegate(&log);
    mail->setToRecipients({"a@example.org", "b@example.org"});
    mail->setBccRecipients({"c@example.org"});
    mail->setSubject("Hi");
    // Has characters a shell would act on. They must arrive untouched inside a single argument.
    mail->setMessageBody("Body; $(reboot)", false);
    mail->addAttachmentData({'x'}, "text/plain", "note.txt");
    mail->send();
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(log.results, std::vector<MailComposeResult>{MailComposeResult::Sent});
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    const auto& argv = s.launcher->calls[0].argv;
    // Eight for the options with their values, two for the attachment and one for each of the two
    // recipients. The ASSERT protects the fixed positions read below.
    ASSERT_EQ(argv.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 8),
              (std::vector<std::string>{"xdg-email", "--utf8", "--bcc", "c@example.org",
                                        "--subject", "Hi", "--body", "Body; $(reboot)"}));
    EXPECT_EQ(argv[8], "--attach");
    // The mail program takes attachments by path, so the composer has to write the data to a file,
    // under its own name, and leave it there after the result is reported.
    std::ifstream attached(argv[9]);
    std::string content((std::istreambuf_iterator<char>(attached)), {});
    EXPECT_EQ(content, "x");
    EXPECT_EQ(std::filesystem::path(argv[9]).filename(), "note.txt");
    // The recipients come last and without an option name.
    EXPECT_EQ(argv[10], "a@example.org");
    EXPECT_EQ(argv[11], "b@example.org");
}

TEST(MailComposeViewController, CancelAndUnwritableFolderAreReported) {
    Stage s;
    MailLog log;
    auto cancelled = std::make_shared<MailComposeViewController>();
    cancelled->setMailComposeDelegate(&log);
    cancelled->cancel();
    RunLoop::main().runUntilIdle();
    // A plain file stands where the path needs a folder, so the drafts folder cannot be created,
    // whatever rights the test runs with.
    std::ofstream(s.dir.file("blocker")) << "a file, not a folder";
    MailComposeViewController::setDraftsDirectory(s.dir.file("blocker") + "/drafts");
    // There is no mail program and now no place to save either, so both ways of sending are gone.
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    auto failing = std::make_shared<MailComposeViewController>();
    failing->setMailComposeDelegate(&log);
    failing->send();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.results, (std::vector<MailComposeResult>{MailComposeResult::Cancelled,
                                                           MailComposeResult::Failed}));
    // The error belongs to the second composer, as the log keeps the latest one. The results have
    // the same order: cancelled, then failed.
    ASSERT_TRUE(log.error.has_value());
    EXPECT_EQ(log.error->domain, "Mail");
}

// The copy reaches the desktop's clipboard through the window system's writer, and the sheet
// reports it done only when it did; without a clipboard it stays up and says nothing was copied.
TEST(ActivityViewController, CopyPutsTextAndLinksOnTheClipboardAndFailsWithoutOne) {
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "with a clipboard" : "headless");
        Stage s;
        std::vector<std::string> written;
        if (desktop)
            Pasteboard::general().setDesktopWriter([&](const std::string& text) {
                written.push_back(text);
                return true;
            });
        auto window = Window::create({0, 0, 390, 844});
        auto root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        auto sheet =
            ActivityViewController::create({ActivityItem::withText("Listen to Radio One"),
                                            ActivityItem::withURL(url("https://example.org/s/1")),
                                            ActivityItem::withImage({1, 2, 3})});
        // Open is offered on account of the link. The image adds nothing that can be opened.
        EXPECT_EQ(sheet->availableActivities(),
                  (std::vector<ActivityType>{ActivityType::CopyToPasteboard, ActivityType::Open,
                                             ActivityType::Mail}));
        std::vector<std::pair<std::optional<ActivityType>, bool>> done;
        sheet->setCompletionWithItemsHandler([&](std::optional<ActivityType> t, bool ok) {
            done.push_back({t, ok});
            // Runs inside the completion, so it checks the moment of the report: on success the
            // sheet must already be gone, on failure it must still be there.
            EXPECT_EQ(root->presentedViewController() == nullptr, ok)
                << "a copy is reported after the dismissal; a failed one leaves the sheet up";
        });
        root->presentViewController(sheet, false);
        RunLoop::main().advance(1);
        sheet->performActivity(ActivityType::CopyToPasteboard);
        RunLoop::main().advance(1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].first, ActivityType::CopyToPasteboard);
        EXPECT_EQ(done[0].second, desktop);
        EXPECT_EQ(sheet->failureText().empty(), desktop);
        // Text and link are joined by a line break, and the image leaves no trace. The
        // application's own pasteboard gets the text even when the desktop does not, so the flag
        // in the next check is what tells the two cases apart.
        EXPECT_EQ(Pasteboard::general().string(), "Listen to Radio One\nhttps://example.org/s/1");
        EXPECT_EQ(Pasteboard::general().lastCopyReachedDesktop(), desktop);
        EXPECT_EQ(written,
                  desktop ? std::vector<std::string>{"Listen to Radio One\nhttps://example.org/s/1"}
                          : std::vector<std::string>{});
        EXPECT_TRUE(s.launcher->calls.empty()) << "no outside clipboard tool";
        // The writer refers to a list that ends with this pass, so it has to be removed before
        // then.
        Pasteboard::general().setDesktopWriter(nullptr);
    }
}

namespace {
// The argument after `option` in a launched program's arguments; empty when it is not there.
std::string activitySheetArgumentAfter(const std::vector<std::string>& argv,
                                       const std::string& option) {
    // Takes the first match. An option at the very end gives an empty text too, and nothing is
    // read beyond the list.
    auto it = std::find(argv.begin(), argv.end(), option);
    return it != argv.end() && it + 1 != argv.end() ? *(it + 1) : std::string();
}

std::string activitySheetFileContent(const std::string& path) {
    // Opened as binary so the bytes can be compared exactly. A file that cannot be opened gives an
    // empty text, which then fails the caller's comparison.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
}  // namespace

TEST(ActivityViewController, MailOpenCancelAndExcludedActivities) {
    Stage s;
    s.launcher->available.insert("xdg-email");
    std::vector<std::pair<std::optional<ActivityType>, bool>> done;
    // All sheets in this test report here, so the list grows over the steps; most checks look at
    // the newest entry and the last one at the total.
    auto record = [&](std::optional<ActivityType> t, bool ok) { done.push_back({t, ok}); };

    // The desktop's mail program gets the text and the image as an attachment.
    auto mailSheet = ActivityViewController::create(
        {ActivityItem::withText("Episode 5"), ActivityItem::withImage({9, 9}, "image/jpeg")});
    mailSheet->setCompletionWithItemsHandler(record);
    mailSheet->performActivity(ActivityType::Mail);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(std::optional<ActivityType>(ActivityType::Mail), true));
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    const auto& argv = s.launcher->calls[0].argv;
    EXPECT_EQ(argv.at(0), "xdg-email");
    EXPECT_EQ(activitySheetArgumentAfter(argv, "--body"), "Episode 5");
    const std::string attached = activitySheetArgumentAfter(argv, "--attach");
    // The attachment is named by its number and its type: the first image, and image/jpeg becomes
    // ".jpg".
    EXPECT_EQ(std::filesystem::path(attached).filename(), "image-1.jpg");
    EXPECT_EQ(activitySheetFileContent(attached), std::string("\x09\x09"));

    auto openSheet =
        ActivityViewController::create({ActivityItem::withURL(url("https://example.org/"))});
    openSheet->setCompletionWithItemsHandler(record);
    openSheet->performActivity(ActivityType::Open);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(ActivityType::Open), true));
    EXPECT_EQ(s.launcher->calls.back().argv,
              (std::vector<std::string>{"xdg-open", "https://example.org/"}));

    auto textOnly = ActivityViewController::create({ActivityItem::withText("x")});
    textOnly->setExcludedActivityTypes({ActivityType::Mail});
    // Text alone gives nothing to open and mail is excluded, which leaves the copy.
    EXPECT_EQ(textOnly->availableActivities(),
              std::vector<ActivityType>{ActivityType::CopyToPasteboard});
    EXPECT_EQ(textOnly->titleForActivity(ActivityType::CopyToPasteboard), "Copy");
    textOnly->setCompletionWithItemsHandler(record);
    textOnly->performActivity(ActivityType::Open);  // not offered
    // Checked without running the loop: an activity that is not offered is turned down within the
    // call. Cancelling also reports at once, with no activity and false.
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(ActivityType::Open), false));
    auto closed = ActivityViewController::create({ActivityItem::withText("x")});
    closed->setCompletionWithItemsHandler(record);
    closed->cancel();
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(), false));
    // Four sheets and four reports, so none of them completed twice.
    EXPECT_EQ(done.size(), 4u);
}

// Without a mail program the desktop's URL opener takes the text as a mailto link; with
// neither, mail is not offered (no draft file nobody sees is counted as sent). A browser that
// does not start leaves the sheet with the reason.
TEST(ActivityViewController, MailThroughTheURLOpenerAndFailuresThatLeaveTheSheetUp) {
    Stage s;
    std::vector<std::pair<std::optional<ActivityType>, bool>> done;
    auto record = [&](std::optional<ActivityType> t, bool ok) { done.push_back({t, ok}); };
    auto items = std::vector<ActivityItem>{ActivityItem::withText("Hör Radio One & mehr"),
                                           ActivityItem::withURL(url("https://example.org/s/1"))};
    auto sheet = ActivityViewController::create(items);
    sheet->setCompletionWithItemsHandler(record);
    // With a link among the items the title names it. For text alone, the test above expects plain
    // "Copy".
    EXPECT_EQ(sheet->titleForActivity(ActivityType::CopyToPasteboard), "Copy Link");
    sheet->performActivity(ActivityType::Mail);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    // Everything is escaped for the body of a mailto link: the "ö" as its two UTF-8 bytes, a blank
    // as %20, the line break as %0A. The "&" must become %26, or it would end the body and begin
    // another field.
    EXPECT_EQ(s.launcher->calls[0].argv,
              (std::vector<std::string>{
                  "xdg-open",
                  "mailto:?body=H%C3%B6r%20Radio%20One%20%26%20mehr%0Ahttps%3A%2F%2F"
                  "example.org%2Fs%2F1"}));
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(ActivityType::Mail), true));

    s.launcher->available.clear();
    auto none = ActivityViewController::create(items);
    // With no program at all, mail disappears from the list while Open stays. A link may be
    // offered and then fail, as the next step shows.
    EXPECT_EQ(none->availableActivities(),
              (std::vector<ActivityType>{ActivityType::CopyToPasteboard, ActivityType::Open}));

    // The opener is there but does not start.
    s.launcher->available = {"xdg-open"};
    // Found but not starting, so the activity is offered and tried, and fails at the launch.
    s.launcher->starts = false;
    auto window = Window::create({0, 0, 390, 844});
    auto root = std::make_shared<ViewController>();
    window->setRootViewController(root);
    auto failing = ActivityViewController::create(items);
    failing->setCompletionWithItemsHandler(record);
    root->presentViewController(failing, false);
    RunLoop::main().advance(1);
    failing->performActivity(ActivityType::Open);
    RunLoop::main().advance(1);
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(ActivityType::Open), false));
    // The failed attempt has reported false, yet the sheet stays up with its reason. The cancel
    // that follows adds a second report from the same sheet.
    EXPECT_EQ(root->presentedViewController(), failing.get());
    EXPECT_EQ(failing->failureText(), "No browser could open the link.");
    // Cancel still closes it, and says so.
    failing->cancel();
    RunLoop::main().advance(1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(), false));
}

namespace {
// Gives an image for mail only and the link otherwise, as a share of a station does.
struct StationShare : ActivityItemSource {
    // Keeps the order of the questions, so a test can tell a look at the placeholder from a
    // request for the real item.
    std::vector<std::string> asked;
    ActivityItem activityViewControllerPlaceholderItem(ActivityViewController&) override {
        asked.push_back("placeholder");
        return ActivityItem::withURL(url("https://example.org/s/1"));
    }
    std::optional<ActivityItem> itemForActivityType(ActivityViewController&,
                                                    ActivityType type) override {
        asked.push_back("item");
        // The answer depends on the activity, unlike the placeholder, which is always the link.
        // That difference shows which of the two an activity used.
        if (type == ActivityType::Mail) return ActivityItem::withImage({7, 7, 7}, "image/png");
        return ActivityItem::withURL(url("https://example.org/s/1"));
    }
};
}  // namespace

TEST(ActivityViewController, ItemProvidersAnswerPerActivity) {
    Stage s;
    std::vector<std::pair<std::optional<ActivityType>, bool>> done;
    auto record = [&](std::optional<ActivityType> t, bool ok) { done.push_back({t, ok}); };
    auto provider = std::make_shared<StationShare>();
    auto sheet = ActivityViewController::create(
        {ActivityItem::withText("Radio One"), ActivityItem::withSource(provider)});
    sheet->setCompletionWithItemsHandler(record);
    // What is offered follows the placeholder: a link, so it can be opened.
    auto offered = sheet->availableActivities();
    EXPECT_NE(std::find(offered.begin(), offered.end(), ActivityType::Open), offered.end());
    // Listing the activities needs the placeholder only. The real item may be costly to make and
    // is not asked for until an activity is chosen.
    EXPECT_EQ(provider->asked, (std::vector<std::string>{"placeholder"}));

    // Mail gets the provider's image, not the link.
    s.launcher->available.insert("xdg-email");
    sheet->performActivity(ActivityType::Mail);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].second);
    ASSERT_EQ(s.launcher->calls.size(), 1u);
    const auto& argv = s.launcher->calls[0].argv;
    // The plain text item goes into the body by itself; the link from the placeholder must not
    // slip in beside it.
    EXPECT_EQ(activitySheetArgumentAfter(argv, "--body"), "Radio One");
    const std::string attached = activitySheetArgumentAfter(argv, "--attach");
    EXPECT_EQ(std::filesystem::path(attached).filename(), "image-1.png");
    EXPECT_EQ(activitySheetFileContent(attached), std::string("\x07\x07\x07"));

    // A provider that leaves its link out of opening: nothing to open, not done.
    struct NoLink : StationShare {
        // The placeholder is inherited and still a link, so Open is offered. Only when the item
        // itself is requested does it turn out that there is nothing to open, and the activity
        // reports false.
        std::optional<ActivityItem> itemForActivityType(ActivityViewController&,
                                                        ActivityType) override {
            return std::nullopt;
        }
    };
    auto open =
        ActivityViewController::create({ActivityItem::withSource(std::make_shared<NoLink>())});
    open->setCompletionWithItemsHandler(record);
    open->performActivity(ActivityType::Open);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(done.back(), std::make_pair(std::optional<ActivityType>(ActivityType::Open), false));
}

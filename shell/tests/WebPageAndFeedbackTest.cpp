// The in-app web page (its address, its navigation policy, in-app messages held back while it
// is on screen however it goes) and the feedback mail (recipient, plain body, attachments).
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "RouteTestSupport.h"
#include "foundation/Locale.h"
#include "foundation/PropertyList.h"
#include "measurement/TNRAnalyticsHelper.h"
#include "services/Airship.h"
#include "services/AirshipConfig.h"
#include "shell/InternalWebViewController.h"
#include "testsupport/LogCapture.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/AlertController.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/MailComposeViewController.h"
#include "ui/Renderer.h"
#include "ui/SafariViewController.h"
#include "ui/Storyboard.h"
#include "ui/WebView.h"

namespace tunora::shelltest {
namespace {

// Fixture for the in-app page. It starts the messaging service, whose pause state the tests watch,
// and stores an address for the privacy page only, so that another key can stand for a page
// without one.
class WebPage : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        services::AirshipConfig config;
        config.appKey = "test";
        config.serviceURL = server->baseUrl() + "/messaging";
        // A fatal failure here keeps GoogleTest from running the test body, which would otherwise
        // ask for a messaging service that never started. TearDown still runs.
        ASSERT_TRUE(services::Airship::takeOff(config));
        foundation::UserDefaults::standardUserDefaults().setObject(
            foundation::Value("https://www.tunora.de/privacy"), "TNRPrivacyPolicyURL");
    }
    void TearDown() override {
        // The service was pointed at the base fixture's server, so it is shut down before the base
        // fixture is.
        services::Airship::land();
        RouteTest::TearDown();
    }
    bool messagesPaused() { return services::Airship::shared().inAppMessaging().isPaused(); }
    // As the settings screen opens it.
    std::shared_ptr<InternalWebViewController> present(const std::string& key) {
        auto board = ui::Storyboard::storyboardWithName("Radio");
        auto page = std::dynamic_pointer_cast<InternalWebViewController>(
            board->instantiateViewControllerWithIdentifier("InternalWebViewController"));
        // ASSERT_TRUE cannot be used in a function that returns a value. A failure is recorded
        // here and null returned, so each caller asserts on the page before using it.
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        // Set before setupWithTitle, because that call already loads the view.
        page->setShowCloseButtonAndTitle(true);
        page->setupWithTitle("Privacy", key);
        page->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
        tabs->presentViewController(page, true);
        settle();
        return page;
    }
};

TEST_F(WebPage, MessagesResumeWhenTheCloseButtonDismissesIt) {
    auto page = present("privacy");
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->currentURL());
    EXPECT_EQ(page->currentURL()->absoluteString(), "https://www.tunora.de/privacy");
    EXPECT_TRUE(messagesPaused());
    // Sends the event a finger would cause, so the button's own action does the dismissing and the
    // test covers its wiring too.
    page->dismissButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_FALSE(messagesPaused());
}

// The page went to the browser, and the page says so with its address; in German too the
// close button's title fits it. Without a browser the page says why, and the failure is logged.
TEST_F(WebPage, ThePageSaysWhereItWentAndTheCloseButtonFitsItsTitle) {
    // Both outcomes run through the same steps. Each round ends by closing the page, so the second
    // round does not present over the first.
    for (bool browser : {true, false}) {
        SCOPED_TRACE(browser ? "with a browser" : "without");
        // With false the launcher still records the call but reports that the program did not
        // start.
        launcher->starts = browser;
        // Lowered before the capture begins so that debug messages are counted too, and put back
        // to Info once the count is taken.
        foundation::log::setMinimumLevel(foundation::LogLevel::Debug);
        testsupport::LogCapture logs;
        auto page = present("privacy");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->webV()->outcomeText(),
                  browser ? "The page opened in your browser."
                          : "The page could not be opened.\nNo browser started on this computer.");
        EXPECT_FALSE(page->activityIndicator()->isAnimating());
        EXPECT_EQ(logs.count("webView didFailProvisionalNavigation for URL "
                             "https://www.tunora.de/privacy with error the browser did not start"),
                  browser ? 0 : 1);
        foundation::log::setMinimumLevel(foundation::LogLevel::Info);
        auto* close = page->dismissButton();
        // Offered far more width than it needs, the label answers with the natural width of its
        // title. A frame narrower than that would cut the text.
        const double needed = close->titleLabel()->sizeThatFits({1000, 100}).width;
        EXPECT_LE(needed, close->titleLabel()->frame().width())
            << "the close button's title is cut";
        page->dismissButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
        settle();
    }
    launcher->starts = true;
}

TEST_F(WebPage, TheCloseButtonShowsItsWholeTitleBesideThePageTitle) {
    auto page = present("privacy");
    ASSERT_TRUE(page);
    settle();
    auto* close = page->dismissButton();
    ASSERT_TRUE(close);
    // Forces pending layout, so the frames compared below are final ones.
    close->layoutIfNeeded();
    {
        // Writes a picture to look at by eye. It takes no part in the result: if encoding fails,
        // the file is just not written.
        auto png = ui::Renderer::snapshot(*page->view(), 2)->pngData();
        if (png.ok())
            std::ofstream(std::string(TEST_BINARY_DIR) + "/web_sheet_close.png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.value().data()), long(png.value().size()));
    }
    EXPECT_FALSE(close->titleLabel()->isTruncated()) << *close->currentTitle();
    // The label's frame is in the button's own coordinates, hence the comparison with the button's
    // bounds and not its frame.
    EXPECT_LE(close->titleLabel()->frame().maxX(), close->bounds().maxX());
    // The page title keeps clear of it.
    ASSERT_TRUE(page->titleLabel());
    EXPECT_GE(page->titleLabel()->frame().minX(), close->frame().maxX());
}

TEST_F(WebPage, MessagesResumeWhenARouteClosesIt) {
    auto page = present("legal");
    ASSERT_TRUE(page);
    // No address stored for the imprint: the page stays empty.
    EXPECT_FALSE(page->currentURL());
    // Messages are held back even for a page that has nothing to load; what counts is that it is
    // on screen.
    EXPECT_TRUE(messagesPaused());
    // Takes the page down without its close button being touched. Resuming messages therefore has
    // to hang on the page going away, not on the button's action.
    delegate->showDiscoverPodcasts();
    settle();
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_FALSE(messagesPaused());
}

TEST_F(WebPage, AnUnknownKeyShowsTheBrandsPageAndTheViewIsLoadedBeforePresentation) {
    InternalWebViewController page;
    auto shared = std::make_shared<InternalWebViewController>();
    // No key at all leads to the brand's start page. The page is never presented here, so a loaded
    // view afterwards can only come from setupWithTitle.
    shared->setupWithTitle("Other", std::nullopt);
    EXPECT_TRUE(shared->isViewLoaded());
    ASSERT_TRUE(shared->currentURL());
    EXPECT_EQ(shared->currentURL()->absoluteString(), "https://www.tunora.de/");
    // The page introduces itself to servers with the same user agent as the REST client.
    EXPECT_EQ(shared->webV()->customUserAgent(), RadioRestAPI::sharedInstance().userAgent());
}

// Each row checks two separate results: what the page is told to do with the navigation, and
// whether anything is handed to the desktop.
TEST_F(WebPage, OnlyWebPagesLoadAndTappedLinksLeaveTheApp) {
    auto page = present("privacy");
    ASSERT_TRUE(page);
    struct Case {
        const char* url;
        ui::NavigationType type;
        ui::NavigationActionPolicy policy;
        bool leaves;  // handed to the desktop
    };
    using T = ui::NavigationType;
    using P = ui::NavigationActionPolicy;
    // An https address that was not tapped loads in the page, while file and javascript addresses
    // are refused. A tapped https link is cancelled in the page and handed to the desktop instead.
    // The delete link is the exception among tapped links: it is cancelled too, but the app
    // handles it itself and no browser sees it. A tapped file link goes nowhere.
    const Case cases[] = {
        {"https://www.tunora.de/privacy#top", T::Other, P::Allow, false},
        {"file:///etc/passwd", T::Other, P::Cancel, false},
        {"javascript:alert(1)", T::Reload, P::Cancel, false},
        {"https://example.org/more", T::LinkActivated, P::Cancel, true},
        {"https://www.tunora.de/action/delete_ppid", T::LinkActivated, P::Cancel, false},
        {"file:///etc/passwd", T::LinkActivated, P::Cancel, false},
    };
    for (const auto& c : cases) {
        // Presenting the page already launched something, and so do some rows; without clearing, a
        // later row would count those calls as its own.
        launcher->calls.clear();
        // Left empty until the callback runs, so a decision that never came is told apart from a
        // wrong one.
        std::optional<P> decided;
        page->decidePolicyForNavigationAction(*page->webV(),
                                              {*foundation::URL::fromString(c.url), c.type},
                                              [&](P p) { decided = p; });
        settle();
        ASSERT_TRUE(decided) << c.url;
        EXPECT_EQ(*decided, c.policy) << c.url;
        EXPECT_EQ(!launcher->calls.empty(), c.leaves) << c.url;
    }
    // The delete link reached the development backend.
    EXPECT_TRUE(foundation::RunLoop::main().runUntil(
        [&] {
            // The request arrives some time after the tap was handled, so the server's recorded
            // requests are searched again and again until one matches or the wait runs out.
            for (const auto& r : server->requests())
                if (r.path.find("user_data_deletion") != std::string::npos) return true;
            return false;
        },
        30));
}

// Fixture for the feedback mail. The mail is checked through the command line recorded by the
// launcher, as no compose sheet stays on screen to inspect.
class Feedback : public RouteTest {
protected:
    void SetUp() override {
        RouteTest::SetUp();
        // A debug run attaches the stored state and mails the developers whatever the
        // setting says, so each test names the run it means instead of following the build type.
        setDebugRun(false);
        // Drafts go below the test's own root, so no test finds the files of another.
        ui::MailComposeViewController::setDraftsDirectory(root.path() + "/drafts");
    }
    void TearDown() override {
        foundation::Locale::setCurrentForTesting(std::nullopt);
        TNRAnalyticsHelper::setSharedInstanceForTesting(nullptr);
        RouteTest::TearDown();
    }
    // Swaps the shared analytics helper for one whose second option is the debug flag. It can be
    // called again within a test, as long as that happens before the feedback is opened.
    static void setDebugRun(bool on) {
        TNRAnalyticsHelper::setSharedInstanceForTesting(std::make_shared<TNRAnalyticsHelper>(
            TNRAnalyticsHelper::Options{false, on, foundation::Value()}));
    }
    // What the desktop's mail program was handed: xdg-email's arguments.
    struct HandedMail {
        std::vector<std::string> to, attachments;
        std::string body;
    };
    // Reads the recorded launches back into a mail. It returns nothing if the mail program was
    // never called, and the last mail if it was called more than once.
    std::optional<HandedMail> mail() {
        std::optional<HandedMail> found;
        for (const auto& argv : launcher->calls) {
            // The same launcher also records other programs, such as the browser.
            if (argv.empty() || argv[0] != "xdg-email") continue;
            HandedMail m;
            for (std::size_t i = 1; i < argv.size(); ++i) {
                // This option takes no value. It has to be caught before the general rule below,
                // which would swallow the next argument as its value.
                if (argv[i] == "--utf8") continue;
                // Other options are skipped together with their value, known or not. For "--utf8
                // --body Hi --attach F R" the body becomes "Hi", F the one attachment and R the
                // recipient.
                if (argv[i].rfind("--", 0) == 0 && i + 1 < argv.size()) {
                    if (argv[i] == "--body") m.body = argv[i + 1];
                    if (argv[i] == "--attach") m.attachments.push_back(argv[i + 1]);
                    // Steps over the value, which would otherwise be taken for a recipient in the
                    // next round.
                    ++i;
                    continue;
                }
                m.to.push_back(argv[i]);
            }
            found = m;
        }
        return found;
    }
    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Copies the bytes as they are, whitespace included. A file that cannot be opened gives an
        // empty string.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(Feedback, TheMailHasItsRecipientPlainBodyAndTheStoredStateAttached) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setBool(true, "TNRFeedbackAttachments");
    d.setObject(foundation::Value::array({"abc", "xyz"}), "RadioFavoriteSubdomains");
    // The defaults hold only the subdomain, while the mail names the station. That is why a
    // station with this subdomain and a name is saved in the store below. This key feeds the body
    // and is not attached as a file.
    d.setObject(foundation::Value("abc"), "recentStationSubdomain");
    auto context = delegate->managedObjectContext();
    auto station = context->insertNewObjectForEntityForName("Station");
    station->setValueForKey("subdomain", foundation::Value("abc"));
    station->setValueForKey("name", foundation::Value("ABC Radio"));
    ASSERT_TRUE(context->save());

    tabs->showFeedback();
    settle();
    // Handed whole to the desktop's mail program; no empty sheet is presented.
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    auto composer = mail();
    ASSERT_TRUE(composer);
    ASSERT_EQ(composer->to.size(), 1u);
    const auto& body = composer->body;
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(body.rfind("Tunora Vantra ", 0), 0u) << body;
    EXPECT_NE(body.find("_VANTRA Version: "), std::string::npos) << body;
    EXPECT_NE(body.find("\n Vantra App\n "), std::string::npos) << body;
    EXPECT_NE(body.find("\nOperator: \nLast Played Station: ABC Radio"), std::string::npos) << body;
    // Only the stored keys are attached, as XML property lists.
    ASSERT_EQ(composer->attachments.size(), 1u);
    const auto& a = composer->attachments[0];
    EXPECT_EQ(std::filesystem::path(a).filename(), "radio_favorites.plist");
    // Parsed back instead of compared as text, so the formatting of the XML does not matter.
    auto read = foundation::plist::read(fileText(a));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().value, foundation::Value::array({"abc", "xyz"}));
}

TEST_F(Feedback, WithoutAttachmentsNothingIsAttachedAndNoLastItemIsNamed) {
    auto& d = foundation::UserDefaults::standardUserDefaults();
    d.setBool(false, "TNRFeedbackAttachments");
    // Favorites are stored although the setting is off, so an empty attachment list is the work of
    // the setting and not of missing data.
    d.setObject(foundation::Value::array({"abc"}), "RadioFavoriteSubdomains");
    tabs->showFeedback();
    settle();
    ASSERT_TRUE(mail());
    EXPECT_TRUE(mail()->attachments.empty());
    EXPECT_NE(mail()->body.find("Last Played Station: [n. a.]"), std::string::npos);
}

TEST_F(Feedback, ADebugRunMailsTheDevelopersWithAttachmentsWhateverTheSetting) {
    setDebugRun(true);
    auto& d = foundation::UserDefaults::standardUserDefaults();
    // Switched off on purpose: the favorites file checked for below can then only be there because
    // of the debug run.
    d.setBool(false, "TNRFeedbackAttachments");
    d.setObject(foundation::Value::array({"abc"}), "RadioFavoriteSubdomains");
    tabs->showFeedback();
    settle();
    ASSERT_TRUE(mail());
    EXPECT_EQ(mail()->to, std::vector<std::string>{"developers@tunora.net"});
    // What a debug run has tracked so far may be attached beside it.
    std::vector<std::string> files;
    // Kept in a variable because mail() returns a temporary. A range-for directly over
    // mail()->attachments would, before C++23, run over a vector that is already destroyed.
    const auto handed = mail();
    for (const auto& a : handed->attachments)
        files.push_back(std::filesystem::path(a).filename().string());
    EXPECT_NE(std::find(files.begin(), files.end(), "radio_favorites.plist"), files.end());
}

// Where no mail program takes the message, the listener is told so with the address.
TEST_F(Feedback, WithoutAMailProgramTheAddressIsGiven) {
    // Inherits the recording launch() and denies only xdg-email, so every other program still
    // counts as installed.
    struct NoMailProgram : RecordingLauncher {
        bool isAvailable(const std::string& program) const override {
            return program != "xdg-email";
        }
    };
    ui::Application::shared().setLauncher(std::make_shared<NoMailProgram>());
    tabs->showFeedback();
    settle();
    auto* alert = dynamic_cast<ui::AlertController*>(tabs->presentedViewController());
    // Null also when something other than an alert is presented, so this checks the kind of
    // controller as well.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "No mail program");
    ASSERT_TRUE(alert->message());
    EXPECT_NE(alert->message()->find("@tunora.net"), std::string::npos) << *alert->message();
    ui::Application::shared().setLauncher(launcher);
}

// The region matters only for languages the app is localized in: de_AT gives "de-at", while pt_BR
// and ja_JP fall back to "en-us".
TEST_F(Feedback, TheHelpCentreLanguageFollowsTheInterfaceAndRegion) {
    struct Case {
        const char* locale;
        const char* path;
    };
    for (const auto& c : {Case{"de_DE", "de"}, Case{"de_AT", "de-at"},
                          Case{"pt_BR", "en-us"},  // no Portuguese localization here
                          Case{"en_US", "en-us"}, Case{"ja_JP", "en-us"}}) {
        foundation::Locale::setCurrentForTesting(foundation::Locale(c.locale));
        EXPECT_EQ(tabs->languagePathComponent(), c.path) << c.locale;
    }
    // The browser sheet hands the page to the desktop when it appears and says so until Done.
    foundation::Locale::setCurrentForTesting(foundation::Locale("de_AT"));
    launcher->calls.clear();
    tabs->showFAQs();
    settle();
    bool opened = false;
    // Looks through every argument of every launch, so the check does not depend on which program
    // is started or where the address stands in its command line.
    for (const auto& call : launcher->calls)
        for (const auto& arg : call)
            if (arg.find("/hc/de-at/categories/203809888") != std::string::npos) opened = true;
    EXPECT_TRUE(opened);
    auto* sheet = dynamic_cast<ui::SafariViewController*>(tabs->presentedViewController());
    ASSERT_TRUE(sheet);
    // The sheet is still presented after the page was handed over; only done() closes it.
    EXPECT_TRUE(sheet->didOpen());
    sheet->done();
    settle();
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace tunora::shelltest

/*
 * Makes the onboarding scenes in code and registers each as a factory under one storyboard name. A
 * factory returns a controller with a view builder attached; the builder later creates the views
 * and stores them in the controller's fields. The sheet and the interests page also get embed
 * segues, which pair a child controller with the view it goes into. Those views exist only once
 * the builder has run, so the segues look them up when asked instead of capturing them. The public
 * entry point also installs the callbacks through which remote configuration and the navigation
 * bar reach the onboarding.
 */
#include "onboarding/OnboardingScenes.h"

#include <memory>

#include "backend/RemoteConfigIngest.h"
#include "onboarding/OnboardingConfig.h"
#include "onboarding/OnboardingContainer.h"
#include "onboarding/OnboardingLocation.h"
#include "onboarding/OnboardingNotifications.h"
#include "onboarding/OnboardingPages.h"
#include "onboarding/OnboardingValueDetails.h"
#include "onboarding/OnboardingValues.h"
#include "onboarding/OnboaringInterests.h"
#include "onboarding/UIViewControllerOnboarding.h"
#include "screens/browse/SearchSuggestionVC.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UIViewControllerChromeCast.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PageControl.h"
#include "ui/Storyboard.h"
#include "ui/StoryboardSegue.h"

namespace tunora {

namespace {

// All frames below are laid out for a root of 375 by 812; the autoresizing masks adapt them when
// the view gets its real size. A view added without a mask would not follow that resize.
constexpr double kWidth = 375;
constexpr double kHeight = 812;
constexpr double kSheetGrey = 0.121;
// The chip groups of the interests page: title, chips and room between.
constexpr double kGroupHeight = 108;
// The three group containers carry the tags 7300, 7301 and 7302. The tag is the only link between
// a container and its embed segue, so both sides have to count from this base.
constexpr long kGroupTagBase = 7300;

ui::Color sheetBackground() { return ui::Color(kSheetGrey, kSheetGrey, kSheetGrey, 1); }

ui::View::Ptr rootView() {
    auto root = ui::View::create({0, 0, kWidth, kHeight});
    root->setBackgroundColor(sheetBackground());
    return root;
}

// The label is added to the root here, and the returned pointer lets the caller keep a reference
// to it. Zero lines means no line limit, so configured texts of different lengths can wrap within
// the frame.
std::shared_ptr<ui::Label> label(ui::View& root, const ui::Rect& frame, const ui::Font& font,
                                 ui::Color color) {
    auto l = std::make_shared<ui::Label>();
    l->setFrame(frame);
    l->setFont(font);
    l->setTextColor(color);
    l->setNumberOfLines(0);
    l->setTextAlignment(ui::TextAlignment::Center);
    l->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    root.addSubview(l);
    return l;
}

// The flexible top margin keeps the button at its distance from the bottom edge when the root
// grows taller. No title is set here, only its font.
std::shared_ptr<ui::Button> button(ui::View& root, const ui::Rect& frame, const char* identifier) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setAccessibilityIdentifier(identifier);
    b->titleLabel()->setFont(UIFontRadio::tnr_articleBoldTextFont());
    b->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                           ui::ViewAutoresizingFlexibleTopMargin);
    root.addSubview(b);
    return b;
}

// A permission page: a picture-free headline over its description.
template <typename Page>
ui::ViewController::Ptr permissionPage() {
    auto page = std::make_shared<Page>();
    page->setViewBuilder([](ui::ViewController& c) {
        // The cast holds because the builder is attached only to the Page made just above; the
        // same reasoning covers the casts in the other builders.
        auto& p = static_cast<Page&>(c);
        auto root = rootView();
        p.headlineLabel = label(*root, {24, 200, kWidth - 48, 90}, UIFontRadio::tnr_hugeTextFont(),
                                UIColorRadio::grey0FixColor());
        p.descriptionLabel = label(*root, {32, 300, kWidth - 64, 120},
                                   UIFontRadio::tnr_articleTextFont(), ui::Color(0.78, 0.78, 0.78));
        c.setView(root);
    });
    return page;
}

ui::ViewController::Ptr valuesPage() {
    auto page = std::make_shared<OnboardingValues>();
    page->setViewBuilder([](ui::ViewController& c) {
        auto details = OnboardingValueDetails::create();
        details->setFrame({0, 0, kWidth, kHeight});
        details->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                     ui::ViewAutoresizingFlexibleHeight);
        // The page keeps only a weak pointer to the slides. Making them the page's view on the
        // next line is what keeps them alive after the builder returns.
        static_cast<OnboardingValues&>(c).setDetails(details);
        c.setView(details);
    });
    return page;
}

ui::ViewController::Ptr container() {
    auto sheet = std::make_shared<OnboardingContainer>();
    sheet->setViewBuilder([](ui::ViewController& c) {
        auto& s = static_cast<OnboardingContainer&>(c);
        auto root = rootView();
        // The bottom 150 points are reserved for the controls: the pages end at 662, where the
        // dots begin, the next button spans 696 to 744 and the skip button 752 to 792. Changing
        // the 150 here means changing it for the dots too.
        auto pages = ui::View::create({0, 0, kWidth, kHeight - 150});
        pages->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                   ui::ViewAutoresizingFlexibleHeight);
        root->addSubview(pages);
        s.containerView = pages;
        auto dots = ui::PageControl::create({0, kHeight - 150, kWidth, ui::PageControl::kHeight});
        dots->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                  ui::ViewAutoresizingFlexibleTopMargin);
        root->addSubview(dots);
        s.pageControl = dots;
        // The controller owns its view, the view its buttons and the buttons these closures. A
        // strong pointer in them would close that ring and keep the sheet alive for good, so each
        // tap locks a weak one and does nothing once the sheet is gone.
        std::weak_ptr<ui::Responder> weak = c.weak_from_this();
        auto next = button(*root, {24, kHeight - 116, kWidth - 48, 48}, "OnboardingNextButton");
        next->addTarget(nullptr, ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
            if (auto self = weak.lock())
                static_cast<OnboardingContainer&>(*self).didTapNextButton();
        });
        s.nextButton = next;
        auto skip = button(*root, {24, kHeight - 60, kWidth - 48, 40}, "OnboardingSkipButton");
        skip->addTarget(nullptr, ui::ControlEventTouchUpInside, [weak](ui::Control&, unsigned) {
            if (auto self = weak.lock())
                static_cast<OnboardingContainer&>(*self).didTapSkipbutton();
        });
        s.skipButton = skip;
        c.setView(root);
    });
    ui::SegueTemplate embed;
    embed.identifier = "embedOnboardingPages";
    embed.kind = ui::SegueKind::Embed;
    embed.makeDestination = [] { return std::make_shared<OnboardingPages>(); };
    // Reads the field at the time of the call, since the view builder sets it; before that, or
    // after the view is gone, the result is null.
    embed.container = [](ui::ViewController& source) -> std::shared_ptr<ui::View> {
        return static_cast<OnboardingContainer&>(source).containerView.lock();
    };
    sheet->addSegue(embed);
    return sheet;
}

ui::ViewController::Ptr interestsPage() {
    auto page = std::make_shared<OnboaringInterests>();
    page->setViewBuilder([](ui::ViewController& c) {
        auto& p = static_cast<OnboaringInterests&>(c);
        auto root = rootView();
        auto progress = std::make_shared<ui::ImageView>();
        progress->setFrame({kWidth / 2 - 45, 24, 90, 90});
        progress->setContentMode(ui::ContentMode::ScaleAspectFit);
        progress->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin |
                                      ui::ViewAutoresizingFlexibleRightMargin);
        root->addSubview(progress);
        p.progressImageView = progress;
        p.headlineLabel = label(*root, {24, 122, kWidth - 48, 34}, UIFontRadio::tnr_largeTextFont(),
                                UIColorRadio::grey0FixColor());
        p.descriptionLabel = label(*root, {24, 158, kWidth - 48, 40},
                                   UIFontRadio::tnr_articleTextFont(), ui::Color(0.78, 0.78, 0.78));
        // Each group takes 108 points plus a gap of 12, so the containers start at 210, 330 and
        // 450 and the last one ends at 558.
        double y = 210;
        for (long group = 0; group < 3; ++group) {
            auto container = ui::View::create({0, y, kWidth, kGroupHeight});
            container->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
            container->setTag(kGroupTagBase + group);
            root->addSubview(container);
            y += kGroupHeight + 12;
        }
        c.setView(root);
    });
    // The index follows the order of the endings, so music gets the container tagged 7300,
    // entertainment 7301 and knowledge 7302. Reordering the list moves the groups on the page.
    long index = 0;
    for (const char* ending : {"music", "entertainment", "knowledge"}) {
        ui::SegueTemplate embed;
        // The ending is more than a label: OnboaringInterests::clusterForSegue reads the cluster
        // from it, and prepareForSegue ignores identifiers that lack the prefix.
        embed.identifier = std::string(OnboaringInterests::kSeguePrefix) + "-" + ending;
        embed.kind = ui::SegueKind::Embed;
        embed.makeDestination = [] { return std::make_shared<SearchSuggestionVC>(); };
        // The index is captured by value because the loop goes on counting and the variable is
        // gone by the time the segue asks.
        embed.container = [index](ui::ViewController& source) -> std::shared_ptr<ui::View> {
            // Searches only the direct subviews of the page's view, so the containers must stay
            // immediate children of the root.
            for (const auto& v : source.view()->subviews())
                if (v->tag() == kGroupTagBase + index) return v;
            return nullptr;
        };
        page->addSegue(embed);
        ++index;
    }
    return page;
}

// The first registration of an identifier wins: a scene that is already there is kept and the new
// factory is dropped.
void registerIfMissing(const char* identifier, ui::Storyboard::Factory factory) {
    if (ui::Storyboard::hasScene(OnboardingScenes::kStoryboard, identifier)) return;
    ui::Storyboard::registerScene(OnboardingScenes::kStoryboard, identifier, std::move(factory));
}

}  // namespace

// On a repeated call the scenes stay as they are, while the handlers are handed over again. The
// handlers capture nothing, so they depend on no screen's lifetime.
void OnboardingScenes::registerScenes() {
    registerIfMissing(kContainer, container);
    registerIfMissing(kValues, valuesPage);
    registerIfMissing(kInterests, interestsPage);
    registerIfMissing(kLocation, permissionPage<OnboardingLocation>);
    registerIfMissing(kNotifications, permissionPage<OnboardingNotifications>);
    // What the layers below the screens hand to the onboarding.
    RemoteConfigIngest::setOnboardingHandlers(
        {[] { OnboardingConfig::shared().saveOnboardingConfig(); },
         [](ui::ViewController& tabs) {
             UIViewControllerOnboarding::showOnboardingLayerOnTabVC(tabs, tabs);
         }});
    UIViewControllerChromeCast::setTesterNavBarItems([](ui::ViewController& screen) {
        UIViewControllerOnboarding::addOnboardingIconToNavBar(screen);
    });
}

}  // namespace tunora

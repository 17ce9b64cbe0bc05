/*
 * Builds the views of the sleep-timer live activity and the web link behind its "Change Timer"
 * row. body() hands five presentation functions to the host; all but the minimal one decode the
 * activity's state through stateOf() and assemble label, countdown and image views, which are
 * placed by frame arithmetic when layout runs. The domain shown and linked is derived from the
 * containing application's bundle name, then from the brand's configured domains, then from a
 * constant. The bundle found is kept for the life of the process.
 */
#include "widget/SleepTimerWidget.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "extension/CountdownLabel.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "playback/SleepTimerAttributes.h"
#include "ui/Font.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "widget/PlayableDetail.h"
#include "widget/WidgetResources.h"

namespace tunora::widget {

namespace {

constexpr ui::Color kGreen = ui::Color::rgb255(52, 199, 89);
constexpr ui::Color kIslandText = ui::Color::white();
constexpr ui::Color kKeyline = ui::Color::rgb255(50, 173, 230);  // cyan
constexpr const char* kSignet = "Onboarding_RadioSignet";

// Both fields are filled even after a failed decode, so the builders below need no branch for it.
struct State {
    std::string stationName;
    foundation::Date sleepTime;
};

// An undecodable state shows an empty name and a countdown at zero.
State stateOf(const extension::ActivityViewContext& context) {
    if (auto s = SleepTimerAttributes::ContentState::decode(context.state))
        return {s->stationName, s->sleepTime};
    widgetLogger().error("The sleep-timer activity's state does not decode");
    // The reference date, 2001-01-01 UTC, is long past, so no time remains to count.
    return {"", foundation::Date::fromTimeIntervalSinceReferenceDate(0)};
}

std::shared_ptr<ui::Label> text(const std::string& s, const ui::Font& font, ui::Color color,
                                ui::TextAlignment alignment = ui::TextAlignment::Center) {
    auto l = std::make_shared<ui::Label>();
    l->setText(s);
    l->setFont(font);
    l->setTextColor(color);
    l->setTextAlignment(alignment);
    l->setNumberOfLines(1);
    return l;
}

// Only the point size of the font is used. The face is replaced by one whose digits have equal
// width, so the text does not shift as the seconds change.
std::shared_ptr<extension::CountdownLabel> countdown(const State& state, const ui::Font& font,
                                                     ui::Color color, ui::TextAlignment alignment) {
    auto c = extension::CountdownLabel::create(state.sleepTime);
    c->setFont(
        ui::Font::monospacedDigitSystemFontOfSize(font.pointSize(), ui::FontWeight::Regular));
    c->setTextColor(color);
    c->setTextAlignment(alignment);
    return c;
}

// The tint applies only when there is an image. Without a tint the image keeps its own rendering
// mode, as the signet does.
std::shared_ptr<ui::ImageView> image(ui::Image::Ptr img,
                                     std::optional<ui::Color> tint = std::nullopt) {
    auto v = std::make_shared<ui::ImageView>();
    // Tinted when drawn, so that a dynamic colour follows the appearance.
    if (img && tint) {
        img = img->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
        v->setTintColor(*tint);
    }
    v->setImage(std::move(img));
    v->setContentMode(ui::ContentMode::ScaleAspectFit);
    return v;
}

ui::Font title2() { return ui::Font::preferredFontForTextStyle(ui::FontTextStyle::Title2); }
ui::Font caption2() { return ui::Font::preferredFontForTextStyle(ui::FontTextStyle::Caption2); }

// A view that lays out its subviews with a function of its bounds.
class Laid : public ui::View {
public:
    // The stored function owns what it captures, so views captured by shared pointer live as long
    // as this one. Capturing this view itself that way would form a cycle and leak it.
    explicit Laid(std::function<void(const ui::Rect&)> layout) : layout_(std::move(layout)) {}
    void layoutSubviews() override { layout_(bounds()); }

private:
    std::function<void(const ui::Rect&)> layout_;
};

}  // namespace

// Searches from the end of the path, so the innermost ".app" folder wins:
// "/Apps/Tunora.app/PlugIns/W.appex" gives "/Apps/Tunora.app". Empty parts from doubled or
// trailing slashes are dropped, and the result is rebuilt with a leading slash.
std::optional<std::string> containingAppPath(const std::string& extensionPath) {
    std::vector<std::string> parts;
    for (const auto& part : foundation::StringUtils::componentsSeparatedBy(extensionPath, "/"))
        if (!part.empty()) parts.push_back(part);
    // The index is unsigned, so it is tested before it is decremented; an empty list skips the
    // loop.
    for (auto i = parts.size(); i-- > 0;) {
        // The size test must come first: for a shorter name the subtraction would wrap and compare
        // would throw.
        if (parts[i].size() >= 4 && parts[i].compare(parts[i].size() - 4, 4, ".app") == 0) {
            std::string path;
            for (std::size_t j = 0; j <= i; ++j) path += "/" + parts[j];
            return path;
        }
    }
    return std::nullopt;
}

foundation::Bundle& containingAppBundle() {
    // Resolved once, on the first call. The new bundle is deliberately not deleted, because
    // callers hold a reference to it.
    static auto* bundle = [] {
        if (auto path = containingAppPath(extensionBundle().resourcePath())) {
            std::error_code ec;
            // The error code overload reports a missing or unreadable folder as false instead of
            // throwing, which leads to the main bundle.
            if (std::filesystem::is_directory(*path, ec)) return new foundation::Bundle(*path);
        }
        return &foundation::Bundle::mainBundle();
    }();
    return *bundle;
}

// "Radio_Vantra" becomes "radio_vantra", then "radio_vantra.com", then "radio.com". Lower-casing
// has to come first, since the suffix is matched in lower case. The result is not checked here;
// appDomain() does that.
std::string appDomainForBundleName(const std::string& bundleName) {
    std::string domain = bundleName;
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (domain.find('.') == std::string::npos) domain += ".com";
    for (auto pos = domain.find("_vantra"); pos != std::string::npos; pos = domain.find("_vantra"))
        domain.erase(pos, 7);
    return domain;
}

namespace {

// A host name: letters, digits, "-" and ".", with a dot inside.
bool isHostName(const std::string& domain) {
    // Emptiness is tested first because front() and back() are undefined on an empty string.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find('.') == std::string::npos)
        return false;
    return std::all_of(domain.begin(), domain.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// The brand's first configured web domain, as the application's link rules read it.
std::string brandDomain() {
    const auto domains =
        foundation::Bundle::mainBundle().objectForInfoDictionaryKey("TNRBrandWebDomains");
    // The array type, its length and the type of its first element are checked in this order, so
    // nothing is read before it is known to exist.
    if (domains.isArray() && !domains.arrayValue().empty() && domains.arrayValue()[0].isString())
        return domains.arrayValue()[0].stringValue();
    return "tunora.de";
}

}  // namespace

// A bundle name "Tunora Radio" turns into "tunora radio.com", fails the host test on the space and
// gives way to the brand's domain.
std::string appDomain() {
    const std::string domain = appDomainForBundleName(
        containingAppBundle().objectForInfoDictionaryKey("CFBundleName").stringValue());
    // A bundle name that makes no host (this build's has a space) gives the brand's domain.
    return isHostName(domain) ? domain : brandDomain();
}

std::string sleepTimerLink() { return "https://www." + appDomain() + "/action/show_sleeptimer"; }

// The text and background use system colours that follow the light or dark appearance, unlike the
// island forms with their fixed colours.
LockScreenView::LockScreenView(const extension::ActivityViewContext& context) {
    const State state = stateOf(context);
    signet_ = image(assetImage(kSignet));
    domain_ = text(appDomain(), caption2(), ui::Color::label());
    countdown_ = countdown(state, title2(), ui::Color::label(), ui::TextAlignment::Center);
    auto station = std::make_shared<ui::View>();
    auto symbol = image(ui::Image::systemImageNamed("timer", 18), ui::Color::label());
    auto name = text(state.stationName, title2(), ui::Color::label(), ui::TextAlignment::Left);
    auto labelRow = std::make_shared<Laid>([symbol, name](const ui::Rect& b) {
        symbol->setFrame({0, (b.size.height - 22) / 2, 22, 22});
        name->setFrame({28, 0, std::max(0.0, b.size.width - 28), b.size.height});
    });
    labelRow->addSubview(symbol);
    labelRow->addSubview(name);
    station_ = labelRow;
    for (const auto& v : {signet_, domain_, countdown_, station_}) addSubview(v);
    setBackgroundColor(ui::Color::systemBackground());
}

// With bounds of 360 by 160 and a 44-point signet, the content is 330 by 130 at (15, 15). The left
// column is 90 wide and 66 high, so the signet lands at (38, 47) and the domain at y 95. The right
// column starts at x 113 and is 232 wide, which puts the countdown at (139, 48) and the station at
// y 80.
void LockScreenView::layoutSubviews() {
    // Inset 15: the signet over the domain on the leading side, the countdown (180 wide)
    // over the station on the trailing side, both centred vertically.
    const ui::Rect c = bounds().insetBy(15, 15);
    // The cast holds because the constructor fills signet_ from image(), which returns an
    // ImageView. Without an image, a 44-point square is reserved.
    const auto* signetView = static_cast<ui::ImageView*>(signet_.get());
    const ui::Size signet = signetView->image() ? signetView->image()->size() : ui::Size{44, 44};
    const double leftWidth = std::max(signet.width, 90.0);
    const double leftHeight = signet.height + 4 + 18;
    const double leftY = c.origin.y + (c.size.height - leftHeight) / 2;
    signet_->setFrame(
        {c.origin.x + (leftWidth - signet.width) / 2, leftY, signet.width, signet.height});
    domain_->setFrame({c.origin.x, leftY + signet.height + 4, leftWidth, 18});
    const double rightX = c.origin.x + leftWidth + 8;
    const double rightWidth = std::max(0.0, c.maxX() - rightX);
    const double rightY = c.origin.y + (c.size.height - 64) / 2;
    countdown_->setFrame({rightX + (rightWidth - std::min(180.0, rightWidth)) / 2, rightY,
                          std::min(180.0, rightWidth), 32});
    station_->setFrame({rightX, rightY + 32, rightWidth, 32});
}

extension::WidgetView SleepTimerWidget::lockScreen(const extension::ActivityViewContext& context) {
    return {std::make_shared<LockScreenView>(context), ""};
}

extension::WidgetView SleepTimerWidget::expanded(const extension::ActivityViewContext& context) {
    const State state = stateOf(context);
    auto signet = image(assetImage(kSignet));
    auto domain = text(appDomain(), title2(), kIslandText);
    domain->setAdjustsFontSizeToFitWidth(true);
    domain->setMinimumScaleFactor(0.5);
    auto symbol = image(ui::Image::systemImageNamed("timer", 50), kIslandText);
    auto clock = countdown(state, title2(), kGreen, ui::TextAlignment::Right);
    auto station = text(state.stationName,
                        ui::Font::preferredFontForTextStyle(ui::FontTextStyle::Body), kIslandText);
    station->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
    auto link = std::make_shared<ui::View>();
    auto linkSymbol = image(ui::Image::systemImageNamed("powersleep", 18), kGreen);
    auto linkText = text(localizedText("Change Timer"),
                         ui::Font::preferredFontForTextStyle(ui::FontTextStyle::Body), kGreen,
                         ui::TextAlignment::Left);
    link->addSubview(linkSymbol);
    link->addSubview(linkText);
    // For 360 by 160 the upper regions get 120 points: the signet spans y 12 to 84, the domain 88
    // to 116, and the link row 124 to 152. The station keeps 104 points free on both sides for the
    // leading and trailing regions. The function must not capture root, which owns it.
    auto root = std::make_shared<Laid>([=](const ui::Rect& b) {
        // Leading, trailing and centre regions over the bottom one.
        const double regionsHeight = b.size.height - 40;
        signet->setFrame({12, 12, 80, regionsHeight - 48});
        domain->setFrame({4, regionsHeight - 32, 96, 28});
        symbol->setFrame({b.size.width - 92, 12, 50, 50});
        clock->setFrame({b.size.width - 92, 66, 80, 32});
        station->setFrame({104, 12, b.size.width - 208, 28});
        link->setFrame({16, b.size.height - 36, b.size.width - 32, 28});
        linkSymbol->setFrame({0, 4, 20, 20});
        // This reads the link's bounds, so the link's own frame has to be set first. The link is a
        // plain view, and its children are placed from here.
        linkText->setFrame({26, 0, link->bounds().size.width - 26, 28});
    });
    for (const auto& v : std::vector<ui::View::Ptr>{signet, domain, symbol, clock, station, link})
        root->addSubview(v);
    root->setBackgroundColor(ui::Color::black());
    // Only the bottom region is the link; a tap elsewhere opens the application.
    return {root, "", {{link, sleepTimerLink()}}};
}

extension::WidgetView SleepTimerWidget::compactLeading(
    const extension::ActivityViewContext& context) {
    const State state = stateOf(context);
    auto signet = image(assetImage(kSignet));
    auto name = text(state.stationName, caption2(), kIslandText, ui::TextAlignment::Left);
    auto root = std::make_shared<Laid>([=](const ui::Rect& b) {
        signet->setFrame({0, (b.size.height - 20) / 2, 20, 20});
        // The name starts after the 20-point signet and a 4-point gap; the clamp keeps its width
        // from going negative in a narrow slot.
        name->setFrame({24, 0, std::max(0.0, b.size.width - 24), b.size.height});
    });
    root->addSubview(signet);
    root->addSubview(name);
    return {root, ""};
}

extension::WidgetView SleepTimerWidget::compactTrailing(
    const extension::ActivityViewContext& context) {
    const State state = stateOf(context);
    auto symbol = image(ui::Image::systemImageNamed("timer", 16), kGreen);
    auto clock = countdown(state, caption2(), kIslandText, ui::TextAlignment::Center);
    auto root = std::make_shared<Laid>([=](const ui::Rect& b) {
        // Symbol, gap and clock take 16 + 4 + 60 = 80 points, centred as a group: a width of 100
        // gives x 10 and the clock at 30. Below 80 the group starts at 0 and runs past the
        // trailing edge.
        const double x = std::max(0.0, (b.size.width - 80) / 2);
        symbol->setFrame({x, (b.size.height - 16) / 2, 16, 16});
        clock->setFrame({x + 20, 0, 60, b.size.height});
    });
    root->addSubview(symbol);
    root->addSubview(clock);
    return {root, ""};
}

// The state is not decoded here, so this form looks the same for any station or time.
extension::WidgetView SleepTimerWidget::minimal(const extension::ActivityViewContext&) {
    return {image(ui::Image::systemImageNamed("timer", 24), kGreen), ""};
}

// The five functions share one signature, so the compiler would not notice two of them being
// swapped; their order decides which form appears where.
extension::ActivityConfiguration SleepTimerWidget::body() {
    return {SleepTimerAttributes::TypeName,
            lockScreen,
            expanded,
            compactLeading,
            compactTrailing,
            minimal,
            kKeyline};
}

}  // namespace tunora::widget

/*
 * Builds and sizes a box whose description opens and closes on a tap. setupWithTitle fills the
 * views, works out which content there is and ends in expandInfo, which sets the line limit of the
 * text and the space below it. The surrounding page asks heightForWidth for the resulting height,
 * and viewDidLayoutSubviews then places the views with the same measurements. The text container's
 * line limit doubles as the open or closed state that a tap reads.
 */
#include "screens/details/ExpandableInfoViewController.h"

#include <cmath>

#include "foundation/Bundle.h"
#include "toolkit/UIColorRadio.h"
#include "toolkit/UIFontRadio.h"
#include "toolkit/UITextViewRadio.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextView.h"

namespace tunora {

namespace {

constexpr double kToggleDuration = 0.3;
constexpr double kExpandableInfoViewControllerMargin = 16;
constexpr double kTitleHeight = 24;
constexpr double kArrowSize = 16;
constexpr double kWebsiteHeight = 34;

// The same font has to be used for the HTML and for the label; when the named font can't be found,
// the light font of the toolkit steps in.
ui::Font descriptionFont() {
    return ui::Font::fontWithName("DINOffcPro-Light", 13)
        .value_or(UIFontRadio::tnr_offcLightFont());
}

// An empty string counts as missing, so it neither opens the box nor shows the website button.
bool filled(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

ExpandableInfoViewController::ExpandableInfoViewController() = default;

void ExpandableInfoViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& root = *view();
    root.setAccessibilityIdentifier("ExpandableInfoViewController");
    root.setClipsToBounds(true);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier("ExpandableInfoViewController.titleLabel");
    titleLabel_->setFont(UIFontRadio::tnr_headerTextFont());
    titleLabel_->setTextColor(UIColorRadio::grey100Color());
    descriptionLabel_ = std::make_shared<ui::TextView>();
    descriptionLabel_->setAccessibilityIdentifier("ExpandableInfoViewController.descriptionLabel");
    descriptionLabel_->setEditable(false);
    descriptionLabel_->setSelectable(false);
    // The text view takes no touches itself, so a tap on the text reaches touchesEnded of the box.
    descriptionLabel_->setUserInteractionEnabled(false);
    descriptionLabel_->setBackgroundColor(ui::Color::clear());
    // Without insets and line padding the text starts at the same left edge as the title, and its
    // measured height is that of the lines alone.
    descriptionLabel_->setTextContainerInset({0, 0, 0, 0});
    // This is a copy: changes to it take effect only through setTextContainer.
    auto container = descriptionLabel_->textContainer();
    container.lineFragmentPadding = 0;
    container.lineBreakMode = ui::LineBreakMode::ByTruncatingTail;
    container.maximumNumberOfLines = int(kCollapsedLines);
    descriptionLabel_->setTextContainer(container);
    descriptionLabel_->setFont(descriptionFont());
    descriptionLabel_->setTextColor(UIColorRadio::grey80Color());
    arrowIV_ = std::make_shared<ui::ImageView>();
    arrowIV_->setAccessibilityIdentifier("ExpandableInfoViewController.arrowIV");
    if (auto arrow = ui::Image::named("downArrow"))
        arrowIV_->setImage(arrow->withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate));
    arrowIV_->setTintColor(UIColorRadio::grey80Color());
    arrowIV_->setContentMode(ui::ContentMode::ScaleAspectFit);
    websiteBtn_ = std::make_shared<ui::Button>();
    websiteBtn_->setAccessibilityIdentifier("ExpandableInfoViewController.websiteBtn");
    websiteBtn_->setTitleColor(UIColorRadio::radioGreenColor());
    websiteBtn_->titleLabel()->setFont(UIFontRadio::tnr_bodyTextFont());
    websiteBtn_->setHidden(true);
    for (auto v : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, descriptionLabel_,
                                                                   arrowIV_, websiteBtn_})
        root.addSubview(v);
}

void ExpandableInfoViewController::setupWithTitle(std::optional<std::string> title,
                                                  std::optional<std::string> description,
                                                  std::optional<std::string> website) {
    // The views are made in viewDidLoad, so the box can be filled before it has ever been shown.
    loadViewIfNeeded();
    titleLabel_->setText(title.value_or(""));
    // The cached height is keyed by the label's text, width, lines and font size, not by the HTML,
    // so it is dropped whenever the content is set.
    measured_.reset();
    UITextViewRadio::setHtml(
        *descriptionLabel_,
        description ? std::optional<std::string_view>(*description) : std::nullopt,
        descriptionFont());
    gotDescription_ = filled(description);
    gotWebsiteUrl_ = filled(website);
    gotContentToExpand_ = gotDescription_ || gotWebsiteUrl_;
    arrowIV_->setHidden(!gotContentToExpand_);
    descriptionLabel_->setHidden(!gotContentToExpand_);
    websiteBtn_->setHidden(!gotWebsiteUrl_);
    // A website alone still makes the box expandable; the placeholder text then gives the
    // collapsed box something to show.
    if (gotWebsiteUrl_ && !gotDescription_)
        descriptionLabel_->setText(
            foundation::LocalizedString("tnr_label_details_description_unavailable"));
    // Assistive technology reads the description as the text view's value.
    descriptionLabel_->setAccessibilityValue(descriptionLabel_->text());
    // New content starts collapsed and without animation, even if the box was open before.
    expandInfo(false, false);
}

// The controller must be owned by a shared pointer, because shared_from_this is called below; this
// holds for setupWithTitle too, which ends here.
void ExpandableInfoViewController::expandInfo(bool expand, bool animated) {
    loadViewIfNeeded();
    expanded_ = expand;
    auto container = descriptionLabel_->textContainer();
    // A limit of 0 means as many lines as the text needs.
    container.maximumNumberOfLines = expand ? 0 : int(kCollapsedLines);
    descriptionLabel_->setTextContainer(container);
    if (expand) {
        // The space under the text. With a website, 50 holds a gap of 8, the button of 34 and
        // another 8. Without content, -16 takes back room that heightForWidth adds for a text that
        // isn't there.
        descriptionBottom_ = !gotContentToExpand_ ? -16 : gotWebsiteUrl_ ? 50 : 16;
    } else {
        // Hidden before the collapse is animated, so the button doesn't hang over the shrinking
        // box; on expanding it appears only after the animation has finished.
        websiteBtn_->setHidden(true);
        descriptionBottom_ = gotContentToExpand_ ? 16 : -16;
    }
    if (auto* super = view()->superview()) super->setNeedsLayout();
    std::weak_ptr<ExpandableInfoViewController> weak =
        std::static_pointer_cast<ExpandableInfoViewController>(shared_from_this());
    // The referencing view's container places the box among the page's modules: it is the
    // one to lay out again with the box's new height.
    auto referencing = referencing_.lock();
    ui::View* page = referencing ? referencing.get() : nullptr;
    if (page && page->superview()) page = page->superview();
    if (!animated) {
        // The next layout pass places the box; a forced pass here would lay out the whole
        // page (all its lists) once more, before the page is even on screen.
        view()->setNeedsLayout();
        if (referencing) referencing->setNeedsLayout();
        if (page) page->setNeedsLayout();
        // Half a turn points the arrow up; -2π is a full turn, which as a transform is the resting
        // position.
        arrowIV_->setTransform(ui::AffineTransform::rotation(expand ? M_PI : -2 * M_PI));
        websiteBtn_->setHidden(!(expand && gotWebsiteUrl_));
        return;
    }
    ui::View::animate(
        kToggleDuration,
        [this, referencing, page, expand] {
            // Marking the views first and forcing the layout inside the animation block is what
            // makes the new frames, and those of the modules around the box, move along with it.
            view()->setNeedsLayout();
            if (referencing) {
                referencing->setNeedsLayout();
                page->setNeedsLayout();
                page->layoutIfNeeded();
            }
            arrowIV_->setTransform(ui::AffineTransform::rotation(expand ? M_PI : -2 * M_PI));
        },
        [weak, expand](bool) {
            // The box may be gone by the time the animation ends, so the completion holds it only
            // weakly.
            auto self = weak.lock();
            if (!self) return;
            self->websiteBtn_->setHidden(!(expand && self->gotWebsiteUrl_));
        });
}

void ExpandableInfoViewController::touchesEnded(const std::vector<ui::Touch*>&, const ui::Event&) {
    if (!gotContentToExpand_) return;
    // A line limit of 2 means collapsed, so the tap expands; a limit of 0 means open, so it
    // collapses.
    expandInfo(descriptionLabel_->textContainer().maximumNumberOfLines == int(kCollapsedLines),
               true);
}

// Adds up margin 16, title 24, gap 8, the text and the space below it. A collapsed text 30 high
// gives 48 + 30 + 16 = 94; expanded with a website and the same text it is 128. Without content 48
// - 16 = 32 is raised to the minimum of 56.
double ExpandableInfoViewController::heightForWidth(double width) {
    loadViewIfNeeded();
    double h = kExpandableInfoViewControllerMargin + kTitleHeight + 8;
    if (!descriptionLabel_->isHidden())
        h += descriptionHeight(width - 2 * kExpandableInfoViewControllerMargin - kArrowSize - 8);
    h += descriptionBottom_;
    return std::max(h, kExpandableInfoViewControllerMargin + kTitleHeight +
                           kExpandableInfoViewControllerMargin);
}

double ExpandableInfoViewController::descriptionHeight(double textWidth) {
    const int lines = descriptionLabel_->textContainer().maximumNumberOfLines;
    const double points = descriptionLabel_->font().pointSize();
    const auto& text = descriptionLabel_->text();
    // Any input that changes the height is compared here, so expanding, a new width or another
    // font size each cause one new measurement.
    if (!measured_ || measured_->width != textWidth || measured_->lines != lines ||
        measured_->points != points || measured_->text != text)
        measured_ = Measured{textWidth, lines, points, text,
                             descriptionLabel_->sizeThatFits({textWidth, 1e6}).height};
    return measured_->height;
}

void ExpandableInfoViewController::layoutBox(double width) {
    titleLabel_->setFrame({kExpandableInfoViewControllerMargin, kExpandableInfoViewControllerMargin,
                           width - 2 * kExpandableInfoViewControllerMargin - kArrowSize - 8,
                           kTitleHeight});
    arrowIV_->setFrame({width - kExpandableInfoViewControllerMargin - kArrowSize,
                        kExpandableInfoViewControllerMargin + 4, kArrowSize, kArrowSize});
    // This must stay the same formula as in heightForWidth, or the text would wrap differently
    // from the height reserved for it. A box 320 wide leaves 320 - 32 - 16 - 8 = 264.
    const double textWidth = width - 2 * kExpandableInfoViewControllerMargin - kArrowSize - 8;
    const double textHeight = descriptionLabel_->isHidden() ? 0 : descriptionHeight(textWidth);
    const double y = kExpandableInfoViewControllerMargin + kTitleHeight + 8;
    descriptionLabel_->setFrame({kExpandableInfoViewControllerMargin, y, textWidth, textHeight});
    websiteBtn_->setFrame({kExpandableInfoViewControllerMargin, y + textHeight + 8,
                           width - 2 * kExpandableInfoViewControllerMargin, kWebsiteHeight});
}

void ExpandableInfoViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    layoutBox(view()->bounds().size.width);
}

}  // namespace tunora

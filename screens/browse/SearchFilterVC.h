#pragma once
// The search filter sheet over the lower half of the screen: language chips (several at
// once) and publish-date chips (one at a time). Every tap is stored and re-runs the open
// searches at once; a tap outside the sheet's content closes it.
#include "foundation/NotificationCenter.h"
#include <memory>
#include <string>
#include <vector>

#include "toolkit/HalfwaysPresentationController.h"
#include "ui/GestureRecognizer.h"
#include "ui/ViewController.h"

namespace ui {
class Button;
class LayoutConstraint;
class ScrollView;
class StackView;
class View;
}  // namespace ui

namespace tunora {

class SearchSuggestionVC;

class SearchFilterVC : public ui::ViewController,
                       public CloseSearchFilterResponder,
                       public ui::GestureRecognizerDelegate {
public:
    using Ptr = std::shared_ptr<SearchFilterVC>;
    static constexpr const char* kScene = "SearchFilterVC";
    SearchFilterVC();
    ~SearchFilterVC() override;
    const char* className() const override { return "SearchFilterVC"; }

    const std::shared_ptr<SearchSuggestionVC>& recentSearchesSuggestionVC() const {
        return languagesVC_;
    }
    const std::shared_ptr<SearchSuggestionVC>& frequentSearchesSuggestionVC() const {
        return datesVC_;
    }
    const std::shared_ptr<ui::View>& recentSearchesContainer() const { return languages_; }
    const std::shared_ptr<ui::View>& frequentSearchesContainer() const { return dates_; }
    const std::shared_ptr<ui::Button>& filterHeadlineButton() const { return headline_; }
    const std::shared_ptr<ui::View>& headerView() const { return header_; }
    const std::shared_ptr<ui::StackView>& stackView() const { return stack_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<ui::LayoutConstraint>& topContraint() const { return top_; }

    // The language chips: for each configured language (in order) the display name of the
    // first podcast language tag whose system name it matches (like[cd], the entry being
    // the pattern). Also the chip's system name.
    struct LanguageChip {
        std::string name, systemName;
    };
    static std::vector<LanguageChip> languageChips();

    void closeSearchFilterVC(const std::any& sender) override;
    bool gestureRecognizerShouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch&) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

private:
    void dropLanguagesWithoutChip(const std::vector<LanguageChip>& chips);
    // The language chips from the lists as they stand; again when either list arrives while
    // the sheet is up (opened before the start-up's fetches answered).
    void reloadLanguageChips();

    std::vector<foundation::NotificationCenter::ObserverToken> observers_;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>(0);

    std::shared_ptr<SearchSuggestionVC> languagesVC_, datesVC_;
    std::shared_ptr<ui::View> languages_, dates_, header_;
    std::shared_ptr<ui::Button> headline_;
    std::shared_ptr<ui::StackView> stack_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::LayoutConstraint> top_;
    std::shared_ptr<ui::GestureRecognizer> tap_;
};

}  // namespace tunora

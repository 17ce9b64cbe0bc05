/*
 * Declares a template with a title fixed at creation and sections that are replaced only as a
 * whole.
 */
#pragma once
// A titled list of sections.
#include <vector>

#include "car/ListSection.h"
#include "car/Template.h"

namespace car {

class ListTemplate : public Template {
public:
    using Ptr = std::shared_ptr<ListTemplate>;
    static Ptr create(std::string title, std::vector<ListSection> sections);
    const char* className() const override { return "ListTemplate"; }

    const std::string& title() const { return title_; }
    // The reference shows the current sections; updateSections replaces what it refers to, so do
    // not keep iterators across it.
    const std::vector<ListSection>& sections() const { return sections_; }
    void updateSections(std::vector<ListSection> sections);

private:
    std::string title_;
    std::vector<ListSection> sections_;
};

}  // namespace car

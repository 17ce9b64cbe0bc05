#pragma once
// The root of the car's stack: one tab per template, the first selected.
#include <vector>

#include "car/Template.h"

namespace car {

class TabBarTemplate : public Template {
public:
    using Ptr = std::shared_ptr<TabBarTemplate>;
    static Ptr create(std::vector<Template::Ptr> templates);
    const char* className() const override { return "TabBarTemplate"; }

    const std::vector<Template::Ptr>& templates() const { return templates_; }
    // Replaces the tabs; the selection keeps its index while it exists.
    void updateTemplates(std::vector<Template::Ptr> templates);
    std::size_t selectedIndex() const { return selected_; }
    Template::Ptr selectedTemplate() const;
    // False for an index past the tabs.
    bool selectTemplateAtIndex(std::size_t index);

private:
    std::vector<Template::Ptr> templates_;
    std::size_t selected_ = 0;
};

}  // namespace car

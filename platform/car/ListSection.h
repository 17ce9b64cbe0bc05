#pragma once
// A section of a list template: its rows and an optional header text.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "car/ListTemplateItem.h"

namespace car {

class ListSection {
public:
    ListSection() = default;
    explicit ListSection(std::vector<ListTemplateItem::Ptr> items,
                         std::optional<std::string> header = std::nullopt)
        : items_(std::move(items)), header_(std::move(header)) {}
    const std::vector<ListTemplateItem::Ptr>& items() const { return items_; }
    const std::optional<std::string>& header() const { return header_; }

private:
    std::vector<ListTemplateItem::Ptr> items_;
    std::optional<std::string> header_;
};

}  // namespace car

#pragma once
// A view of a collection that is queued for reuse by identifier (cells, headers).
#include <string>

#include "ui/CollectionViewLayoutAttributes.h"
#include "ui/View.h"

namespace ui {

class CollectionReusableView : public View {
public:
    using Ptr = std::shared_ptr<CollectionReusableView>;
    explicit CollectionReusableView(std::string reuseIdentifier = {})
        : reuseIdentifier_(std::move(reuseIdentifier)) {}
    const char* className() const override { return "CollectionReusableView"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

private:
    std::string reuseIdentifier_;
};

}  // namespace ui

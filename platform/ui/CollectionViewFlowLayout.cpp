/*
 * Breaks each section's items into lines across the view and stacks the lines along the scrolling
 * axis, with an optional header and footer. prepareLayout computes every frame once into flat
 * lists; the query methods only read those lists, so they answer from the last prepareLayout.
 * Sizes and spacings come from the delegate when it implements the flow layout interface,
 * otherwise from the layout's own properties.
 */
#include "ui/CollectionViewFlowLayout.h"

#include <algorithm>

#include "ui/CollectionView.h"

namespace ui {

// These defaults hand back the layout's own properties, so a delegate can override one question
// and leave the rest uniform.
Size CollectionViewDelegateFlowLayout::sizeForItemAtIndexPath(CollectionView&,
                                                              CollectionViewFlowLayout& l,
                                                              const IndexPath&) {
    return l.itemSize();
}
EdgeInsets CollectionViewDelegateFlowLayout::insetForSectionAtIndex(CollectionView&,
                                                                    CollectionViewFlowLayout& l,
                                                                    long) {
    return l.sectionInset();
}
double CollectionViewDelegateFlowLayout::minimumLineSpacingForSectionAtIndex(
    CollectionView&, CollectionViewFlowLayout& l, long) {
    return l.minimumLineSpacing();
}
double CollectionViewDelegateFlowLayout::minimumInteritemSpacingForSectionAtIndex(
    CollectionView&, CollectionViewFlowLayout& l, long) {
    return l.minimumInteritemSpacing();
}
Size CollectionViewDelegateFlowLayout::referenceSizeForHeaderInSection(CollectionView&,
                                                                       CollectionViewFlowLayout& l,
                                                                       long) {
    return l.headerReferenceSize();
}
Size CollectionViewDelegateFlowLayout::referenceSizeForFooterInSection(CollectionView&,
                                                                       CollectionViewFlowLayout& l,
                                                                       long) {
    return l.footerReferenceSize();
}

std::vector<double> CollectionViewFlowLayout::arrangeLine(const std::vector<double>& lengths,
                                                          double start, double length,
                                                          double spacing, bool lastLine) const {
    std::vector<double> out;
    double used = 0;
    for (double l : lengths) used += l;
    // A lone item on a line that is not the last is centred: start 10, length 300 and an item of
    // 200 give 60. Returning here also keeps the division below from dividing by zero.
    if (lengths.size() == 1 && !lastLine) {
        out.push_back(start + (length - used) / 2);
        return out;
    }
    // Full lines are justified by widening the gap: three items of 80 in 300 leave 60, so each of
    // the two gaps is 30. The last line keeps the plain spacing and stays packed at the start.
    double gap = spacing;
    if (!lastLine)
        gap = std::max(spacing, (length - used) / static_cast<double>(lengths.size() - 1));
    double x = start;
    for (double l : lengths) {
        out.push_back(x);
        x += l + gap;
    }
    return out;
}

void CollectionViewFlowLayout::prepareLayout() {
    // Cleared before the null check, so a layout without a collection view finds no elements.
    items_.clear();
    supplementary_.clear();
    sectionItems_.clear();
    CollectionView* cv = collectionView();
    if (!cv) return;
    auto* flow = dynamic_cast<CollectionViewDelegateFlowLayout*>(cv->collectionDelegate());
    bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
    Size bounds = cv->bounds().size;
    EdgeInsets adjusted = cv->adjustedContentInset();
    // Along: the scrolling axis; across: the axis lines fill.
    double across = vertical ? bounds.width - adjusted.left - adjusted.right
                             : bounds.height - adjusted.top - adjusted.bottom;
    auto along = [&](Size s) { return vertical ? s.height : s.width; };
    auto acrossOf = [&](Size s) { return vertical ? s.width : s.height; };
    // Takes scrolling-axis values first and swaps them as needed: (100, 10, 44, 80) becomes x 10,
    // y 100, width 80, height 44 when vertical, and x 100, y 10, width 44, height 80 when
    // horizontal.
    auto rect = [&](double a, double c, double alongLen, double acrossLen) {
        return vertical ? Rect{c, a, acrossLen, alongLen} : Rect{a, c, alongLen, acrossLen};
    };
    double pos = 0;
    long sections = cv->numberOfSections();
    sectionItems_.resize(sections);
    for (long s = 0; s < sections; ++s) {
        EdgeInsets inset = flow ? flow->insetForSectionAtIndex(*cv, *this, s) : sectionInset_;
        double lineSpacing =
            flow ? flow->minimumLineSpacingForSectionAtIndex(*cv, *this, s) : lineSpacing_;
        double itemSpacing = flow ? flow->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s)
                                  : interitemSpacing_;
        Size header = flow ? flow->referenceSizeForHeaderInSection(*cv, *this, s) : headerSize_;
        Size footer = flow ? flow->referenceSizeForFooterInSection(*cv, *this, s) : footerSize_;
        // Only the length along the scrolling axis counts: zero means no header, and the other
        // dimension is replaced by the full width across, outside the section inset.
        if (along(header) > 0) {
            supplementary_.push_back({{s, 0},
                                      rect(pos, 0, along(header), across),
                                      CollectionElementCategory::SupplementaryView,
                                      CollectionElementKindSectionHeader});
            pos += along(header);
        }
        // The inset splits by axis: two sides pad the section along the scroll, the other two
        // narrow its lines. Vertically, 320 across with 16 left and right gives lines starting at
        // 16, 288 long.
        double insetBefore = vertical ? inset.top : inset.left;
        double insetAfter = vertical ? inset.bottom : inset.right;
        double lineStart = vertical ? inset.left : inset.top;
        double lineLength = across - lineStart - (vertical ? inset.right : inset.bottom);
        pos += insetBefore;
        long n = cv->numberOfItemsInSection(s);
        // Sizes are all settled before any line is filled, since a measured size can change where
        // lines break.
        std::vector<Size> sizes(n);
        bool selfSizing = estimatedSize_.width != 0 || estimatedSize_.height != 0;
        for (long i = 0; i < n; ++i) {
            sizes[i] = flow ? flow->sizeForItemAtIndexPath(*cv, *this, {s, i}) : itemSize_;
            if (selfSizing) {
                // With the automatic size there is no usable estimate, so the delegate's or
                // layout's item size serves as the guess.
                Size guess = estimatedSize_ == kAutomaticSize ? sizes[i] : estimatedSize_;
                sizes[i] = cv->fittingSizeForItemAtIndexPath({s, i}, guess);
            }
        }
        long i = 0;
        bool firstLine = true;
        while (i < n) {
            // Fill one line.
            long j = i;
            double used = 0;
            while (j < n) {
                double add = acrossOf(sizes[j]) + (j > i ? itemSpacing : 0);
                // The first item is accepted whatever its size, so an oversized one gets its own
                // line and the loop advances. With length 320, items of 100 and spacing 10, the
                // third brings the total to exactly 320 and fits; the tolerance keeps rounding
                // from pushing it out.
                if (j > i && used + add > lineLength + 1e-9) break;
                used += add;
                ++j;
            }
            // Added before every line but the first, so no spacing trails the section: three lines
            // of 50 with spacing 10 take 170.
            if (!firstLine) pos += lineSpacing;
            firstLine = false;
            std::vector<double> lengths;
            double thickness = 0;
            for (long k = i; k < j; ++k) {
                lengths.push_back(acrossOf(sizes[k]));
                thickness = std::max(thickness, along(sizes[k]));
            }
            auto starts = arrangeLine(lengths, lineStart, lineLength, itemSpacing, j == n);
            for (long k = i; k < j; ++k) {
                Size sz = sizes[k];
                // Items are centred across the line's thickness.
                double a = pos + (thickness - along(sz)) / 2;
                // Stores an index, not a pointer, because items_ may reallocate as it grows. Rows
                // are pushed in order, so entry k belongs to row k.
                sectionItems_[s].push_back(items_.size());
                items_.push_back({{s, k}, rect(a, starts[k - i], along(sz), acrossOf(sz))});
            }
            pos += thickness;
            i = j;
        }
        // Both insets count even for a section without items.
        pos += insetAfter;
        if (along(footer) > 0) {
            supplementary_.push_back({{s, 0},
                                      rect(pos, 0, along(footer), across),
                                      CollectionElementCategory::SupplementaryView,
                                      CollectionElementKindSectionFooter});
            pos += along(footer);
        }
    }
    contentSize_ = vertical ? Size{across, pos} : Size{pos, across};
}

std::vector<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<CollectionViewLayoutAttributes> out;
    // A linear scan over every item, with headers and footers appended after the items.
    for (auto& a : items_)
        if (a.frame.intersects(rect)) out.push_back(a);
    for (auto& a : supplementary_)
        if (a.frame.intersects(rect)) out.push_back(a);
    return out;
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath& ip) const {
    // Paths outside the prepared sections and rows yield nullopt, as does any path before the
    // first prepareLayout.
    if (ip.section < 0 || ip.section >= static_cast<long>(sectionItems_.size()))
        return std::nullopt;
    auto& s = sectionItems_[ip.section];
    if (ip.row < 0 || ip.row >= static_cast<long>(s.size())) return std::nullopt;
    return items_[s[ip.row]];
}

std::optional<CollectionViewLayoutAttributes>
CollectionViewFlowLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                               const IndexPath& ip) const {
    // The row is ignored, as a section has at most one header and one footer: path {2, 5} finds
    // the same header as {2, 0}.
    for (auto& a : supplementary_)
        if (a.elementKind == kind && a.indexPath.section == ip.section) return a;
    return std::nullopt;
}

}  // namespace ui

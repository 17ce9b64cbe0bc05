#pragma once
// What the routes set on the root screen of a tab: the segment its own page opens on, and
// the results page the search tab shows next (from the stored search scope).
namespace tunora {

class TabRootRouting {
public:
    virtual ~TabRootRouting() = default;
    // The page under the search bar opens on this segment (my radio 0, my podcasts 1).
    virtual void setBeforeSearchInitialSegmentIndex(long index) = 0;
    // The page under the search bar switches to this segment now.
    virtual void jumpBeforeSearchToIndex(long index) = 0;
    // Shows the results page named by the stored "SearchScope" and removes the key.
    virtual void checkSearchTargetScope() = 0;
    // The segment the page under the search bar shows (0 when it has none).
    virtual long beforeSearchSegmentIndex() const = 0;
    // The selected tab was tapped again with this root on top: true when the root scrolled
    // or reset itself; otherwise the tab bar scrolls its first list to the top.
    virtual bool tabTappedAgain() { return false; }
};

}  // namespace tunora

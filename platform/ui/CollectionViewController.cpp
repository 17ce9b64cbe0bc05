/*
 * Builds a screen-sized collection view around the layout chosen at construction and supplies its
 * data. Selection is cleared before each appearance unless that is switched off.
 */
#include "ui/CollectionViewController.h"

#include "ui/CollectionViewFlowLayout.h"
#include "ui/Screen.h"

namespace ui {

CollectionViewController::CollectionViewController(std::shared_ptr<CollectionViewLayout> layout)
    : layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

void CollectionViewController::loadView() {
    auto collection = std::make_shared<CollectionView>(Screen::mainScreen().bounds(), layout_);
    collection->setDataSource(this);
    collection->setDelegate(this);
    setView(collection);
}

// The cast is unchecked, so a subclass that overrides loadView must still set a CollectionView.
CollectionView& CollectionViewController::collectionView() {
    return static_cast<CollectionView&>(*view());
}

CollectionViewCell::Ptr CollectionViewController::cellForItemAtIndexPath(CollectionView&,
                                                                         const IndexPath&) {
    // Only asked for when a subclass reports items without building their cells.
    return std::make_shared<CollectionViewCell>();
}

void CollectionViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!clearsSelection_) return;
    // The selected paths come as a copied vector, so deselecting inside the loop cannot disturb
    // the iteration.
    for (const IndexPath& ip : collectionView().indexPathsForSelectedItems())
        collectionView().deselectItemAtIndexPath(ip, animated);
}

}  // namespace ui

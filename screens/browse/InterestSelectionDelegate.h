#pragma once
// What a chip view of the interests kind tells the screen that hosts it, by the row the host
// knows each chip by.
namespace tunora {

class InterestSelectionDelegate {
public:
    virtual ~InterestSelectionDelegate() = default;
    virtual void selectedInterestAtRow(long row) = 0;
    virtual void unselectedInterestAtRow(long row) = 0;
    // Asked before a chip may be selected; deselection is never asked.
    virtual bool shouldSelectItemAtRow(long row) = 0;
};

}  // namespace tunora

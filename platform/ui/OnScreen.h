#pragma once
// Whether any of a view can be seen now: in a window that is not minimised, neither it nor
// an ancestor hidden or transparent, and some of it inside every clipping ancestor (a page
// scrolled out of its scroll view cannot be seen). Timers that only move what is seen ask
// this before they do work nobody would see.
namespace ui {

class View;

bool isOnScreen(const View& view);

}  // namespace ui

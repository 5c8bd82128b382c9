// Which view a dialog gets. In order: the window (a display, $DISPLAY or
// $WAYLAND_DISPLAY, and the helper program beside the calling module), the
// terminal (a controlling terminal that stdin or stderr is attached to),
// else headless.
//
// LUMORA_UI=window|terminal|headless forces one kind (window and terminal
// still fall back to headless when they cannot open). Tests install their
// own view (usually a ScriptedView) with setViewFactoryForTest, or, for a
// library they load, set LUMORA_UI=scripted with LUMORA_UI_SCRIPT and
// LUMORA_UI_RECORD (see ScriptedView::fromFiles).
#pragma once
#include <functional>
#include <memory>

#include "ui/view.h"

namespace ui {

// Opens a view for the layout; `moduleAddress` is any address inside the
// library or program that shows the dialog (the helper is looked up beside
// it). Never null: headless always opens.
std::unique_ptr<View> openView(const DialogLayout& layout, const void* moduleAddress);

// The factory's view is used (and opened) instead of the chosen one while
// installed; pass {} to remove it. The factory may hand out a view that the
// test keeps (see borrowedView).
using ViewFactory = std::function<std::unique_ptr<View>()>;
void setViewFactoryForTest(ViewFactory factory);

// A view object that forwards to one the caller owns, so a test can keep
// its ScriptedView and read what was recorded after the dialog ended.
std::unique_ptr<View> borrowedView(View& view);

}  // namespace ui

/*
 * Keeps a page's texts in texts_, so they can be set before a view exists and are replayed when
 * one is attached.
 */
#include "manager/page.h"

namespace manager {

void Page::attach(ui::FormView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  for (const auto& [id, text] : texts_) view_->setText(id, text);
}

std::string Page::text(int controlId) const {
  // An attached view answers first; texts_ is consulted only without one.
  if (view_ != nullptr) return view_->text(controlId);
  const auto found = texts_.find(controlId);
  return found == texts_.end() ? std::string() : found->second;
}

void Page::setText(int controlId, const std::string& text) {
  texts_[controlId] = text;
  if (view_ != nullptr) view_->setText(controlId, text);
}

void Page::refresh() {
  if (view_ != nullptr) view_->refresh();
}

}  // namespace manager

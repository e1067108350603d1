/*
 * Keeps two lists for each owner: components_ names everything constructed with it as owner, and
 * owned_ holds those it must delete. A component enters and leaves components_ through its own
 * constructor and destructor.
 */
#include "engine/storage/Component.h"

#include <algorithm>

#include "algorithms/Errors.h"

namespace vdb {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Must run while components_ is still alive, because each freed component erases itself from it.
  DestroyComponents();
  // Components that others hold outlive their owner: they forget it.
  for (TComponent* component : components_) component->owner_ = nullptr;
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() {
  while (!owned_.empty()) {
    std::unique_ptr<TComponent> component = std::move(owned_.back());
    // Taken off the list before it is destroyed, so its destructor finds owned_ without it.
    owned_.pop_back();
    component.reset();
  }
}

void TComponent::FreeOwned(TComponent* component) {
  auto found = std::find_if(owned_.begin(), owned_.end(),
                            [component](const auto& owned) { return owned.get() == component; });
  if (found == owned_.end()) return;
  // Moved out first, so the destructor runs at the end of the function, after the erase is
  // complete.
  std::unique_ptr<TComponent> freed = std::move(*found);
  owned_.erase(found);
}

bool TComponent::Owns(const TComponent* component) const {
  return std::any_of(owned_.begin(), owned_.end(),
                     [component](const auto& owned) { return owned.get() == component; });
}

std::string TComponent::ComponentMessage(const std::string& message) const {
  return name_.empty() ? message : Format("%s: %s", name_, message);
}

void TComponent::ComponentError(const std::string& message) const {
  throw EDatabaseError(ComponentMessage(message));
}

}  // namespace vdb

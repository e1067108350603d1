#pragma once
// The component base of the engine's databases and sessions: a name (for messages made on the
// component's behalf and for AutoSessionName) and an owner that lists its components and frees
// the ones it was given to own. Not thread-safe: a component belongs to one thread.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vdb {

// The silent end of an operation the user cancelled (the password dialog's Cancel); error
// reports show nothing for it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

class TComponent {
 public:
  // The owner, when given, lists this component until it is destroyed (not owned by default:
  // see MakeOwned).
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  // The components whose owner this is, in order of construction.
  const std::vector<TComponent*>& Components() const { return components_; }

  // Makes a component with this one as its owner, which frees it with itself (or earlier, by
  // FreeOwned). T's constructor takes the owner first.
  template <typename T, typename... Args>
  T* MakeOwned(Args&&... args) {
    auto component = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* made = component.get();
    owned_.push_back(std::move(component));
    return made;
  }
  // Frees a component made by MakeOwned of this owner; any other is left alone.
  void FreeOwned(TComponent* component);
  bool Owns(const TComponent* component) const;

  // The message as a check on behalf of this component reports it: "%s: %s" with the name when
  // the name is not empty.
  std::string ComponentMessage(const std::string& message) const;
  [[noreturn]] void ComponentError(const std::string& message) const;

 protected:
  // Frees the owned components, newest first. A derived destructor calls it before it tears
  // down what those components still use.
  void DestroyComponents();

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<std::unique_ptr<TComponent>> owned_;
};

}  // namespace vdb

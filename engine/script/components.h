// The setup's components and their selection states.
#pragma once

#include <string>
#include <vector>

namespace vornik {

struct Component {
  std::string name;
  bool selected = false;
  std::string description;
};

class ComponentTable {
 public:
  void Clear() { components_.clear(); }
  // Adds the component, or updates the one of that name (letter case ignored).
  void DefineComponent(const std::string& name, bool selected, const std::string& description);
  const Component* Find(const std::string& name) const;
  const std::vector<Component>& All() const { return components_; }

 private:
  std::vector<Component> components_;
};

ComponentTable& Components();

// The component every setup has, always selected.
inline constexpr char kPredefinedComponent[] = "VESK-PREDEF-COMPONENT";

}  // namespace vornik

#include "engine/script/components.h"

#include "formats/text.h"

namespace vornik {

void ComponentTable::DefineComponent(const std::string& name, bool selected, const std::string& description) {
  for (auto& c : components_)
    if (EqualsNoCase(c.name, name)) {
      c.selected = selected;
      c.description = description;
      return;
    }
  components_.push_back(Component{name, selected, description});
}

const Component* ComponentTable::Find(const std::string& name) const {
  for (const auto& c : components_)
    if (EqualsNoCase(c.name, name)) return &c;
  return nullptr;
}

ComponentTable& Components() {
  static ComponentTable table;
  return table;
}

}  // namespace vornik

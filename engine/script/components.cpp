/*
 * Holds one process-wide table of components: parallel name and state lists (index k in both), a
 * list of name/size pairs, and name lists for deleted, hidden and locked components, all matched
 * without regard to case. Statements and state-file loading change the table through Components().
 * The dialog operations read it to fill a tree or check list, and write checks back by index.
 * Hidden and locked marks reach descendants by walking backslash-separated name levels. Sizes add
 * up over selected, non-deleted components minus the previous installation's size, and FormatSize
 * turns byte counts into grouped text with a unit.
 */
#include "engine/script/components.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/script/engine_texts.h"
#include "engine/script/host.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Equal length is required first, then an exact or upper-cased comparison, so case folding runs
// only for same-length names.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && (a == b || AnsiUpperCase(a) == AnsiUpperCase(b));
}

int Find(const TextList& list, const std::string& name) {
  std::string upper;  // made once, and only when an entry of the same length differs
  for (size_t k = 0; k < list.size(); ++k) {
    const std::string& entry = list[k];
    if (entry.size() != name.size()) continue;
    if (entry == name) return static_cast<int>(k);
    if (upper.empty()) upper = AnsiUpperCase(name);
    if (AnsiUpperCase(entry) == upper) return static_cast<int>(k);
  }
  return -1;
}

// The name with its last level removed; empty for a top-level name.
std::string ParentLevel(const std::string& name) {
  size_t slash = name.rfind('\\');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// Tries the name, then each shorter level: "A\B\C", "A\B", "A". "ProgramX" never matches
// "Program", because only whole levels are cut off.
bool AnyLevelIn(const TextList& list, std::string name) {
  for (; !name.empty(); name = ParentLevel(name))
    if (Find(list, name) >= 0) return true;
  return false;
}

}  // namespace

// Assigning a fresh table also resets the previous size and the data folder.
void ComponentTable::Clear() { *this = ComponentTable(); }

int ComponentTable::IndexOf(const std::string& name) const { return Find(names_, name); }

void ComponentTable::DefineComponent(const std::string& name, bool selected, const std::string& description) {
  // A new name is appended at the next index. A known name keeps its index and is taken off the
  // deleted list.
  int k = IndexOf(name);
  if (k < 0) {
    names_.push_back(name);
    k = Count() - 1;
  } else {
    int d = Find(deleted_, name);
    if (d >= 0) deleted_.erase(deleted_.begin() + d);
  }
  if (descriptions_.size() <= static_cast<size_t>(k)) descriptions_.resize(k + 1);
  descriptions_[k] = description;
  bool hasSize = false;
  for (size_t p = 0; p < sizes_.size(); p += 2) hasSize = hasSize || SameName(sizes_[p], name);
  // A "0" pair is added only when the name has no pair yet, so a size given earlier through
  // AddSizePair or SetSize is kept.
  if (!hasSize) sizes_.insert(sizes_.end(), {name, "0"});
  if (states_.size() <= static_cast<size_t>(k)) states_.resize(k + 1);
  // Only an empty state is set, so a redefinition keeps the existing state: defined FALSE and then
  // again TRUE, a component stays FALSE.
  if (states_[k].empty()) states_[k] = BoolText(selected);
}

bool ComponentTable::Selected(const std::string& name) const {
  int k = IndexOf(name);
  return k >= 0 && !Deleted(name) && ToBool(states_[k]);
}

void ComponentTable::SetSelected(const std::string& name, bool selected) {
  int k = IndexOf(name);
  if (k >= 0) SetSelected(k, selected);
}

void ComponentTable::SetSelected(int index, bool selected) {
  if (index >= 0 && index < Count()) states_[index] = BoolText(selected);
}

std::string ComponentTable::Description(const std::string& name) const {
  int k = IndexOf(name);
  return k >= 0 && static_cast<size_t>(k) < descriptions_.size() ? descriptions_[k] : std::string();
}

int64_t ComponentTable::Size(const std::string& name) const {
  // Only the first pair of the name counts, and a size that does not parse reads as 0.
  for (size_t p = 0; p + 1 < sizes_.size(); p += 2)
    if (SameName(sizes_[p], name)) return ParseInt64(sizes_[p + 1]).value_or(0);
  return 0;
}

void ComponentTable::SetSize(const std::string& name, int64_t size) {
  if (!Exists(name)) return;
  std::string upper = AnsiUpperCase(name);
  for (size_t p = 0; p + 1 < sizes_.size(); p += 2)
    if (AnsiUpperCase(sizes_[p]) == upper) {
      sizes_[p + 1] = std::to_string(size);
      return;
    }
  AddSizePair(name, size);
}

void ComponentTable::AddSizePair(const std::string& name, int64_t size) {
  sizes_.insert(sizes_.end(), {name, std::to_string(size)});
}

bool ComponentTable::Deleted(const std::string& name) const { return Find(deleted_, name) >= 0; }
bool ComponentTable::Hidden(const std::string& name) const { return Find(hidden_, name) >= 0; }
bool ComponentTable::Locked(const std::string& name) const { return Find(locked_, name) >= 0; }
bool ComponentTable::HiddenEffective(const std::string& name) const { return AnyLevelIn(hidden_, name); }
bool ComponentTable::LockedEffective(const std::string& name) const { return AnyLevelIn(locked_, name); }

void ComponentTable::Delete(const std::string& name) {
  if (Exists(name) && !Deleted(name)) deleted_.push_back(name);
}

namespace {
// Adding appends the name only when the component exists and is not listed yet. Removing drops the
// first match whether the component exists or not. SetVisible(false) and SetChoice(false) are the
// adding calls.
void Mark(TextList& list, const std::string& name, bool add, bool exists) {
  int k = Find(list, name);
  if (!add) {
    if (k >= 0) list.erase(list.begin() + k);
  } else if (exists && k < 0) {
    list.push_back(name);
  }
}
}  // namespace

void ComponentTable::SetVisible(const std::string& name, bool visible) { Mark(hidden_, name, !visible, Exists(name)); }
void ComponentTable::SetChoice(const std::string& name, bool choice) { Mark(locked_, name, !choice, Exists(name)); }

int64_t ComponentTable::SelectedSize() const {
  // one pass over each list (a maintenance run's start adds up a whole table)
  std::unordered_map<std::string, int64_t> sizes;  // upper-cased name -> the first pair's size
  // The map keeps the first pair for each name, as Size does. A component with no pair adds
  // nothing.
  for (size_t p = 0; p + 1 < sizes_.size(); p += 2)
    sizes.emplace(AnsiUpperCase(sizes_[p]), ParseInt64(sizes_[p + 1]).value_or(0));
  std::unordered_set<std::string> deleted;
  for (const auto& name : deleted_) deleted.insert(AnsiUpperCase(name));
  int64_t sum = 0;
  for (size_t k = 0; k < names_.size(); ++k) {
    if (k >= states_.size() || !ToBool(states_[k])) continue;
    const std::string upper = AnsiUpperCase(names_[k]);
    if (deleted.count(upper)) continue;
    auto it = sizes.find(upper);
    if (it != sizes.end()) sum += it->second;
  }
  return sum;
}

// For example, A 100 selected, B 50 deleted and C 7 unselected give 100. With a previous size of
// 150 the result is -50.
int64_t ComponentTable::SpaceNeeded() const { return SelectedSize() - previousSize_; }

ComponentTable& Components() {
  static ComponentTable table;
  return table;
}

void FillComponentTree(ComponentTreeView& tree) {
  const ComponentTable& t = Components();
  tree.RemoveAllNodes();
  for (int i = 0; i < t.Count(); ++i) {
    const std::string& name = t.Name(i);
    // The predefined component, deleted ones and effectively hidden ones are left out, so a hidden
    // level drops all its descendants too.
    if (name == kPredefinedComponent || t.Deleted(name) || t.HiddenEffective(name)) continue;
    ComponentTreeView::Node node = 0;
    size_t start = 0;
    for (;;) {
      size_t slash = name.find('\\', start);
      // Each level is looked up among the current node's children without regard to case, and
      // appended when missing. So "Program\Help" defined before "Program" creates a level node
      // that "Program" then reuses.
      std::string level = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      ComponentTreeView::Node found = 0;
      for (auto c = tree.FirstChild(node); c; c = tree.NextSibling(c))
        if (SameName(tree.NodeText(c), level)) {
          found = c;
          break;
        }
      node = found ? found : tree.AppendNode(node, level);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Only the node for the full name gets a picture and data; pure level nodes keep the defaults.
    // The data is index + 1, so 0 means no component.
    tree.SetNodePicture(node, t.State(i) == "TRUE" ? 1 : 0);
    tree.SetNodeData(node, i + 1);
  }
}

void FillComponentList(ComponentCheckList& list) {
  const ComponentTable& t = Components();
  list.RemoveAllItems();
  for (int i = 0; i < t.Count(); ++i) {
    const std::string& name = t.Name(i);
    // Only top-level names appear here, and only the component's own hidden mark counts.
    if (name == kPredefinedComponent || t.Deleted(name) || t.Hidden(name) || name.find('\\') != std::string::npos)
      continue;
    list.AppendItem(name, t.State(i) == "TRUE");
  }
}

void ApplyComponentChecks(ComponentCheckList& list) {
  ComponentTable& t = Components();
  for (int k = 0; k < list.ItemCount(); ++k) {
    std::string item = list.ItemText(k);
    bool checked = list.ItemChecked(k);
    std::string prefix = AnsiUpperCase(item);
    for (int i = 0; i < t.Count(); ++i) {
      // The item text works as a prefix without regard to case, so "Tools" also reaches
      // "ToolsExtra". The item order therefore decides which check wins.
      if (AnsiUpperCase(t.Name(i)).compare(0, prefix.size(), prefix) != 0) continue;
      // A component that is locked itself or under a locked level keeps its state.
      if (!t.LockedEffective(t.Name(i))) t.SetSelected(i, checked);
      // A top-level item shows the state of the last component it matched, so a locked component
      // shows its real state again.
      if (item.find('\\') == std::string::npos) list.SetItemChecked(k, t.State(i) == "TRUE");
    }
  }
}

int64_t FreeSpaceAtTarget() {
  std::string target = ExpandPathText(GetVariable("TARGETDIR"));
  if (target.empty()) return -1;
  return HostFreeDiskSpace(target);
}

std::string FormatSize(int64_t n) {
  int64_t number = n;
  int unit = 6;  // "bytes"
  // Negative sizes always stay in bytes. From 1048576 on, a value is divided by 1024, and from
  // 1073741824 on by 1048576, so 1048576 becomes 1024 of the next unit.
  if (n >= 1048576) {
    if (n < 1073741824) {
      number = n / 1024;
      unit = 7;
    } else {
      number = n / 1048576;
      unit = 8;
    }
  }
  // Negating through uint64_t turns INT64_MIN into its magnitude without overflow.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  std::string digits = std::to_string(magnitude);
  std::string grouped;
  for (size_t k = 0; k < digits.size(); ++k) {
    // A comma goes before each digit whose remaining count is a multiple of three. "1048575" gets
    // commas before positions 1 and 4: "1,048,575".
    if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
    grouped += digits[k];
  }
  return (n < 0 ? "-" : "") + grouped + " " + EngineText(unit);
}

std::string ComponentSizeText(const std::string& name) { return FormatSize(Components().Size(name)); }
std::string SpaceNeededText() { return FormatSize(Components().SpaceNeeded()); }
std::string FreeSpaceText() { return FormatSize(FreeSpaceAtTarget()); }
std::string SpaceLeftText() { return FormatSize(FreeSpaceAtTarget() - Components().SpaceNeeded()); }

}  // namespace vornik

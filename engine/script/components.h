// The setup's components and their selection states, the component state file, and the
// operations the wizard dialogs use to show and change them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/script/component_views.h"
#include "formats/payload.h"
#include "formats/text.h"

namespace vornik {

// Component names compare without regard to letter case (the active code page's rules).
class ComponentTable {
 public:
  void Clear();
  // Adds the component, or updates the description of the one of that name (its state is
  // kept; a deleted one is no longer deleted).
  void DefineComponent(const std::string& name, bool selected, const std::string& description);
  bool Exists(const std::string& name) const { return IndexOf(name) >= 0; }
  // 0-based index in definition order; -1 when not defined.
  int IndexOf(const std::string& name) const;
  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int index) const { return names_[index]; }
  const std::string& State(int index) const { return states_[index]; }
  // Exists, not deleted, and its state is true.
  bool Selected(const std::string& name) const;
  void SetSelected(const std::string& name, bool selected);
  void SetSelected(int index, bool selected);
  std::string Description(const std::string& name) const;
  // The size of the first pair of that name; 0 when none.
  int64_t Size(const std::string& name) const;
  // Replaces the first pair's size or appends a pair; only for a defined component.
  void SetSize(const std::string& name, int64_t size);
  // Only the pair (for sizes given before the component is defined: the payload's table).
  void AddSizePair(const std::string& name, int64_t size);

  bool Deleted(const std::string& name) const;
  bool Hidden(const std::string& name) const;
  bool Locked(const std::string& name) const;
  // The component or one of its ancestor levels is hidden, respectively locked.
  bool HiddenEffective(const std::string& name) const;
  bool LockedEffective(const std::string& name) const;
  // "Delete Component", "Set Component Visibility", "Set Component Choice".
  void Delete(const std::string& name);
  void SetVisible(const std::string& name, bool visible);
  void SetChoice(const std::string& name, bool choice);

  // The selected, non-deleted components' sizes minus the previously installed size.
  int64_t SpaceNeeded() const;
  int64_t SelectedSize() const;
  // The size of the selection of a maintenance run's loaded state file (0 otherwise).
  void SetPreviouslyInstalledSize(int64_t size) { previousSize_ = size; }
  int64_t PreviouslyInstalledSize() const { return previousSize_; }
  // The data folder of the state file (DATADIR source), short form.
  const std::string& DataFolder() const { return dataFolder_; }
  void SetDataFolder(const std::string& folder) { dataFolder_ = folder; }

  // The state file: full form, or refreshing an existing file (its component sections and
  // the four lines after them kept, the persistent variables and the trailer rewritten).
  // `dataFolder` false: an empty line instead of the data folder. False when the file could
  // not be written.
  bool Save(const std::string& file, bool full, bool dataFolder) const;
  // Loads a state file; false (and nothing changed) when it is missing or not a state file
  // written by this system. `merge`: only the states of the components the script defined.
  // `dropSizes`: the sizes are read and ignored (an older installation's file).
  bool Load(const std::string& file, bool merge, bool dropSizes = false);
  // The same from the file's contents.
  bool LoadText(const std::string& text, bool merge, bool dropSizes = false);
  std::string SaveText(bool dataFolder) const;

  const TextList& DeletedNames() const { return deleted_; }
  const TextList& HiddenNames() const { return hidden_; }
  const TextList& LockedNames() const { return locked_; }

 private:
  TextList names_, states_, descriptions_, sizes_, deleted_, hidden_, locked_;
  int64_t previousSize_ = 0;
  std::string dataFolder_;
};

ComponentTable& Components();

// The component every setup has, always selected (its size: the files of no component).
inline constexpr const char* kPredefinedComponent = kSetupComponent;

// The operations of the wizard dialogs.
void FillComponentTree(ComponentTreeView& tree);
void FillComponentList(ComponentCheckList& list);
void ApplyComponentChecks(ComponentCheckList& list);
// The bytes free for the user on the drive of TARGETDIR; -1 when TARGETDIR is empty.
int64_t FreeSpaceAtTarget();
// A size as shown to the user: "1,024 KB" and the like, units from the engine texts.
std::string FormatSize(int64_t bytes);
// The figures the information labels of the dialogs show, each through FormatSize: the
// component's size, the space needed, the free space, and the free space left.
std::string ComponentSizeText(const std::string& name);
std::string SpaceNeededText();
std::string FreeSpaceText();
std::string SpaceLeftText();

}  // namespace vornik

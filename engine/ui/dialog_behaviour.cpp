// What a dialog does while it is on screen: the control handlers, the Tag actions of
// clickable controls, target-folder composition, live controls, information labels, rules,
// the scroll watch, the per-second timer and the window's own behaviour.
#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <map>

#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/run_outcome.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_internal.h"
#include "engine/ui/main_window.h"
#include "formats/dialog_rules.h"
#include "formats/text_lines.h"

namespace vornik::dialogs {

// Control handlers are looked up by name in a table built on first use and run through RunHandler,
// and ControlNotification maps WM_COMMAND, WM_NOTIFY and scroll messages to a control's event
// names and fires the handler bound to each. Most handlers store the control's value in the
// variable named by its hint, then refresh information labels and live controls and reapply the
// dialog rules. SuppressControlEvents is raised while RefreshLiveControls writes controls, so
// value handlers return early and programmatic writes do not feed back into variables.
// ProgrammaticChecks counts scopes in which tree selection and check-list notifications are
// ignored. A tree check-box click is posted to the dialog window as WM_APP + 1 with the control
// and node, and ComponentNodeMessage takes such a pair later.
bool SuppressControlEvents = false;

namespace {

// The largest int, written into a watched control's MaxLength once it has been seen scrolled to
// its end; rules can test that value, and CheckScrolledToEnd stops checking once it is set.
constexpr int kScrolledToEnd = 2147483647;
constexpr int kTextCancelQuestion = 40;

// The normalised TARGETDIR and its tail below the nearest existing folder, recorded when a
// dialog window is shown.
std::string RecordedTarget, TargetFolderTail;

// The variable name is the hint passed through PlainOrWrappedName and ToUpperAZ; a control without
// a hint stores nothing.
void Store(const DialogControl& c, const std::string& value, const char* origin) {
  if (c.hint.empty()) return;
  DefineVariable(ToUpperAZ(PlainOrWrappedName(c.hint)), value, origin);
}

// LB_GETSEL is positive only for a selected item, so 0 and the negative error value both leave an
// item out; indexes assume ControlItems lists the items in the list box's order.
std::vector<std::string> SelectedListItems(const DialogControl& c) {
  std::vector<std::string> items = ControlItems(c), chosen;
  for (size_t i = 0; i < items.size(); ++i)
    if (SendMessageA(c.hwnd, LB_GETSEL, i, 0) > 0) chosen.push_back(items[i]);
  return chosen;
}

// Indexes assume ControlItems lists the items in the list view's order.
std::vector<std::string> CheckedItems(const DialogControl& c) {
  std::vector<std::string> items = ControlItems(c), chosen;
  for (size_t i = 0; i < items.size(); ++i)
    if (ListView_GetCheckState(c.hwnd, UINT(i))) chosen.push_back(items[i]);
  return chosen;
}

// Every item is followed by the marker, the last one too: {"a", "b"} gives "a$NEWLINE$b$NEWLINE$",
// and no items give an empty text.
std::string JoinWithNewlineMarkers(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& s : items) text += s + "$NEWLINE$";
  return text;
}

// The focus moves to the dialog's own child whose tab order follows the control's.
void FocusNextInTabOrder(DialogControl& c) {
  // Only controls placed directly on the dialog take part, and the next one in tab order must have
  // a window; otherwise the focus stays where it is.
  if (c.parent) return;
  for (auto& other : c.dialog->controls)
    if (!other->parent && other->tabOrder == c.tabOrder + 1 && other->hwnd) {
      SetFocus(other->hwnd);
      return;
    }
}

// --- the component tree and check list over their windows --------------------------------

class TreeWindow : public ComponentTreeView {
 public:
  // Node values are the tree's HTREEITEM handles cast to Node; the adapter only borrows the window
  // handle.
  explicit TreeWindow(HWND hwnd) : hwnd_(hwnd) {}
  void RemoveAllNodes() override { TreeView_DeleteAllItems(hwnd_); }
  Node FirstChild(Node parent) override {
    // A null parent stands for the tree's top level.
    return Node(parent ? TreeView_GetChild(hwnd_, HTREEITEM(parent)) : TreeView_GetRoot(hwnd_));
  }
  Node NextSibling(Node node) override { return Node(TreeView_GetNextSibling(hwnd_, HTREEITEM(node))); }
  // Text longer than 511 characters comes back cut to fit the buffer.
  std::string NodeText(Node node) override {
    char buffer[512] = "";
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    item.hItem = HTREEITEM(node);
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(hwnd_, TVM_GETITEMA, 0, LPARAM(&item));
    return buffer;
  }
  // A new node gets state image 1, the empty box in a check-box tree, and a zero item data until
  // SetNodeData.
  Node AppendNode(Node parent, const std::string& text) override {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent ? HTREEITEM(parent) : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = const_cast<char*>(text.c_str());
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    insert.item.state = INDEXTOSTATEIMAGEMASK(1);
    return Node(SendMessageA(hwnd_, TVM_INSERTITEMA, 0, LPARAM(&insert)));
  }
  void SetNodePicture(Node node, int picture) override {
    // the check box of a component node shows its selection
    TreeView_SetCheckState(hwnd_, HTREEITEM(node), picture == 1);
  }
  void SetNodeData(Node node, intptr_t data) override {
    TVITEMA item{};
    item.mask = TVIF_PARAM;
    item.hItem = HTREEITEM(node);
    item.lParam = data;
    SendMessageA(hwnd_, TVM_SETITEMA, 0, LPARAM(&item));
  }

 private:
  HWND hwnd_;
};

// Holds a reference to the control, so the control must outlive the adapter; clearing goes through
// SetControlItems and the other calls go to the list view.
class CheckListWindow : public ComponentCheckList {
 public:
  explicit CheckListWindow(DialogControl& c) : c_(c) {}
  void RemoveAllItems() override { SetControlItems(c_, {}); }
  int ItemCount() override { return int(SendMessageA(c_.hwnd, LVM_GETITEMCOUNT, 0, 0)); }
  void AppendItem(const std::string& text, bool checked) override {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // The new item goes at the end, its index being the current count.
    item.iItem = ItemCount();
    item.pszText = const_cast<char*>(text.c_str());
    int at = int(SendMessageA(c_.hwnd, LVM_INSERTITEMA, 0, LPARAM(&item)));
    ListView_SetCheckState(c_.hwnd, at, checked);
  }
  // An out-of-range index, negative ones included after the size_t conversion, gives an empty
  // text.
  std::string ItemText(int item) override {
    std::vector<std::string> items = ControlItems(c_);
    return size_t(item) < items.size() ? items[size_t(item)] : std::string();
  }
  bool ItemChecked(int item) override { return ListView_GetCheckState(c_.hwnd, item) != 0; }
  void SetItemChecked(int item, bool checked) override { ListView_SetCheckState(c_.hwnd, item, checked); }

 private:
  DialogControl& c_;
};

// Programmatic changes of check marks send the same notifications as the user's clicks.
int ProgrammaticChecks = 0;
// A counter rather than a flag, so nested scopes leave notifications ignored until the outermost
// one ends.
struct ProgrammaticScope {
  ProgrammaticScope() { ++ProgrammaticChecks; }
  ~ProgrammaticScope() { --ProgrammaticChecks; }
};

HTREEITEM SelectedNode(const DialogControl& c) { return TreeView_GetSelection(c.hwnd); }

// Walks up through the parents, putting each text in front: node "Docs" under "Main" gives
// "Main\Docs".
std::string NodePath(const DialogControl& c, HTREEITEM node) {
  TreeWindow tree(c.hwnd);
  std::string path;
  for (HTREEITEM n = node; n; n = TreeView_GetParent(c.hwnd, n))
    path = tree.NodeText(ComponentTreeView::Node(n)) + (path.empty() ? "" : "\\" + path);
  return path;
}

// The node of the component path among `first` and its siblings and their descendants.
HTREEITEM NodeOfPath(const DialogControl& c, HTREEITEM first, const std::string& path) {
  for (HTREEITEM n = first; n; n = TreeView_GetNextSibling(c.hwnd, n)) {
    if (EqualsNoCase(NodePath(c, n), path)) return n;
    if (HTREEITEM below = NodeOfPath(c, TreeView_GetChild(c.hwnd, n), path)) return below;
  }
  return nullptr;
}

// What the component popup needs of the tree: the components below and above a node by
// their names, the locked ones fixed, and the node's check box as its picture.
ComponentTreeAccess ComponentTreeAccessOf(DialogControl& c) {
  // children gives only direct children: for node "A", "A\B" is one, while "A\B\C" is not, because
  // a backslash follows the prefix.
  ComponentTreeAccess access;
  access.children = [](const std::string& node) {
    std::vector<std::string> children;
    const ComponentTable& table = Components();
    const std::string prefix = node + "\\";
    for (int i = 0; i < table.Count(); ++i) {
      const std::string& name = table.Name(i);
      if (StartsWithNoCase(name, prefix) && name.find('\\', prefix.size()) == std::string::npos)
        children.push_back(name);
    }
    return children;
  };
  // "A\B" gives "A"; a top-level name gives an empty text.
  access.parent = [](const std::string& node) {
    size_t at = node.rfind('\\');
    return at == std::string::npos ? std::string() : node.substr(0, at);
  };
  access.fixed = [](const std::string& node) { return Components().LockedEffective(node); };
  HWND tree = c.hwnd;
  // Captures the control by reference, so the access must not outlive it; the check box is set
  // inside a ProgrammaticScope so its notifications are ignored.
  access.picture = [tree, &c](const std::string& node, bool selected) {
    if (HTREEITEM n = NodeOfPath(c, TreeView_GetRoot(tree), node)) {
      ProgrammaticScope scope;
      TreeView_SetCheckState(tree, n, selected);
    }
  };
  return access;
}

// The user changed a component node's check box: the component and the components below it
// follow, unless locked; the tree then shows the states again.
void ComponentNodeToggled(DialogControl& c, HTREEITEM node) {
  // TreeView_GetCheckState gives 1 for a checked box, 0 for an empty one and -1 when the node has
  // no box, so only 1 counts as checked.
  bool checked = TreeView_GetCheckState(c.hwnd, node) == 1;
  std::string path = NodePath(c, node);
  ComponentTable& table = Components();
  for (int i = 0; i < table.Count(); ++i) {
    const std::string& name = table.Name(i);
    // Matches the node's own component and names that continue with a backslash: "A\B" covers
    // "A\B\C" but not "A\BC".
    bool below = EqualsNoCase(name, path) || StartsWithNoCase(name, path + "\\");
    if (below && !table.LockedEffective(name)) table.SetSelected(i, checked);
  }
  // Rebuilding the tree shows the table's states again, so a locked component's box returns to its
  // kept state.
  FillComponentTreeView(c);
  RefreshInfoLabels(*c.dialog);
  ApplyDialogRules(*c.dialog);
}

// --- the Tag actions --------------------------------------------------------------------

std::string BrowseForFolder(HWND owner) {
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  LPITEMIDLIST list = SHBrowseForFolderW(&info);
  if (!list) return {};
  wchar_t wide[MAX_PATH] = L"";
  SHGetPathFromIDListW(list, wide);
  CoTaskMemFree(list);
  char ansi[MAX_PATH * 2] = "";
  WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
  std::string path = ansi;
  // WideCharToMultiByte puts '?' for characters the ANSI code page lacks, and '?' cannot appear in
  // a real path, so its presence means the conversion lost something.
  if (path.find('?') != std::string::npos) {
    // characters the code page cannot hold: the short form of the Unicode path
    wchar_t shortPath[MAX_PATH] = L"";
    // When GetShortPathNameW fails, the lossy conversion is kept.
    if (GetShortPathNameW(wide, shortPath, MAX_PATH))
      WideCharToMultiByte(CP_ACP, 0, shortPath, -1, ansi, sizeof ansi, nullptr, nullptr);
    path = ansi;
  }
  return path;
}

// With RecordedTarget "C:\Program Files\App\Sub" and tail "App\Sub", picking "D:\Tools" gives
// "D:\Tools\App\Sub", while picking "C:\Program Files" keeps the recorded target because it starts
// with that text; an empty folder clears the edits, and with nothing recorded the folder itself is
// used.
void Compose(TPoolTemplate& d, const std::string& folder) {
  std::string r = RecordedTarget.empty() ? folder : RecordedTarget;
  if (folder.empty())
    r.clear();
  else if (!StartsWithNoCase(r, folder))
    r = IncludeTrailingBackslash(folder) + TargetFolderTail;
  // Only edits with tag 2 receive the path, and each then runs Edit1Change directly so its
  // variable and the dependent controls follow.
  for (auto& c : d.controls)
    if (c->kind == Kind::Edit && c->tag == 2) {
      SetControlText(*c, r);
      RunHandler(*c, "Edit1Change");
    }
  RefreshInfoLabels(d);
  ApplyDialogRules(d);
}

// The result starts at -1 and stays so for suppressed events, unknown tags and a refused cancel.
void ClickAction(DialogControl& c) {
  TPoolTemplate& d = *c.dialog;
  d.result = -1;
  if (SuppressControlEvents) return;
  switch (c.tag) {
    case 1:
      d.result = 6;
      break;
    case 2:
      d.result = 7;
      break;
    case 3: {
      // The taskbar alert is raised while the question is on screen and dropped afterwards,
      // whatever the answer.
      SetTaskbarAlert(true, false, false);
      int answer = MessageBoxA(d.hwnd, EngineText(kTextCancelQuestion).c_str(), WizardCaption().c_str(),
                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      SetTaskbarAlert(false, false, true);
      if (answer == IDYES) {
        AssignVariable("VESK_IsCancelled", "TRUE", "ShowDesign");
        NoteRunOutcome(kExitUserCancelled, "the user cancelled the setup");
        // The clicked control is disabled once the cancel is confirmed.
        if (c.hwnd) EnableWindow(c.hwnd, FALSE);
        d.result = 2;
      }
      break;
    }
    case 4: {
      std::string folder = BrowseForFolder(d.hwnd);
      if (!folder.empty()) Compose(d, folder);
      break;
    }
    case 5:
      d.result = 8;
      d.resultText = c.name;
      break;
    case 6: {
      std::string folder = BrowseForFolder(d.hwnd);
      if (!folder.empty()) {
        // The folder goes, with a trailing backslash, into the variable named by the control's own
        // name rather than its hint.
        DefineVariable(ToUpperAZ(c.name), IncludeTrailingBackslash(folder), "SetCustomDirectoryEditText");
        RefreshInfoLabels(d);
        RefreshLiveControls(d);
      }
      break;
    }
    default:
      break;
  }
  // Rules are reapplied after every click that is not suppressed, even when nothing changed.
  ApplyDialogRules(d);
}

// The path goes to the hint variable; a control with tag 1 also composes the tag 2 edits from
// composeWith, which for file lists is the file's folder.
void FolderPicked(DialogControl& c, const std::string& path, const std::string& composeWith, const char* origin) {
  if (SuppressControlEvents) return;
  Store(c, path, origin);
  RefreshLiveControls(*c.dialog);
  if (c.tag == 1) Compose(*c.dialog, composeWith);
  ApplyDialogRules(*c.dialog);
}

using Handler = std::function<void(DialogControl&, LPARAM)>;

// Built once, on the first call; std::less<> lets find take any string-like key without building a
// std::string.
const std::map<std::string, Handler, std::less<>>& Handlers() {
  static const std::map<std::string, Handler, std::less<>> table = [] {
    std::map<std::string, Handler, std::less<>> t;
    for (const char* name : {"Label1Click", "GlowLabel1Click", "Button1Click", "AeroButton1Click",
                             "AeroBackButton1Click", "AeroPngButton1Click", "RzBmpButton1Click", "BitBtn1Click",
                             "SpeedButton1Click", "Image1Click", "Shape1MouseUp"})
      t[name] = [](DialogControl& c, LPARAM) { ClickAction(c); };
    t["Edit1Change"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      std::string text = ControlText(c);
      Store(c, text, "Edit1Change");
      RefreshInfoLabels(*c.dialog);
      RefreshLiveControls(*c.dialog);
      ApplyDialogRules(*c.dialog);
      // When the typed text reaches maxLength exactly, the focus moves to the next control in tab
      // order.
      if (c.maxLength > 0 && int(text.size()) == c.maxLength) FocusNextInTabOrder(c);
    };
    t["MaskEdit1Change"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      Store(c, ControlText(c), "MaskEdit1Change");
      RefreshInfoLabels(*c.dialog);
      RefreshLiveControls(*c.dialog);
      ApplyDialogRules(*c.dialog);
    };
    // Runs even while events are suppressed; it moves on only with no selection, the caret at the
    // end and the text at least maxLength long.
    t["MaskEdit1KeyUp"] = [](DialogControl& c, LPARAM) {
      DWORD from = 0, to = 0;
      SendMessageA(c.hwnd, EM_GETSEL, WPARAM(&from), LPARAM(&to));
      int length = GetWindowTextLengthA(c.hwnd);
      if (from == to && c.maxLength > 0 && length >= c.maxLength && int(from) >= length) FocusNextInTabOrder(c);
    };
    for (const char* name : {"Memo1Change", "RichEdit1Change"})
      t[name] = [name](DialogControl& c, LPARAM) {
        if (SuppressControlEvents) return;
        Store(c, EncodeNewlines(ControlText(c)), name);
        RefreshInfoLabels(*c.dialog);
        ApplyDialogRules(*c.dialog);
      };
    t["CheckBox1Click"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      Store(c, BoolText(ControlChecked(c)), "CheckBox1Click");
      ApplyDialogRules(*c.dialog);
    };
    // Every radio button with a hint is stored, not only the clicked one, so the buttons that lost
    // their mark become false.
    t["RadioButton1Click"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      for (auto& other : c.dialog->controls)
        if (other->kind == Kind::RadioButton && !other->hint.empty())
          Store(*other, BoolText(ControlChecked(*other)), "RadioButton1Click");
      ApplyDialogRules(*c.dialog);
    };
    t["ListBox1Click"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      std::vector<std::string> chosen = SelectedListItems(c);
      int at = int(SendMessageA(c.hwnd, LB_GETCURSEL, 0, 0));
      // In a single-selection list the current item is stored when LB_GETSEL reported none; the
      // index assumes ControlItems holds at least that many items.
      if (!c.multiSelect && chosen.empty() && at >= 0) chosen.push_back(ControlItems(c)[size_t(at)]);
      Store(c, JoinWithNewlineMarkers(chosen), "ListBox1Click");
      ApplyDialogRules(*c.dialog);
    };
    for (const char* name : {"ComboBox1Change", "ComboBox1Click"})
      t[name] = [name](DialogControl& c, LPARAM selectionChanged) {
        if (SuppressControlEvents) return;
        std::string text = ControlText(c);
        int at = int(SendMessageA(c.hwnd, CB_GETCURSEL, 0, 0));
        // detail is 1 for a selection change, where the edit text may still hold the previous
        // value, so the selected item's text is taken instead.
        if (selectionChanged && at >= 0) text = ControlItems(c)[size_t(at)];
        Store(c, text, name);
        ApplyDialogRules(*c.dialog);
      };
    t["TrackBar1Change"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      // The trackbar's position is stored as a decimal number.
      Store(c, std::to_string(SendMessageA(c.hwnd, TBM_GETPOS, 0, 0)), "TrackBar1Change");
      ApplyDialogRules(*c.dialog);
    };
    t["CheckListBox1Click"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      // The first selected item; with none, nothing happens and the rules are not reapplied.
      int at = int(SendMessageA(c.hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
      if (at < 0) return;
      if (c.tag == 1) {
        c.dialog->selectedComponentPath = ControlItems(c)[size_t(at)];
        RefreshInfoLabels(*c.dialog);
      }
      ApplyDialogRules(*c.dialog);
    };
    // Not guarded by SuppressControlEvents; ControlNotification only fires it outside suppression
    // and programmatic scopes.
    t["CheckListBox1ClickCheck"] = [](DialogControl& c, LPARAM) {
      if (c.tag == 1) {
        ProgrammaticScope scope;
        CheckListWindow list(c);
        // A tag 1 list is the component list: its checks go into the components and the list's
        // checks may change, inside a ProgrammaticScope so those changes do not fire again.
        ApplyComponentChecks(list);
        RefreshInfoLabels(*c.dialog);
      } else {
        Store(c, JoinWithNewlineMarkers(CheckedItems(c)), "CheckListBox1ClickCheck");
      }
      ApplyDialogRules(*c.dialog);
    };
    t["TreeView1Change"] = [](DialogControl& c, LPARAM) {
      if (SuppressControlEvents) return;
      HTREEITEM node = SelectedNode(c);
      if (!node) return;
      TreeWindow tree(c.hwnd);
      // The variable gets the node's own text, while a tag 1 tree also records the node's full
      // path for the information labels.
      Store(c, tree.NodeText(ComponentTreeView::Node(node)), "TreeView1Change");
      if (c.tag == 1) {
        c.dialog->selectedComponentPath = NodePath(c, node);
        RefreshInfoLabels(*c.dialog);
      }
      ApplyDialogRules(*c.dialog);
    };
    for (const char* name : {"TreeView1MouseUp", "TreeView1KeyUp"})
      t[name] = [](DialogControl& c, LPARAM) {
        RefreshInfoLabels(*c.dialog);
        ApplyDialogRules(*c.dialog);
      };
    t["DirectoryListBox1Change"] = [](DialogControl& c, LPARAM) {
      std::string folder = ControlText(c);
      FolderPicked(c, folder, folder, "DirectoryListBox1Change");
    };
    // These names share copies of the same handler.
    t["PTShellTree1Change"] = t["DirectoryListBox1Change"];
    t["PTShellList1FolderChanged"] = t["DirectoryListBox1Change"];
    t["PTShellCombo1Change"] = t["DirectoryListBox1Change"];
    t["FileListBox1Change"] = [](DialogControl& c, LPARAM) {
      std::string file = ControlText(c);
      FolderPicked(c, file, ExtractFilePath(file), "FileListBox1Change");
    };
    t["PTShellList1Change"] = t["FileListBox1Change"];
    t["DriveComboBox1Change"] = [](DialogControl& c, LPARAM) {
      std::string text = ControlText(c);
      // The first character plus ":\": "c: [System]" gives "c:\"; an empty text stays empty.
      std::string drive = text.empty() ? std::string() : text.substr(0, 1) + ":\\";
      FolderPicked(c, drive, drive, "DriveComboBox1Change");
    };
    return t;
  }();
  return table;
}

// The dialog's own name is tried first, without letter case, then the controls; found stays false
// when neither has the property.
std::string PropertyText(TPoolTemplate& d, const std::string& component, const std::string& property, bool& found) {
  std::string value;
  found = false;
  if (EqualsNoCase(component, d.name))
    found = GetFormProperty(d, property, value);
  else if (DialogControl* c = d.Find(component))
    found = GetControlProperty(*c, property, value);
  return value;
}

// A rule value "Component.Property" naming an existing property becomes that property's text.
std::string ResolveRuleValue(TPoolTemplate& d, const std::string& value) {
  size_t dot = value.find('.');
  if (dot == std::string::npos) return value;
  bool found = false;
  std::string text = PropertyText(d, value.substr(0, dot), value.substr(dot + 1), found);
  return found ? text : value;
}

}  // namespace

// A name missing from the table does nothing.
void RunHandler(DialogControl& c, const std::string& handler, LPARAM detail) {
  auto it = Handlers().find(handler);
  if (it != Handlers().end()) it->second(c, detail);
}

// With TARGETDIR "C:\Program Files\App\Sub" where only "C:\Program Files" exists, the walk stops
// there and the tail is "App\Sub"; when no ancestor exists, the tail is everything after the first
// three characters.
void RecordTargetFolder() {
  RecordedTarget = VariableExists("TARGETDIR") ? CollapseBackslashes(ExpandVariables(GetVariable("TARGETDIR"))) : "";
  TargetFolderTail.clear();
  if (RecordedTarget.empty()) return;
  std::string stop = RecordedTarget;
  while (!stop.empty() && !FolderExists(stop)) {
    std::string parent = ParentFolder(stop);
    // A parent equal to the folder, or an empty one, ends the walk at the top.
    if (parent == stop || parent.empty()) break;
    stop = parent;
  }
  std::string root = IncludeTrailingBackslash(stop);
  const std::string& target = RecordedTarget;
  if (FolderExists(stop) && StartsWithNoCase(target, root))
    TargetFolderTail = target.substr(root.size());
  else if (target.size() > 3)
    TargetFolderTail = target.substr(3);  // below the root
}

// Each line is parsed again on every call and rules run in order, so a later line reads properties
// an earlier line has just set.
void ApplyDialogRules(TPoolTemplate& d) {
  for (const std::string& line : d.rules) {
    if (TrimBlanks(line).empty()) continue;
    // a line the builder would have refused does nothing
    DialogRule rule;
    std::string message;
    size_t column = 0;
    if (!ParseDialogRule(line, &rule, &message, &column)) continue;
    std::string v1 = ResolveRuleValue(d, rule.value1);
    std::string v2 = ResolveRuleValue(d, rule.value2);
    bool found = false;
    // A property that is not found reads as an empty text and is still compared.
    std::string current = PropertyText(d, rule.component1, rule.property1, found);
    // Without notEqual a rule acts when the current text equals value 1, and with it when they
    // differ.
    if ((current == v1) == rule.notEqual) continue;
    if (EqualsNoCase(rule.component2, d.name))
      SetFormProperty(d, rule.property2, v2);
    else if (DialogControl* target = d.Find(rule.component2))
      SetControlProperty(*target, rule.property2, v2);
  }
}

// Controls with tag 100 mirror their hint's resolved value; the previous suppression state is
// restored, so nested calls keep the outer state.
void RefreshLiveControls(TPoolTemplate& d) {
  bool before = SuppressControlEvents;
  SuppressControlEvents = true;
  for (auto& c : d.controls) {
    if (c->tag != 100) continue;
    std::string v = CollapseBackslashes(ResolveOrEmpty(c->hint));
    switch (c->kind) {
      case Kind::Edit:
      case Kind::MaskEdit:
        // An edit is written only when its text differs, so equal values cause no change
        // notification.
        if (ControlText(*c) != v) SetControlText(*c, v);
        break;
      case Kind::DirectoryListBox:
      case Kind::FileListBox:
      case Kind::ShellTree:
      case Kind::ShellList:
      case Kind::ShellCombo:
        // Folder and file controls follow only a path that exists.
        if (FolderExists(v) || GetFileAttributesA(v.c_str()) != INVALID_FILE_ATTRIBUTES) SetControlText(*c, v);
        break;
      case Kind::DriveComboBox:
        // A drive box follows only when that drive's root exists.
        if (!v.empty() && FolderExists(v.substr(0, 1) + ":\\")) SetControlText(*c, v.substr(0, 1) + ":\\");
        break;
      default:
        break;
    }
  }
  SuppressControlEvents = before;
}

// Labels with tags 2 to 6 show facts about the selected component and disk space; a failure in one
// computation leaves its label empty.
void RefreshInfoLabels(TPoolTemplate& d) {
  for (auto& c : d.controls) {
    if ((c->kind != Kind::StaticText && c->kind != Kind::GlowLabel) || c->tag < 2 || c->tag > 6) continue;
    std::string text;
    try {
      const std::string& path = d.selectedComponentPath;
      switch (c->tag) {
        case 2:
          text = DecodeNewlines(Components().Description(path));
          break;
        case 3:
          text = ComponentSizeText(path);
          break;
        case 4:
          text = SpaceNeededText();
          break;
        case 5:
          text = FreeSpaceText();
          break;
        case 6:
          text = SpaceLeftText();
          break;
      }
    } catch (const std::exception&) {
      text.clear();
    }
    SetControlText(*c, text);
  }
}

// Filling and selecting run inside a ProgrammaticScope, so the selection change does not fire
// OnChange.
void FillComponentTreeView(DialogControl& c) {
  ProgrammaticScope scope;
  std::string selected = c.dialog->selectedComponentPath;
  TreeWindow tree(c.hwnd);
  FillComponentTree(tree);
  // every node expanded; the node of the selected component, else the first, selected
  std::function<void(HTREEITEM)> expand = [&](HTREEITEM node) {
    for (; node; node = TreeView_GetNextSibling(c.hwnd, node)) {
      TreeView_Expand(c.hwnd, node, TVE_EXPAND);
      expand(TreeView_GetChild(c.hwnd, node));
    }
  };
  expand(TreeView_GetRoot(c.hwnd));
  HTREEITEM pick = TreeView_GetRoot(c.hwnd);
  std::function<void(HTREEITEM)> find = [&](HTREEITEM node) {
    for (; node; node = TreeView_GetNextSibling(c.hwnd, node)) {
      // When several nodes match, the last in depth-first order wins; with no match the first
      // top-level node stays picked, and an empty tree picks nothing.
      if (!selected.empty() && EqualsNoCase(NodePath(c, node), selected)) pick = node;
      find(TreeView_GetChild(c.hwnd, node));
    }
  };
  find(TreeView_GetRoot(c.hwnd));
  if (pick) TreeView_SelectItem(c.hwnd, pick);
}

// Inserting checked items sends item-change notifications, which the scope makes
// ControlNotification ignore.
void FillComponentCheckList(DialogControl& c) {
  ProgrammaticScope scope;
  CheckListWindow list(c);
  FillComponentList(list);
}

// --- scroll watch -------------------------------------------------------------------------

void CheckScrolledToEnd(DialogControl& c) {
  // A control with no vertical scroll bar counts as being at its end.
  if (!c.watched || c.maxLength == kScrolledToEnd || !c.hwnd) return;
  bool atEnd = !(GetWindowLongA(c.hwnd, GWL_STYLE) & WS_VSCROLL);
  if (!atEnd) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(c.hwnd, SB_VERT, &info))
      atEnd = true;
    else {
      // With nMax 200, nPage 50 and nPos 150, left is 50, not above the page, so the end is
      // reached.
      int left = info.nMax - info.nPos;
      atEnd = left < 0 || left <= int(info.nPage);
    }
  }
  if (!atEnd) return;
  SetControlProperty(c, "MaxLength", std::to_string(kScrolledToEnd));
  ApplyDialogRules(*c.dialog);
}

// Checked at once, so a text short enough to need no scroll bar counts as read immediately.
void WatchScrolling(DialogControl& c) {
  c.watched = true;
  CheckScrolledToEnd(c);
}

// --- windows --------------------------------------------------------------------------------

LRESULT CALLBACK ControlWrapperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogControl* c = ControlOfWindow(hwnd);
  if (!c || !c->ownProc) return DefWindowProcA(hwnd, message, wParam, lParam);
  // WM_NCDESTROY is the last message: the binding is dropped and the own procedure put back before
  // passing it on.
  if (message == WM_NCDESTROY) {
    WNDPROC own = c->ownProc;
    BindControlWindow(hwnd, nullptr);
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, LONG_PTR(own));
    return CallWindowProcA(own, hwnd, message, wParam, lParam);
  }
  LRESULT result = CallWindowProcA(c->ownProc, hwnd, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
      CheckScrolledToEnd(*c);
      break;
    case WM_KEYUP: {
      auto it = c->events.find("OnKeyUp");
      if (it != c->events.end()) {
        // A tree view runs its key-up handler only for the context-menu key.
        if (c->kind == Kind::TreeView && wParam != VK_APPS) break;
        if (c->kind == Kind::TreeView && SelectedNode(*c)) {
          RECT r{};
          TreeView_GetItemRect(hwnd, SelectedNode(*c), &r, TRUE);
          POINT at{r.right, r.bottom};
          ClientToScreen(hwnd, &at);
          // The access is set only while the popup is open, because it holds the control by
          // reference.
          SetComponentTreeAccess(ComponentTreeAccessOf(*c));
          ShowComponentPopup(c->dialog->hwnd, NodePath(*c, SelectedNode(*c)), at);
          SetComponentTreeAccess({});
          FillComponentTreeView(*c);
          RefreshInfoLabels(*c->dialog);
          ApplyDialogRules(*c->dialog);
        }
        RunHandler(*c, it->second);
      }
      break;
    }
    default:
      break;
  }
  return result;
}

void ControlNotification(TPoolTemplate&, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam) {
  // Events bound to an empty handler name do nothing.
  auto fire = [&](const char* event, LPARAM detail = 0) {
    auto it = c.events.find(event);
    if (it != c.events.end() && !it->second.empty()) RunHandler(c, it->second, detail);
  };
  if (message == WM_COMMAND) {
    WORD code = HIWORD(wParam);
    switch (c.kind) {
      case Kind::CheckBox:
        if (code == BN_CLICKED) {
          // The check is flipped here before OnClick, so the handler reads the new state.
          SetControlChecked(c, !ControlChecked(c));
          fire("OnClick");
        }
        break;
      case Kind::RadioButton:
        if (code == BN_CLICKED) {
          // Only radio buttons sharing the clicked one's parent lose their mark.
          for (auto& other : c.dialog->controls)
            if (other->kind == Kind::RadioButton && other->parent == c.parent && other.get() != &c)
              SetControlChecked(*other, false);
          SetControlChecked(c, true);
          fire("OnClick");
        }
        break;
      case Kind::Label:
      case Kind::GlowLabel:
      case Kind::StaticText:
        if (code == STN_CLICKED) fire("OnClick");
        break;
      case Kind::Edit:
      case Kind::MaskEdit:
      case Kind::Memo:
      case Kind::RichEdit:
        if (code == EN_CHANGE) fire("OnChange");
        break;
      case Kind::ListBox:
        if (code == LBN_SELCHANGE) fire("OnClick");
        break;
      case Kind::DirectoryListBox:
      case Kind::FileListBox:
      case Kind::ShellTree:
      case Kind::ShellList:
      case Kind::DriveComboBox:
      case Kind::ShellCombo:
        if (code == LBN_SELCHANGE) {  // the same code as CBN_SELCHANGE
          FolderEntryPicked(c);
          fire("OnChange");
        }
        break;
      case Kind::ComboBox:
      case Kind::FilterComboBox:
        if (code == CBN_SELCHANGE) {
          // A selection change fires both events with detail 1, so handlers take the selected
          // item's text.
          fire("OnChange", 1);
          fire("OnClick", 1);
        } else if (code == CBN_EDITCHANGE) {
          fire("OnChange");
        }
        break;
      default:
        if (IsButtonKind(c.kind) && code == BN_CLICKED) fire("OnClick");
        break;
    }
  } else if (message == WM_HSCROLL || message == WM_VSCROLL) {
    if (c.kind == Kind::TrackBar) fire("OnChange");
  } else if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (c.kind == Kind::TreeView) {
      if (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW) {
        // Selection changes made inside a ProgrammaticScope do not fire.
        if (!ProgrammaticChecks) fire("OnChange");
      } else if (header->code == NM_CLICK) {
        TVHITTESTINFO hit{};
        // NM_CLICK carries no position, so the cursor position is hit-tested.
        GetCursorPos(&hit.pt);
        ScreenToClient(c.hwnd, &hit.pt);
        TreeView_HitTest(c.hwnd, &hit);
        // the check box changes after this notification
        if (hit.hItem && (hit.flags & TVHT_ONITEMSTATEICON))
          PostMessageA(c.dialog->hwnd, WM_APP + 1, WPARAM(&c), LPARAM(hit.hItem));
        fire("OnMouseUp");
      } else if (header->code == TVN_KEYDOWN) {
        auto* key = reinterpret_cast<NMTVKEYDOWN*>(lParam);
        // The space bar toggles the selected node's box, so it is handled like a click on the box.
        if (key->wVKey == VK_SPACE && SelectedNode(c))
          PostMessageA(c.dialog->hwnd, WM_APP + 1, WPARAM(&c), LPARAM(SelectedNode(c)));
      }
    } else if (c.kind == Kind::HtmlViewer && header->code == EN_LINK) {
      auto* link = reinterpret_cast<ENLINK*>(lParam);
      // Only a left-button release on a link counts, and only when the control has a handler for
      // it.
      if (link->msg != WM_LBUTTONUP || !c.HasEvent("OnHotSpotClick")) return;
      for (const HtmlLink& l : c.links)
        if (link->chrg.cpMin >= l.start && link->chrg.cpMin < l.end) {
          std::string target = l.target;  // the page (and its links) may change
          HotSpotClicked(c, target);
          return;
        }
    } else if (c.kind == Kind::CheckListBox && header->code == LVN_ITEMCHANGED && !ProgrammaticChecks &&
               !SuppressControlEvents) {
      auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
      // A change of the state image is a check toggle, and gaining the selection is a click; both
      // can fire for one change.
      if (!(change->uChanged & LVIF_STATE)) return;
      if ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) fire("OnClickCheck");
      if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) fire("OnClick");
    }
  }
}

// WPARAM holds the DialogControl posted by ControlNotification, which must still exist when the
// message arrives.
void ComponentNodeMessage(WPARAM control, LPARAM node) {
  ComponentNodeToggled(*reinterpret_cast<DialogControl*>(control), HTREEITEM(node));
}

}  // namespace vornik::dialogs

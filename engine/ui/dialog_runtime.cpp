/*
 * Keeps one process-wide registry of loaded dialogs, keyed by upper-cased key, and runs each
 * dialog through its life: loading it from its form file, preparing its controls before every
 * showing, showing it modally or modelessly, detaching it, and refreshing its progress display.
 * All functions share the single Runtime returned by State(), which holds the registry, the
 * windows on screen and the remembered captions. InitDialogRuntime clears the registry and
 * LoadDialog adds to it. PrepareDialog and RunDialog only act on keys already loaded, and
 * FreeDialogRuntime tears everything down, caption memory included.
 */
#include "engine/ui/dialog_runtime.h"

#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/localisation.h"
#include "engine/script/statement_text.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_internal.h"
#include "engine/ui/main_window.h"
#include "engine/ui/wait_step.h"
#include "formats/form_stream.h"
#include "formats/text_lines.h"

namespace vornik {

using namespace dialogs;

namespace {

struct Runtime {
  std::string folder;
  // Searched linearly. A reloaded key keeps its slot, so the order of entries is the order of
  // first loading.
  std::vector<std::pair<std::string, std::unique_ptr<TPoolTemplate>>> registry;
  // The dialog the runtime last put on screen. It is hidden when another one is shown.
  TPoolTemplate* shown = nullptr;
  // Window of the page DetachDialog saw last. The next ShowDialogWindow hides it unless it is that
  // same window.
  HWND lastDetached = nullptr;
  // Upper-cased key of the dialog the last RunDialog used. RefreshDialogProgress and
  // HideShownDialog act on it; empty means neither does anything.
  std::string progressDialogName;
  HWND current = nullptr;
  // lastLeft/lastTop come from RememberPlace. lastWidth/lastHeight hold the size at the last
  // centring.
  int lastLeft = 0, lastTop = 0, lastWidth = 0, lastHeight = 0;
  // Forces Place to centre the next dialog. Place clears it after every placement.
  bool recentre = true;
  std::unordered_map<std::string, std::string> captionMemory;  // key upper-cased
};

// A function-local static, built on first use and shared by every function here.
Runtime& State() {
  static Runtime r;
  return r;
}

// Compares after ToUpperAZ, so "page1" and "PAGE1" name the same dialog. Returns null for an
// unknown key, and also for an entry whose dialog was reset.
TPoolTemplate* Registered(const std::string& key) {
  std::string upper = ToUpperAZ(key);
  for (auto& entry : State().registry)
    if (entry.first == upper) return entry.second.get();
  return nullptr;
}

void PumpPending() { PumpMessages(); }

// A language counts as active only while the LANGUAGE variable is non-empty.
bool LanguageActive() { return !GetVariable("LANGUAGE").empty(); }

// The three steps of a control's text: remember the source text once, translate, expand.
enum class TextSteps { RememberOnly, Translate, All };
// The key is "<dialog hint>.<component>" upper-cased. Only the first call for a key stores a
// source text: the design text, or its translation if a language is active and one exists. Later
// calls ignore `design`. Translate and All translate again on every call, so a language chosen
// after the first showing still applies. Only All expands variables. Example: first call with
// "Install $TITLE$", no language, All: "Install $TITLE$" is stored and "Install Acme Tool" is
// returned.
std::string ThroughCaptionMemory(const TPoolTemplate& d, const std::string& component, const std::string& design,
                                 TextSteps steps) {
  std::string key = ToUpperAZ(d.hint + "." + component);
  auto& memory = State().captionMemory;
  auto it = memory.find(key);
  if (it == memory.end()) {
    std::string source = design;
    if (LanguageActive()) {
      std::string translated = TranslateDialogText(d.hint, component);
      if (!translated.empty()) source = translated;
    }
    it = memory.emplace(key, source).first;
  }
  std::string text = it->second;
  // RememberOnly returns the stored text as it is: not translated again and not expanded.
  if (steps == TextSteps::RememberOnly) return text;
  if (LanguageActive()) {
    std::string translated = TranslateDialogText(d.hint, component);
    if (!translated.empty()) text = translated;
  }
  if (steps == TextSteps::All) text = ExpandVariables(text);
  return text;
}

// The items are the expanded caption split into lines. Empty lines are dropped, including one
// whose variable expands to nothing.
std::vector<std::string> ItemsThroughCaptionMemory(const TPoolTemplate& d, DialogControl& c) {
  std::vector<std::string> items = SplitLines(ThroughCaptionMemory(d, c.name, JoinLinesCrLf(c.lines), TextSteps::All));
  items.erase(std::remove(items.begin(), items.end(), std::string()), items.end());
  return items;
}

// The first existing folder on the way up from TARGETDIR.
std::string TargetFolderSeed() {
  // Walks up from TARGETDIR until an existing folder is found. Example: "C:\Program
  // Files\Acme\Sub" with only "C:\Program Files\" on disk gives "C:\Program Files\". An empty
  // TARGETDIR gives an empty seed.
  std::string seed = CollapseBackslashes(ResolveOrEmpty("TARGETDIR"));
  while (!seed.empty() && !FolderExists(seed)) {
    std::string parent = ParentFolder(seed);
    // At a root, ParentFolder returns the same path. The loop stops there, so the result may be a
    // root that does not exist.
    if (parent == seed) break;
    seed = parent;
  }
  return seed;
}

// A memo without a hint is read-only and has no OnChange handler. Tag 1 and 2 memos get a
// MaxLength of at least 1048576 and then load the readme or licence text.
void PrepareMemo(TPoolTemplate& d, DialogControl& c) {
  // RememberOnly here, so the stored text is neither translated again nor expanded before the
  // choice below.
  std::string design = ThroughCaptionMemory(d, c.name, JoinLinesCrLf(c.lines), TextSteps::RememberOnly);
  c.readOnly = c.hint.empty();
  SendMessageA(c.hwnd, EM_SETREADONLY, c.readOnly, 0);
  if (!c.hint.empty()) c.events["OnChange"] = c.kind == Kind::RichEdit ? "RichEdit1Change" : "Memo1Change";
  if ((c.tag == 1 || c.tag == 2) && c.maxLength < 1048576) SetControlProperty(c, "MaxLength", "1048576");
  // Three cases. A bound variable gives its resolved value, with backslashes collapsed and
  // newlines decoded. No hint gives the design text, expanded and decoded. A hint whose variable
  // is missing gives the raw design text.
  if (!c.hint.empty() && BoundVariableExists(c.hint))
    SetControlText(c, DecodeNewlines(CollapseBackslashes(ResolveOrEmpty(c.hint))));
  else if (c.hint.empty())
    SetControlText(c, DecodeNewlines(ExpandVariables(design)));
  else
    SetControlText(c, design);
  if (c.tag == 1 || c.tag == 2) LoadReadmeOrLicence(c);
  if (c.kind == Kind::Memo) FitMemoScrollBars(c);
  // A reference to the dialog's own pointer, so assigning `slot` fills watchedRich or watchedMemo.
  DialogControl*& slot = c.kind == Kind::RichEdit ? d.watchedRich : d.watchedMemo;
  // Only the first read-only memo and the first read-only rich edit of a dialog get watched.
  // DetachDialog clears both slots.
  if (c.readOnly && !slot) {
    slot = &c;
    WatchScrolling(c);
  }
}

// Selects the first item equal to `value` regardless of letter case. With no match the current
// selection is left as it is.
void SelectListItem(DialogControl& c, const std::string& value) {
  std::vector<std::string> items = ControlItems(c);
  for (size_t i = 0; i < items.size(); ++i)
    if (EqualsNoCase(items[i], value)) {
      SendMessageA(c.hwnd, c.kind == Kind::ListBox ? LB_SETCURSEL : CB_SETCURSEL, i, 0);
      return;
    }
}

// An empty or missing PROGRESS leaves the position untouched.
void SetProgressFromVariable(DialogControl& c) {
  std::string value = ResolveOrEmpty("PROGRESS");
  if (value.empty()) return;
  auto v = ParseInt32(value);
  // Text that is not a number shows as 100, and numbers are clamped to 0..100. Examples: "150"
  // gives 100, "-5" gives 0, "abc" gives 100.
  int position = !v ? 100 : *v < 0 ? 0 : *v > 100 ? 100 : *v;
  SetControlProperty(c, "Position", std::to_string(position));
}

// One row of the preparation table (every matching row applies).
void PrepareControl(TPoolTemplate& d, DialogControl& c, const std::string& seed) {
  // `bound` needs both a hint and an existing variable. `value` is then the variable's expanded
  // text.
  bool bound = !c.hint.empty() && BoundVariableExists(c.hint);
  std::string value = bound ? ResolveOrEmpty(c.hint) : std::string();
  switch (c.kind) {
    case Kind::DirectoryListBox:
    case Kind::ShellTree:
    case Kind::ShellList:
    case Kind::FileListBox:
    case Kind::DriveComboBox:
    case Kind::ShellCombo: {
      // Each kind appears once in the table, so exactly one OnChange name is assigned.
      static const std::pair<Kind, const char*> kHandlers[] = {{Kind::DirectoryListBox, "DirectoryListBox1Change"},
                                                               {Kind::ShellTree, "PTShellTree1Change"},
                                                               {Kind::ShellList, "PTShellList1Change"},
                                                               {Kind::FileListBox, "FileListBox1Change"},
                                                               {Kind::DriveComboBox, "DriveComboBox1Change"},
                                                               {Kind::ShellCombo, "PTShellCombo1Change"}};
      for (const auto& h : kHandlers)
        if (h.first == c.kind) c.events["OnChange"] = h.second;
      if (c.kind == Kind::ShellList) c.events["OnFolderChanged"] = "PTShellList1FolderChanged";
      // Later tests override earlier ones. A bound value's folder part is used first, then the
      // value itself if it is a folder. An existing seed for a Tag 1 control beats both. Example:
      // bound "C:\Acme\setup.exe" with C:\Acme existing gives "C:\Acme\". If no folder is found,
      // the text is untouched.
      std::string folder;
      if (bound && FolderExists(ExtractFilePath(value))) folder = ExtractFilePath(value);
      if (bound && FolderExists(value)) folder = value;
      if (c.tag == 1 && !seed.empty() && FolderExists(seed)) folder = seed;
      if (!folder.empty()) SetControlText(c, WithBackslash(folder));
      break;
    }
    case Kind::Label:
      c.events["OnClick"] = "Label1Click";
      SetControlText(c, ThroughCaptionMemory(d, c.name, c.caption, TextSteps::All));
      break;
    case Kind::GlowLabel:
    case Kind::StaticText:
      SetControlText(c, ThroughCaptionMemory(d, c.name, c.caption, TextSteps::All));
      // Tag 1 texts then show PROGRESSTEXT instead of their caption, even when it is empty.
      if (c.tag == 1) SetControlText(c, ResolveOrEmpty("PROGRESSTEXT"));
      if (c.kind == Kind::GlowLabel) c.events["OnClick"] = "GlowLabel1Click";
      break;
    case Kind::Panel:
    case Kind::GroupBox:
    case Kind::TabSheet:
      SetControlText(c, ThroughCaptionMemory(d, c.name, c.caption, TextSteps::All));
      break;
    case Kind::ProgressBar:
      if (c.tag == 1) SetProgressFromVariable(c);
      break;
    case Kind::Gauge:
      if (c.tag == 1 && VariableExists("PROGRESS")) SetProgressFromVariable(c);
      break;
    case Kind::TrackBar:
      c.events["OnChange"] = "TrackBar1Change";
      if (bound) {
        auto v = ParseInt32(value);
        // The exception leaves PrepareDialog. Its Unsuppress guard still turns control events back
        // on.
        if (!v) throw std::runtime_error("'" + value + "' is not a valid integer value");
        SetControlProperty(c, "Position", std::to_string(*v));
      }
      break;
    case Kind::Button:
    case Kind::AeroButton:
    case Kind::BmpButton:
    case Kind::SpeedButton:
    case Kind::BitBtn: {
      static const std::pair<Kind, const char*> kHandlers[] = {{Kind::Button, "Button1Click"},
                                                               {Kind::AeroButton, "AeroButton1Click"},
                                                               {Kind::BmpButton, "Button1Click"},
                                                               {Kind::SpeedButton, "SpeedButton1Click"},
                                                               {Kind::BitBtn, "BitBtn1Click"}};
      for (const auto& h : kHandlers)
        if (h.first == c.kind) c.events["OnClick"] = h.second;
      SetControlText(c, ThroughCaptionMemory(d, c.name, c.caption, TextSteps::All));
      break;
    }
    case Kind::AeroBackButton:
      c.events["OnClick"] = "AeroBackButton1Click";
      break;
    case Kind::AeroPngButton:
      c.events["OnClick"] = "AeroPngButton1Click";
      break;
    case Kind::Image:
    case Kind::AeroPngImage: {
      c.events["OnClick"] = "Image1Click";
      // The picture file is the value of the variable named after the control. Nothing is loaded
      // when that file does not exist.
      std::string file = ExpandVariables("$" + c.name + "$");
      if (FileExists(file)) LoadPictureFile(c, file);
      break;
    }
    case Kind::Shape:
      c.events["OnMouseUp"] = "Shape1MouseUp";
      break;
    case Kind::Memo:
    case Kind::RichEdit:
      PrepareMemo(d, c);
      break;
    case Kind::CheckBox:
    case Kind::RadioButton:
      c.events["OnClick"] = c.kind == Kind::CheckBox ? "CheckBox1Click" : "RadioButton1Click";
      // The checked state comes from the bound value before the caption is set.
      if (bound) SetControlChecked(c, ToBool(value));
      SetControlText(c, ThroughCaptionMemory(d, c.name, c.caption, TextSteps::All));
      if (IsLaunchBox(c)) PrepareLaunchBox(c);
      break;
    case Kind::ListBox:
      SetControlItems(c, ItemsThroughCaptionMemory(d, c));
      c.events["OnClick"] = "ListBox1Click";
      if (bound) SelectListItem(c, value);
      break;
    case Kind::HtmlViewer: {
      c.events["OnMetaRefresh"] = "htmlLite1MetaRefresh";
      c.events["OnHotSpotClick"] = "htmlLite1HotSpotClick";
      // Only Tag 1 viewers load a page. They try index.<LANGUAGE>.htm and then index.htm in the
      // dialog folder, and `loaded` stops the second try once the first succeeds.
      if (c.tag != 1) break;
      std::string language = GetVariable("LANGUAGE");
      bool loaded = false;
      for (const std::string& name : {"index." + language + ".htm", std::string("index.htm")})
        if (!loaded && FileExists(State().folder + name)) loaded = LoadHtmlPage(c, State().folder + name);
      if (!loaded)
        SetControlText(c,
                       "Add an index.htm file to your project to display it here, along with any other "
                       "additional support/linked files.");
      break;
    }
    case Kind::FlashFrame:
      if (c.tag == 1) SetControlText(c, "Add a movie.swf file to your project to display it here.");
      break;
    case Kind::Animate:
      // Repeat count -1 loops without end, from frame 0 to the clip's last frame.
      if (c.hwnd) SendMessageA(c.hwnd, ACM_PLAY, WPARAM(-1), MAKELONG(0, 0xFFFF));
      break;
    case Kind::TreeView:
      c.events["OnChange"] = "TreeView1Change";
      if (c.tag == 1) {
        FillComponentTreeView(c);
        c.events["OnMouseUp"] = "TreeView1MouseUp";
        c.events["OnKeyUp"] = "TreeView1KeyUp";
      }
      break;
    case Kind::CheckListBox: {
      SetControlItems(c, ItemsThroughCaptionMemory(d, c));
      c.events["OnClick"] = "CheckListBox1Click";
      if (bound) {
        // Each line of the bound value checks the item equal to it, matching letter case exactly.
        // Items not listed keep their state.
        std::vector<std::string> wanted = SplitLines(value);
        std::vector<std::string> items = ControlItems(c);
        for (size_t i = 0; i < items.size(); ++i)
          if (std::find(wanted.begin(), wanted.end(), items[i]) != wanted.end())
            ListView_SetCheckState(c.hwnd, UINT(i), TRUE);
      }
      if (c.tag == 1) FillComponentCheckList(c);
      if (c.tag == 1 || !c.hint.empty()) c.events["OnClickCheck"] = "CheckListBox1ClickCheck";
      break;
    }
    case Kind::ComboBox:
      SetControlItems(c, ItemsThroughCaptionMemory(d, c));
      c.events["OnChange"] = "ComboBox1Change";
      if (!c.hint.empty()) {
        c.events["OnClick"] = "ComboBox1Click";
        if (bound) {
          // A drop-down list can only select one of its items. An editable combo takes the value
          // as its text.
          if (c.dropDownList)
            SelectListItem(c, value);
          else
            SetControlText(c, value);
        }
      }
      break;
    case Kind::Edit:
    case Kind::MaskEdit: {
      bool mask = c.kind == Kind::MaskEdit;
      c.events["OnChange"] = mask ? "MaskEdit1Change" : "Edit1Change";
      if (mask) c.events["OnKeyUp"] = "MaskEdit1KeyUp";
      // The caption is translated but not yet expanded. A bound value replaces it: a MaskEdit as
      // is, an Edit with backslashes collapsed.
      std::string text = ThroughCaptionMemory(d, c.name, c.caption, TextSteps::Translate);
      if (bound) {
        text = mask ? value : CollapseBackslashes(value);
      } else {
        if (text.empty()) {
          static const char* const kDefaults[] = {"", "$STARTMENU$", "$TARGETDIR$", "$USERNAME$", "$USERCOMPANY$"};
          // Tags 1 to 4 pick a default, and index 0 is never used. Example: a Tag 2 Edit with an
          // empty caption gets "$TARGETDIR$", which is then expanded and has its backslashes
          // collapsed.
          if (c.tag >= 1 && c.tag <= 4) text = kDefaults[c.tag];
        }
        text = mask ? ExpandVariables(text) : CollapseBackslashes(ExpandVariables(text));
      }
      SetControlText(c, text);
      break;
    }
    default:
      break;
  }
}

// Gives " - Vornik Wizard".
std::string DialogSuffix() { return std::string(" - Vornik") + " Wizard"; }

// With VESKLOGO TRUE the first occurrence of the suffix is cut from the caption. Otherwise the
// suffix is appended unless already present. The window text is written only when it differs.
void PrepareForm(TPoolTemplate& d) {
  std::string caption = ThroughCaptionMemory(d, d.name, d.caption, TextSteps::All);
  std::string suffix = DialogSuffix();
  // the same test as the caption of the engine's message boxes: TRUE in any letter case
  if (EqualsNoCase(GetVariable("VESKLOGO"), "TRUE")) {
    size_t at = caption.find(suffix);
    if (at != std::string::npos) caption.erase(at, suffix.size());
  } else if (caption.find(suffix) == std::string::npos) {
    caption += suffix;
  }
  if (WindowTextOf(d.hwnd) != caption) SetWindowTextA(d.hwnd, caption.c_str());
  ApplyGlassAdjustments(d);
}

void HideWindow(HWND hwnd) {
  if (hwnd && IsWindow(hwnd)) ShowWindow(hwnd, SW_HIDE);
}

// The dialog being shown cannot close (mayClose false), while the one it replaces is marked
// closable and hidden.
void ShowDialogWindow(TPoolTemplate& d) {
  Runtime& r = State();
  d.mayClose = false;
  if (MinimisedToTray()) {
    // the wizard sits in the tray: the dialog waits there until the tray icon restores it
    r.current = d.hwnd;
    PendingDialog() = d.hwnd;
    if (r.shown && r.shown != &d) {
      r.shown->mayClose = true;
      HideWindow(r.shown->hwnd);
    }
    r.shown = &d;
    return;
  }
  // Shown before the old page is hidden, then shown and raised again afterwards, so it ends
  // visible and in the foreground.
  ShowWindow(d.hwnd, SW_SHOW);
  SetForegroundWindow(d.hwnd);
  r.current = d.hwnd;
  PumpPending();
  if (r.shown && r.shown != &d) {
    r.shown->mayClose = true;
    HideWindow(r.shown->hwnd);
    // A page detached and then shown again is not hidden.
    if (r.lastDetached != d.hwnd) HideWindow(r.lastDetached);
    PumpPending();
  }
  r.shown = &d;
  ShowWindow(d.hwnd, SW_SHOW);
  SetForegroundWindow(d.hwnd);
  // the focus goes to the first control that takes it
  HWND first = GetNextDlgTabItem(d.hwnd, nullptr, FALSE);
  if (first) SetFocus(first);
  StartTaskbarButtonTimer();
}

// Centres in the work area when asked to, or when the window's size differs from the last centred
// size. Otherwise it reuses the last remembered position. Example: work area 0,0-1920,1040 and a
// 500x380 window give left 710, top 330.
void Place(TPoolTemplate& d) {
  Runtime& r = State();
  RECT w;
  GetWindowRect(d.hwnd, &w);
  int width = w.right - w.left, height = w.bottom - w.top;
  if (!r.recentre && (width != r.lastWidth || height != r.lastHeight)) r.recentre = true;
  if (r.recentre) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int left = work.left + (work.right - work.left - width) / 2;
    int top = work.top + (work.bottom - work.top - height) / 2;
    SetWindowPos(d.hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    r.lastWidth = width;
    r.lastHeight = height;
  } else {
    SetWindowPos(d.hwnd, nullptr, r.lastLeft, r.lastTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  r.recentre = false;
}

// Saves the top-left for the next Place of a window of the same size. Nothing is saved without a
// window.
void RememberPlace(const TPoolTemplate& d) {
  RECT w;
  if (!d.hwnd || !GetWindowRect(d.hwnd, &w)) return;
  State().lastLeft = w.left;
  State().lastTop = w.top;
}

}  // namespace

namespace dialogs {

// The hint may be a plain or a wrapped variable name. A missing variable gives an empty string,
// and an existing one its expanded value.
std::string ResolveOrEmpty(const std::string& hint) {
  std::string name = PlainOrWrappedName(hint);
  if (!VariableExists(name)) return {};
  return ExpandVariables(GetVariable(name));
}

bool BoundVariableExists(const std::string& hint) { return VariableExists(PlainOrWrappedName(hint)); }

// An empty path is rejected without asking the file system.
bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// True only for an existing non-folder.
bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithBackslash(const std::string& path) { return IncludeTrailingBackslash(path); }

// The trailing backslash is removed first, so "C:\A\B\" gives "C:\A\". The result always ends in a
// backslash.
std::string ParentFolder(const std::string& path) {
  std::string trimmed = ExcludeTrailingBackslash(path);
  return IncludeTrailingBackslash(ExtractFileDir(trimmed));
}

std::string DialogFolder() { return State().folder; }

// Process-wide counters. Neither InitDialogRuntime nor FreeDialogRuntime resets them.
DialogWorkCounts& WorkCounts() {
  static DialogWorkCounts counts;
  return counts;
}

}  // namespace dialogs

// Clears the registry and the progress target but not the caption memory, which only
// FreeDialogRuntime empties.
void InitDialogRuntime(const std::string& dialogFolder) {
  Runtime& r = State();
  r.folder = IncludeTrailingBackslash(dialogFolder);
  r.recentre = true;
  // the folder browser (new dialog style) and the edits' auto-completion are COM objects;
  // OLE makes a window of its own, and a silent run makes none. The hidden main window (none
  // in a silent run) and the progress display of its dialog.
  if (!Engine().Silent) {
    // The static makes OleInitialize run on the first non-silent call only.
    static const bool ole = SUCCEEDED(OleInitialize(nullptr));
    (void)ole;
    MainWindowHandle();
  }
  // Progress reports from the engine are routed to RefreshDialogProgress.
  SetDialogProgressRefresher(
      [](const ProgressValues& v) { RefreshDialogProgress(v.text, v.minimum, v.maximum, v.position); });
  r.registry.clear();
  r.progressDialogName.clear();
  AssignVariable("VESK_IsCancelled", "FALSE", "ShowDesign");
}

// Reads relative to the dialog file's folder. RestoreFolder puts the previous current directory
// back on every exit, including the throws below.
void LoadDialog(const std::string& key, const std::string& dialogFile) {
  Runtime& r = State();
  char previous[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, previous);
  std::string folder = ExtractFilePath(dialogFile);
  SetCurrentDirectoryA(folder.c_str());
  struct RestoreFolder {
    const char* path;
    ~RestoreFolder() { SetCurrentDirectoryA(path); }
  } restore{previous};

  std::string upper = ToUpperAZ(key);
  std::unique_ptr<TPoolTemplate>* slot = nullptr;
  for (auto& entry : r.registry)
    if (entry.first == upper) slot = &entry.second;
  // An existing dialog under the same key is hidden, forgotten as `shown`, destroyed and reset
  // before the file is read. A slot already null skips this.
  if (slot && *slot) {
    HideWindow((*slot)->hwnd);
    if (r.shown == slot->get()) r.shown = nullptr;
    DestroyDialogWindows(**slot);
    slot->reset();
    PumpPending();
  }

  std::string bytes;
  if (!ReadFileBytes(dialogFile, bytes)) throw std::runtime_error("Cannot read the dialog file \"" + dialogFile + "\"");
  FormObject form;
  try {
    // Counted before parsing, so damaged files count too.
    ++WorkCounts().parsed;
    form = ReadFormStream(bytes);
  } catch (const FormStreamError& e) {
    throw std::runtime_error("The dialog file \"" + dialogFile + "\" is damaged: " + e.what());
  }
  auto d = std::make_unique<TPoolTemplate>();
  d->hint = ExtractFileName(dialogFile);
  d->name = form.name;
  BuildComponents(*d, form);
  // a silent run never shows a dialog: its form file is checked, but no window is made
  if (!Engine().Silent) {
    SetErrorMode(SEM_FAILCRITICALERRORS);
    CreateDialogWindows(*d);
    // A one-second timer on the dialog window. FreeDialogRuntime kills it.
    SetTimer(d->hwnd, kSecondTimer, 1000, nullptr);
  }
  d->notModal = false;
  std::string rules;
  if (ReadFileBytes(dialogFile + ".zelf", rules)) d->rules = SplitLines(rules);
  if (slot)
    *slot = std::move(d);
  else
    r.registry.emplace_back(upper, std::move(d));
}

// Does nothing for an unknown key or a window-less (silent) dialog. Controls are prepared in their
// stored order with events suppressed; Unsuppress turns them back on even if a control throws.
void PrepareDialog(const std::string& key) {
  TPoolTemplate* d = Registered(key);
  if (!d || !d->hwnd) return;  // silent: the dialog has no window to prepare
  std::string seed = TargetFolderSeed();
  SuppressControlEvents = true;
  struct Unsuppress {
    ~Unsuppress() { SuppressControlEvents = false; }
  } unsuppress;
  PrepareForm(*d);
  std::vector<DialogControl*> lists;
  for (auto& c : d->controls) {
    PrepareControl(*d, *c, seed);
    if (c->kind == Kind::TreeView || c->kind == Kind::CheckListBox) lists.push_back(c.get());
  }
  RefreshInfoLabels(*d);
  ApplyDialogRules(*d);
  // Turned back on before the handlers below, so those runs behave as real clicks and changes and
  // update what depends on the filled lists.
  SuppressControlEvents = false;
  for (DialogControl* c : lists) {
    if (c->kind == Kind::TreeView) {
      RunHandler(*c, "TreeView1Change");
    } else {
      RunHandler(*c, "CheckListBox1Click");
      if (c->tag == 1 || !c->hint.empty()) RunHandler(*c, "CheckListBox1ClickCheck");
    }
  }
}

// Always clears `resultText`, and sets VESK_IsCancelled to FALSE and the progress target, even in
// a silent run or for an unknown key, both of which return 6. The previous directory is restored
// only while it still exists.
intptr_t RunDialog(const std::string& key, std::string& resultText, bool modal) {
  Runtime& r = State();
  resultText.clear();
  AssignVariable("VESK_IsCancelled", "FALSE", "ShowDesign");
  char previous[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA(r.folder.c_str());
  r.progressDialogName = ToUpperAZ(key);
  auto restoreFolder = [&] {
    if (FolderExists(previous)) SetCurrentDirectoryA(previous);
  };
  if (Engine().Silent) {
    restoreFolder();
    return 6;
  }
  TPoolTemplate* d = Registered(key);
  if (!d) {
    restoreFolder();
    return 6;
  }
  Place(*d);
  AssignVariable("VESK_IsCancelled", "FALSE", "ShowDesign");
  d->notModal = !modal;
  intptr_t result;
  if (modal) {
    d->result = -1;
    ShowDialogWindow(*d);
    MSG msg;
    // A private message loop that runs until a handler changes the result from -1.
    while (d->result == -1) {
      BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      // WM_QUIT is posted again so outer loops also end.
      if (got == 0) {  // a quit request ends the wait as a Cancel would
        PostQuitMessage(int(msg.wParam));
        d->result = 2;
        break;
      }
      // A GetMessage error leaves the loop with the result still -1, and that is returned.
      if (got < 0) break;
      if (HandleMainWindowMessage(msg)) continue;
      if (!IsDialogMessageA(d->hwnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    result = d->result;
    // Only result 8 carries a text, and only result 6 launches the chosen application. Both clear
    // the progress target; a modeless run keeps it.
    if (result == 8) resultText = d->resultText;
    if (result == 6) LaunchChosenApplication(*d);
    r.progressDialogName.clear();
  } else {
    ShowDialogWindow(*d);
    result = intptr_t(d->hwnd);
  }
  RememberPlace(*d);
  restoreFolder();
  return result;
}

// Puts back the design-time handlers, makes tree views read-only, clears scroll watching and stops
// animations. It then refreshes labels and rules with events suppressed, and records the window
// for the next ShowDialogWindow to hide.
void DetachDialog(const std::string& key) {
  TPoolTemplate* d = Registered(key);
  if (!d || !d->hwnd) return;
  State().lastDetached = d->hwnd;
  SuppressControlEvents = true;
  for (auto& c : d->controls) {
    c->events = c->designEvents;
    if (c->kind == Kind::TreeView) c->readOnly = true;
    if (c->watched) c->watched = false;
    if (c->kind == Kind::Animate && c->hwnd) SendMessageA(c->hwnd, ACM_STOP, 0, 0);
  }
  d->watchedMemo = d->watchedRich = nullptr;
  RefreshInfoLabels(*d);
  ApplyDialogRules(*d);
  SuppressControlEvents = false;
}

void HideShownDialog() {
  Runtime& r = State();
  // Works only while RunDialog has set a progress target that is still loaded.
  TPoolTemplate* d = r.progressDialogName.empty() ? nullptr : Registered(r.progressDialogName);
  if (!d) return;
  d->mayClose = true;
  HideWindow(d->hwnd);
  r.current = nullptr;
  // The shown and detached windows are hidden as well, and the target is cleared so later progress
  // refreshes do nothing.
  if (r.shown) HideWindow(r.shown->hwnd);
  HideWindow(r.lastDetached);
  PumpPending();
  if (r.shown == d) r.shown = nullptr;
  r.progressDialogName.clear();
  RememberPlace(*d);
}

HWND CurrentDialogWindow() { return State().current; }

namespace {

void SetProgressBar(DialogControl& c, int64_t minimum, int64_t maximum, int64_t position) {
  if (!c.hwnd) return;
  // Range and position are cut to 32 bits, which RefreshProgressBar's scaling relies on.
  SendMessageA(c.hwnd, PBM_SETRANGE32, WPARAM(int32_t(minimum)), LPARAM(int32_t(maximum)));
  SendMessageA(c.hwnd, PBM_SETPOS, WPARAM(int32_t(position)), 0);
}

void RefreshProgressBar(DialogControl& c, int64_t minimum, int64_t maximum, int64_t position) {
  // Tag 100 bars show their hint variable as a percentage, whatever the reported numbers.
  if (c.tag == 100) {
    auto value = ParseInt64(ExpandVariables("$" + c.hint + "$"));
    if (!value) {  // a bar that cannot take its value shows its maximum
      SetProgressBar(c, 0, 100, 100);
      return;
    }
    SetProgressBar(c, 0, 100, *value);
    return;
  }
  if (c.tag != 1) return;
  // Tag 1 gauges take the numbers unscaled. Controls with other tags are left alone.
  if (c.kind == Kind::Gauge) {
    SetProgressBar(c, minimum, maximum, position);
    return;
  }
  LONG style = GetWindowLongA(c.hwnd, GWL_STYLE);
  // With PROGRESSMODE "MARQUEE" the bar scrolls every 100 ms. Otherwise marquee style is removed
  // before the position is set.
  bool marquee = ResolveOrEmpty("PROGRESSMODE") == "MARQUEE";
  if (marquee) {
    if (!(style & PBS_MARQUEE)) SetWindowLongA(c.hwnd, GWL_STYLE, style | PBS_MARQUEE);
    SendMessageA(c.hwnd, PBM_SETMARQUEE, TRUE, 100);
    return;
  }
  if (style & PBS_MARQUEE) {
    SendMessageA(c.hwnd, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongA(c.hwnd, GWL_STYLE, style & ~PBS_MARQUEE);
  }
  // Large ranges are divided by 1024. Example: maximum 3000000000, position 1500000000 become
  // 2929687 and 1464843.
  if (maximum >= (int64_t(1) << 31)) {
    minimum /= 1024;
    maximum /= 1024;
    position /= 1024;
  }
  SetProgressBar(c, minimum, maximum, position);
}

}  // namespace

HWND RefreshDialogProgress(const std::string& text, int64_t minimum, int64_t maximum, int64_t position) {
  Runtime& r = State();
  TPoolTemplate* d = r.progressDialogName.empty() ? nullptr : Registered(r.progressDialogName);
  if (!d) return nullptr;
  for (auto& c : d->controls) {
    switch (c->kind) {
      case Kind::GlowLabel:
      case Kind::StaticText:
        // Tag 1 texts show the reported text. Other static texts and glow labels fall through to
        // caption refreshing.
        if (c->tag == 1) {
          if (ControlText(*c) != text) SetControlText(*c, text);
          break;
        }
        [[fallthrough]];
      case Kind::Label:
      case Kind::Panel:
      case Kind::TabSheet:
      case Kind::Button:
      case Kind::BmpButton:
      case Kind::AeroButton: {
        // the caption follows its source text
        auto source = r.captionMemory.find(ToUpperAZ(d->hint + "." + c->name));
        if (source == r.captionMemory.end() || source->second.empty()) break;
        std::string caption = ExpandVariables(source->second);
        if (ControlText(*c) != caption) SetControlText(*c, caption);
        break;
      }
      case Kind::ProgressBar:
      case Kind::Gauge:
        RefreshProgressBar(*c, minimum, maximum, position);
        break;
      default:
        break;
    }
  }
  // Returns the dialog window, which is null for a dialog loaded in a silent run.
  ApplyDialogRules(*d);
  return d->hwnd;
}

HWND DialogWindow(const std::string& key) {
  TPoolTemplate* d = Registered(key);
  return d ? d->hwnd : nullptr;
}

HWND DialogControlWindow(const std::string& key, const std::string& controlName) {
  TPoolTemplate* d = Registered(key);
  // Null when the key is unknown or no control has that name.
  DialogControl* c = d ? d->Find(controlName) : nullptr;
  return c ? c->hwnd : nullptr;
}

// A copy, so later work does not change the returned counts.
DialogWorkCounts DialogWork() { return WorkCounts(); }

// Timers and windows go first, then fonts, the progress route and the main window. Clearing the
// caption memory means the next run stores its source texts afresh.
void FreeDialogRuntime() {
  Runtime& r = State();
  for (auto& entry : r.registry)
    if (entry.second) {
      KillTimer(entry.second->hwnd, kSecondTimer);
      DestroyDialogWindows(*entry.second);
    }
  r.registry.clear();
  FreeDialogFonts();
  r.shown = nullptr;
  r.current = r.lastDetached = nullptr;
  r.progressDialogName.clear();
  SetDialogProgressRefresher(nullptr);
  DestroyMainWindow();
  r.captionMemory.clear();
}

}  // namespace vornik

// The dialog runtime's inside: a dialog window (TPoolTemplate) and its controls, shared by
// the runtime (loading, preparation, showing), the controls (creation, properties by name,
// painting) and the behaviour (handlers, Tag actions, rules, timers).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/dialog_runtime.h"

namespace vornik {

struct FormObject;  // formats/form_stream.h

namespace dialogs {

// The control classes a dialog file may name.
enum class Kind {
  Form,
  Label,
  Edit,
  Memo,
  Button,
  CheckBox,
  RadioButton,
  ListBox,
  ComboBox,
  GroupBox,
  Panel,
  BitBtn,
  SpeedButton,
  MaskEdit,
  Image,
  Shape,
  Bevel,
  StaticText,
  Gauge,
  PageControl,
  TabSheet,
  RichEdit,
  TrackBar,
  ProgressBar,
  UpDown,
  Animate,
  CheckListBox,
  TreeView,
  HtmlViewer,
  FileListBox,
  DirectoryListBox,
  DriveComboBox,
  FilterComboBox,
  ShellTree,
  ShellList,
  ShellCombo,
  FlashFrame,
  FormShape,
  BmpButton,
  VistaGlass,
  GlowLabel,
  AeroButton,
  AeroPngImage,
  AeroBackButton,
  AeroPngButton,
  Unknown
};
// The kind of a class name (exact spelling), Kind::Unknown when it is not one of the 44.
Kind KindOfClass(const std::string& className);
bool IsButtonKind(Kind kind);   // the push buttons of every flavour
bool IsPaintedKind(Kind kind);  // drawn by the dialog window itself, no window of their own
bool IsFolderKind(Kind kind);   // file, folder and drive pickers, shell controls

class TPoolTemplate;

// Timers of a dialog window.
inline constexpr UINT_PTR kSecondTimer = 1;
inline constexpr UINT_PTR kMetaTimer = 2;
// The system menu's About item.
inline constexpr UINT kAboutCommand = 1025;

// One component of a dialog, with the design values its form file gave.
// A link of an HTML page: its characters in the viewer (a line break counting one) and target.
struct HtmlLink {
  LONG start = 0, end = -1;
  std::string target;
};

struct DialogControl {
  TPoolTemplate* dialog = nullptr;
  DialogControl* parent = nullptr;  // the control it sits on; null: the form
  Kind kind = Kind::Unknown;
  std::string className, name;
  HWND hwnd = nullptr;  // null for painted and non-visual components
  // design position within the parent, in design pixels
  int left = 0, top = 0, width = 0, height = 0;
  int tag = 0, tabOrder = -1, maxLength = 0, minimum = 0, maximum = 100, position = 0;
  std::string hint, caption;       // caption: Caption or Text
  std::vector<std::string> lines;  // Lines or Items
  bool visible = true, enabled = true, checked = false, readOnly = false, wordWrap = false;
  bool autoSize = true, multiSelect = false, dropDownList = false, isDefault = false;
  bool transparent = false, hasBorder = true;
  int scrollBars = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both
  int alignment = 0;   // 0 left, 1 right, 2 centre
  COLORREF color = CLR_INVALID, fontColor = CLR_INVALID, penColor = CLR_INVALID;
  int shape = 0;  // shapes: 0 rectangle, 1 ellipse...; bevels: 0 lowered box, 1 raised...
  std::string fontName;
  int fontHeight = 0;  // design pixels, negative: character height
  bool fontBold = false, fontItalic = false, fontUnderline = false;
  HFONT font = nullptr;
  HBITMAP picture = nullptr;
  // events by name ("OnClick") to handler names ("Button1Click")
  std::map<std::string, std::string> events;
  std::map<std::string, std::string> designEvents;  // as the form file connected them
  WNDPROC ownProc = nullptr;                        // the window procedure before the runtime's wrapper
  bool watched = false;                             // the dialog's scroll-watched memo or rich edit
  std::string page;                                 // an HTML viewer's page file
  std::vector<HtmlLink> links;                      // and its links
  bool autoCompleting = false;                      // folder auto-completion attached
  std::string formFolder;                           // current folder while the dialog file was read

  bool HasEvent(const char* event) const;
  int Depth() const;
};

class TPoolTemplate {
 public:
  HWND hwnd = nullptr;
  std::string hint;  // the dialog file's name without folder: Welcome.dfm
  std::string name;  // the form's own name
  std::string caption;
  // the client size in design pixels; a form file that gives its outer size (Width, Height)
  // instead has it here too, and the client size is what the frame leaves of it once the
  // window exists
  int clientWidth = 400, clientHeight = 300, designPpi = 96, tag = 0;
  int outerWidth = 0, outerHeight = 0;  // design pixels; 0: the form file gave the client size
  COLORREF color = CLR_INVALID;
  bool sizeable = false, hasMinimize = true;
  std::string fontName = "Tahoma";
  int fontHeight = -11;
  HFONT font = nullptr;
  std::vector<std::unique_ptr<DialogControl>> controls;  // the component list, file order
  std::map<std::string, std::string> events;             // the form's own
  std::vector<std::string> rules;
  int result = 0;
  std::string resultText;
  bool notModal = false, mayClose = false, glassScaled = false, active = false;
  bool glassEnabled = false, sheetOfGlass = false;
  int glassTop = 0, glassBottom = 0, glassLeft = 0, glassRight = 0;
  std::string selectedComponentPath;
  DialogControl* watchedMemo = nullptr;
  DialogControl* watchedRich = nullptr;
  // a pending meta refresh: the viewer, the page it showed when asked, the target file
  DialogControl* metaViewer = nullptr;
  std::string metaPage, metaTarget;
  int scale = 96;  // screen pixels per inch; positions are scaled from designPpi

  int Scale(int designPixels) const { return MulDiv(designPixels, scale, designPpi); }
  DialogControl* Find(const std::string& name) const;  // case-insensitive
  RECT ScreenRect(const DialogControl& c) const;       // client coordinates of the form
};

// The runtime's counts of its own work (DialogWork in dialog_runtime.h), counted where it is done.
DialogWorkCounts& WorkCounts();

// The control a window of the runtime stands for (null for any other window; dialog_window.cpp).
// Kept in the program rather than as a window property: under Wine every property read is a
// round trip to the window server, and a control's subclass procedure looks its control up on
// every message.
DialogControl* ControlOfWindow(HWND hwnd);
void BindControlWindow(HWND hwnd, DialogControl* c);  // null: forgets the window

// Controls (dialog_controls.cpp)
// Builds the dialog's component list from the form object; unknown classes are skipped.
void BuildComponents(TPoolTemplate& d, const FormObject& form);
// Creates the dialog's window and its controls' windows (hidden).
void CreateDialogWindows(TPoolTemplate& d);
void DestroyDialogWindows(TPoolTemplate& d);
void FreeDialogFonts();  // after every dialog window is gone
// Text of a window of this program (no round trip to the window server).
std::string WindowTextOf(HWND hwnd);
// Text of a control as the user sees it now.
std::string ControlText(const DialogControl& c);
void SetControlText(DialogControl& c, const std::string& text);
std::vector<std::string> ControlItems(const DialogControl& c);
void SetControlItems(DialogControl& c, const std::vector<std::string>& items);
bool ControlChecked(const DialogControl& c);
void SetControlChecked(DialogControl& c, bool checked);
// A property by its form-file name, as property-editor text; false when the control has none.
bool GetControlProperty(const DialogControl& c, const std::string& property, std::string& value);
bool SetControlProperty(DialogControl& c, const std::string& property, const std::string& value);
bool GetFormProperty(const TPoolTemplate& d, const std::string& property, std::string& value);
bool SetFormProperty(TPoolTemplate& d, const std::string& property, const std::string& value);
// The dialog window's size on the screen for its style: the outer size the form file gave,
// scaled, or its client size scaled with the frame around it. Sets the dialog's client size
// (design pixels) to what the window's client area will be.
SIZE DialogWindowSize(TPoolTemplate& d, DWORD style, DWORD exStyle);
// Folder pickers: the entry the user picked becomes the picker's folder (or file); a new
// folder's entries are listed once the notification has run.
void FolderEntryPicked(DialogControl& c);
void RefillFolderList(DialogControl& c);
void LoadPictureFile(DialogControl& c, const std::string& path);
// Window class of dialog windows; registered once.
const char* DialogWindowClass();

// Behaviour (dialog_behaviour.cpp)
extern bool SuppressControlEvents;
void RunHandler(DialogControl& c, const std::string& handler, LPARAM detail = 0);
// The dialog window's own messages; true when handled (result in `result`).
bool DialogWindowMessage(TPoolTemplate& d, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
// A control's notification (WM_COMMAND / WM_NOTIFY / WM_HSCROLL) reached its dialog.
void ControlNotification(TPoolTemplate& d, DialogControl& c, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlWrapperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void WatchScrolling(DialogControl& c);
void CheckScrolledToEnd(DialogControl& c);
void RecordTargetFolder();
void ApplyDialogRules(TPoolTemplate& d);
void RefreshLiveControls(TPoolTemplate& d);
void RefreshInfoLabels(TPoolTemplate& d);
void FillComponentTreeView(DialogControl& tree);
void FillComponentCheckList(DialogControl& list);
// The user toggled a component node's check box (posted after the tree changed it).
void ComponentNodeMessage(WPARAM control, LPARAM node);

// Lines joined by CR LF (no break after the last).
std::string JoinLines(const std::vector<std::string>& lines);
// Glass (dialog_glass.cpp): the adjustments of preparation, and whether the frame is glass.
void ApplyGlassAdjustments(TPoolTemplate& d);
bool GlassInUse(const TPoolTemplate& d);
// Whether a point of the client area lies on the glass (the window is dragged by it).
bool OnGlass(const TPoolTemplate& d, POINT client);
// HTML viewers (dialog_html.cpp): shows a page file as text and starts its meta refresh;
// false when the file cannot be read.
bool LoadHtmlPage(DialogControl& c, const std::string& path);
void MetaTimerFired(TPoolTemplate& d);
// A link of an HTML viewer was clicked: sounds play, programs start, mail and web links go
// to the shell, other links are followed by the viewer.
void HotSpotClicked(DialogControl& c, const std::string& url);
// The launch box (run_app.cpp): a check box with Tag 1, shown while RUNAPP names a program.
bool IsLaunchBox(const DialogControl& c);
void PrepareLaunchBox(DialogControl& c);
// After a modal run that ended with Next: the launch box's state into its variable, and the
// program started when the box is checked.
void LaunchChosenApplication(TPoolTemplate& d);
// Memos and rich edits (dialog_memos.cpp): the read-me or licence of a Tag 1 or 2 memo from
// the dialog folder (or the text that says which file is missing); the scroll bars a memo's
// text needs (added, never removed).
void LoadReadmeOrLicence(DialogControl& c);
void FitMemoScrollBars(DialogControl& c);
// Text helpers shared by the runtime's units.
std::string ResolveOrEmpty(const std::string& hint);
bool BoundVariableExists(const std::string& hint);
bool FolderExists(const std::string& path);
bool FileExists(const std::string& path);  // a file, not a folder
std::string WithBackslash(const std::string& path);
std::string ParentFolder(const std::string& path);  // with trailing backslash
std::string DialogFolder();

}  // namespace dialogs
}  // namespace vornik

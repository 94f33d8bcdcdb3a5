/*
 * Answers questions about dialog forms: whether a control class, event handler name or event
 * property name is recognised, which Tag values have a role for a class, and how large the form
 * says it is. Every look-up is a linear scan that ignores letter case, over lists built once in
 * function-local statics, so the references and pointers returned into them stay valid. TagTable
 * feeds both IsKnownControlTag and KnownControlTagsText through TagsOf, so the tags accepted and
 * the text listing them come from the same entries.
 */
#include "formats/form_classes.h"

#include <algorithm>

#include "formats/text.h"

namespace vornik {

namespace {

// Tags with a role, per class; 0 (no role) is known for every class.
struct ClassTags {
  std::string_view className;
  std::vector<int64_t> tags;
};

// Clickable controls: 1 Next, 2 Back, 3 Cancel, 4 folder choice, 5 custom result, 6 folder
// into the variable named by the control.
const std::vector<int64_t> kClickTags = {1, 2, 3, 4, 5, 6};
// Folder, file and drive pickers: 1 follows the target folder, 100 follows its variable.
const std::vector<int64_t> kPickerTags = {1, 100};

// Built on the first call. Each entry holds its own copy of the shared tag lists.
const std::vector<ClassTags>& TagTable() {
  static const std::vector<ClassTags> table = {
      {kDialogFormClass, {1}},  // 1: glass does not change the controls' double-buffering
      {"TLabel", kClickTags},
      {"TButton", kClickTags},
      {"TAeroButton", kClickTags},
      {"TAeroBackButton", kClickTags},
      {"TAeroPngButton", kClickTags},
      {"TRzBmpButton", kClickTags},
      {"TBitBtn", kClickTags},
      {"TSpeedButton", kClickTags},
      {"TImage", kClickTags},
      {"TShape", kClickTags},
      // clicks, 1 progress text, 2 to 6 information labels
      {"TGlowLabel", kClickTags},
      {"TStaticText", {1, 2, 3, 4, 5, 6}},
      // 1 start menu, 2 target folder, 3 user name, 4 company, 100 follows its variable
      {"TEdit", {1, 2, 3, 4, 100}},
      {"TMaskEdit", {1, 2, 3, 4, 100}},
      {"TMemo", {1, 2}},  // read-me, licence
      {"TRichEdit", {1, 2}},
      {"TProgressBar", {1, 100}},  // 1 the progress variables, 100 the bound variable
      {"TGauge", {1, 100}},
      {"TFileListBox", kPickerTags},
      {"TDirectoryListBox", kPickerTags},
      {"TDriveComboBox", kPickerTags},
      {"TPTShellTree", kPickerTags},
      {"TPTShellList", kPickerTags},
      {"TPTShellCombo", kPickerTags},
      {"TRzCheckBox", {1}},    // the launch box: shown when RUNAPP names a program
      {"TTreeView", {1}},      // component tree
      {"TCheckListBox", {1}},  // component list
      {"THTMLViewer", {1}},    // index page
      {"TFlashFrame", {1}},    // movie
  };
  return table;
}

}  // namespace

// Classes listed here but absent from TagTable, such as TListBox or TRzRadioButton, accept only
// tag 0.
const std::vector<std::string_view>& DialogControlClasses() {
  static const std::vector<std::string_view> classes = {
      "TLabel",          "TEdit",           "TMemo",        "TButton",      "TRzCheckBox",   "TRzRadioButton",
      "TListBox",        "TComboBox",       "TGroupBox",    "TPanel",       "TBitBtn",       "TSpeedButton",
      "TMaskEdit",       "TImage",          "TShape",       "TBevel",       "TStaticText",   "TGauge",
      "TPageControl",    "TTabSheet",       "TRichEdit",    "TTrackBar",    "TProgressBar",  "TUpDown",
      "TAnimate",        "TCheckListBox",   "TTreeView",    "THTMLViewer",  "TFileListBox",  "TDirectoryListBox",
      "TDriveComboBox",  "TFilterComboBox", "TPTShellTree", "TPTShellList", "TPTShellCombo", "TFlashFrame",
      "TRzFormShape",    "TRzBmpButton",    "TVistaGlass",  "TGlowLabel",   "TAeroButton",   "TAeroPngImage",
      "TAeroBackButton", "TAeroPngButton"};
  return classes;
}

// Scans every entry of DialogControlClasses, so a class added there is recognised with no other
// change.
bool IsDialogControlClass(std::string_view className) {
  const auto& c = DialogControlClasses();
  return std::any_of(c.begin(), c.end(), [&](std::string_view n) { return EqualsNoCase(n, className); });
}

// Only these exact names are recognised, ignoring case. For example, "button1click" matches but
// "Button2Click" does not.
const std::vector<std::string_view>& DialogHandlerNames() {
  static const std::vector<std::string_view> names = {"Label1Click",
                                                      "GlowLabel1Click",
                                                      "Button1Click",
                                                      "AeroButton1Click",
                                                      "AeroBackButton1Click",
                                                      "AeroPngButton1Click",
                                                      "RzBmpButton1Click",
                                                      "BitBtn1Click",
                                                      "SpeedButton1Click",
                                                      "Image1Click",
                                                      "Shape1MouseUp",
                                                      "Edit1Change",
                                                      "MaskEdit1Change",
                                                      "MaskEdit1KeyUp",
                                                      "Memo1Change",
                                                      "RichEdit1Change",
                                                      "CheckBox1Click",
                                                      "RadioButton1Click",
                                                      "ListBox1Click",
                                                      "ComboBox1Click",
                                                      "ComboBox1Change",
                                                      "TrackBar1Change",
                                                      "CheckListBox1Click",
                                                      "CheckListBox1ClickCheck",
                                                      "TreeView1Change",
                                                      "TreeView1MouseUp",
                                                      "TreeView1KeyUp",
                                                      "FileListBox1Change",
                                                      "DirectoryListBox1Change",
                                                      "DriveComboBox1Change",
                                                      "PTShellTree1Change",
                                                      "PTShellList1Change",
                                                      "PTShellList1FolderChanged",
                                                      "PTShellCombo1Change",
                                                      "htmlLite1HotSpotClick",
                                                      "htmlLite1MetaRefresh",
                                                      "FormCreate",
                                                      "FormShow",
                                                      "FormDestroy",
                                                      "FormPaint",
                                                      "FormCloseQuery",
                                                      "FormCanResize",
                                                      "FormMouseDown",
                                                      "Timer1Timer",
                                                      "MetaTimerTimer"};
  return names;
}

bool IsDialogHandlerName(std::string_view name) {
  const auto& h = DialogHandlerNames();
  return std::any_of(h.begin(), h.end(), [&](std::string_view n) { return EqualsNoCase(n, name); });
}

// True for "On" followed by a capital A to Z. "OnClick" matches, while "Only" and a bare "On" do
// not. Unlike the other checks here, this one is case-sensitive.
bool IsEventPropertyName(std::string_view propertyName) {
  return propertyName.size() > 2 && propertyName[0] == 'O' && propertyName[1] == 'n' && propertyName[2] >= 'A' &&
         propertyName[2] <= 'Z';
}

// Returns the first entry whose class matches regardless of case, or null for a class with no
// entry. The pointer refers into the static table.
static const std::vector<int64_t>* TagsOf(std::string_view className) {
  for (const ClassTags& c : TagTable())
    if (EqualsNoCase(c.className, className)) return &c.tags;
  return nullptr;
}

bool IsKnownControlTag(std::string_view className, int64_t tag) {
  // Tag 0 is accepted before any look-up, so it holds even for a class the table does not list.
  // Any other tag of an unlisted class is refused.
  if (tag == 0) return true;
  const std::vector<int64_t>* tags = TagsOf(className);
  return tags && std::find(tags->begin(), tags->end(), tag) != tags->end();
}

// Properties are read in order, and a later one overwrites an earlier one on the same axis. For
// example, Width = 400 then ClientWidth = 384 leaves width 384 with outerWidth false. A property
// whose value is not an integer is skipped.
DialogFormSize ReadDialogFormSize(const FormObject& form) {
  DialogFormSize size;
  for (const FormProperty& p : form.properties) {
    int64_t value = 0;
    if (!FormValueToInteger(p.value, &value)) continue;
    if (EqualsNoCase(p.name, "Width") || EqualsNoCase(p.name, "ClientWidth")) {
      size.width = value;
      // outerWidth records which property set width, so the caller can tell an outer size from a
      // client size.
      size.outerWidth = EqualsNoCase(p.name, "Width");
    } else if (EqualsNoCase(p.name, "Height") || EqualsNoCase(p.name, "ClientHeight")) {
      size.height = value;
      size.outerHeight = EqualsNoCase(p.name, "Height");
    }
  }
  return size;
}

// Lists tag 0 first, then the class's tags in table order. For example, TMemo gives "0, 1, 2", and
// an unlisted class gives just "0".
std::string KnownControlTagsText(std::string_view className) {
  std::string text = "0";
  if (const std::vector<int64_t>* tags = TagsOf(className))
    for (int64_t t : *tags) text += ", " + std::to_string(t);
  return text;
}

}  // namespace vornik

// The controls of a dialog: built from the form file's objects, realised as Win32 windows
// (standard controls, common controls, RichEdit), their properties read and written by the
// names form files use.
#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/common/system_library.h"
#include "engine/ui/dialog_internal.h"
#include "formats/form_classes.h"
#include "formats/form_stream.h"
#include "formats/text.h"

namespace vornik::dialogs {

namespace {

// One row of the class table: a form file's class name and the control kind it maps to.
struct ClassRow {
  const char* name;
  Kind kind;
};
// KindOfClass matches these names exactly and case-sensitively, unlike property names, which are
// matched without case. A class missing from this table maps to Kind::Unknown, and Collect drops
// that object together with everything nested in it.
const ClassRow kClasses[] = {
    {"TLabel", Kind::Label},
    {"TEdit", Kind::Edit},
    {"TMemo", Kind::Memo},
    {"TButton", Kind::Button},
    {"TRzCheckBox", Kind::CheckBox},
    {"TRzRadioButton", Kind::RadioButton},
    {"TListBox", Kind::ListBox},
    {"TComboBox", Kind::ComboBox},
    {"TGroupBox", Kind::GroupBox},
    {"TPanel", Kind::Panel},
    {"TBitBtn", Kind::BitBtn},
    {"TSpeedButton", Kind::SpeedButton},
    {"TMaskEdit", Kind::MaskEdit},
    {"TImage", Kind::Image},
    {"TShape", Kind::Shape},
    {"TBevel", Kind::Bevel},
    {"TStaticText", Kind::StaticText},
    {"TGauge", Kind::Gauge},
    {"TPageControl", Kind::PageControl},
    {"TTabSheet", Kind::TabSheet},
    {"TRichEdit", Kind::RichEdit},
    {"TTrackBar", Kind::TrackBar},
    {"TProgressBar", Kind::ProgressBar},
    {"TUpDown", Kind::UpDown},
    {"TAnimate", Kind::Animate},
    {"TCheckListBox", Kind::CheckListBox},
    {"TTreeView", Kind::TreeView},
    {"THTMLViewer", Kind::HtmlViewer},
    {"TFileListBox", Kind::FileListBox},
    {"TDirectoryListBox", Kind::DirectoryListBox},
    {"TDriveComboBox", Kind::DriveComboBox},
    {"TFilterComboBox", Kind::FilterComboBox},
    {"TPTShellTree", Kind::ShellTree},
    {"TPTShellList", Kind::ShellList},
    {"TPTShellCombo", Kind::ShellCombo},
    {"TFlashFrame", Kind::FlashFrame},
    {"TRzFormShape", Kind::FormShape},
    {"TRzBmpButton", Kind::BmpButton},
    {"TVistaGlass", Kind::VistaGlass},
    {"TGlowLabel", Kind::GlowLabel},
    {"TAeroButton", Kind::AeroButton},
    {"TAeroPngImage", Kind::AeroPngImage},
    {"TAeroBackButton", Kind::AeroBackButton},
    {"TAeroPngButton", Kind::AeroPngButton},
};

// One row of the colour table: a toolkit colour identifier and its packed value, read through
// ColourOf.
struct ColourRow {
  const char* name;
  uint32_t value;
};
// The toolkit's colour identifiers; 0xFF0000nn is system colour nn.
const ColourRow kColours[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clScrollBar", 0xFF000000},
    {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002},
    {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},
    {"clMenu", 0xFF000004},
    {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009},
    {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F},
    {"clBtnShadow", 0xFF000010},
    {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},
    {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},
    {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},
    {"clHotLight", 0xFF00001A},
};

// When the top byte is 0xFF, the low byte is a system colour index: clBtnFace, 0xFF00000F, becomes
// GetSysColor(15). Any other value keeps its low 24 bits as a COLORREF, whose low byte is red. So
// clRed, 0x0000FF, is pure red, and clBlue, 0xFF0000, is not taken as a system colour.
COLORREF ColourOf(uint32_t v) {
  if ((v & 0xFF000000u) == 0xFF000000u) return GetSysColor(int(v & 0xFF));
  return COLORREF(v & 0xFFFFFF);
}

// Names are tried first, ignoring case, then a decimal integer. The integer form covers negative
// values: "-16777201" wraps to 0xFF00000F and so yields system colour 15, the same as clBtnFace.
bool ParseColour(const std::string& text, COLORREF& out) {
  for (const ColourRow& row : kColours)
    if (EqualsNoCase(text, row.name)) {
      out = ColourOf(row.value);
      return true;
    }
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll on an empty string leaves end at the terminator, so the empty check is what rejects
  // "". The *end check rejects trailing characters, as in "12px".
  if (text.empty() || *end) return false;
  out = ColourOf(uint32_t(v));
  return true;
}

// Readers of one property value the way the toolkit reads it.
bool AsInt(const FormValue& v, int& out) {
  // The 64-bit form value is narrowed to int. When the value is not an integer, false is returned
  // and the caller's field is left as it was.
  int64_t i;
  if (!FormValueToInteger(v, &i)) return false;
  out = int(i);
  return true;
}
std::string AsText(const FormValue& v) {
  std::string s;
  // Binary values such as picture data never become text; they read as an empty string.
  if (v.type == FormValueType::Binary) return {};
  FormValueToText(v, &s);
  return s;
}
bool AsBool(const FormValue& v) {
  // A value that cannot be read as a boolean yields false.
  bool b = false;
  FormValueToBool(v, &b);
  return b;
}
std::vector<std::string> AsLines(const FormValue& v) {
  std::vector<std::string> lines;
  FormValueToLines(v, &lines);
  return lines;
}
COLORREF AsColour(const FormValue& v) {
  // An integer value is read as a packed colour, otherwise as a name or decimal text. CLR_INVALID
  // is returned when neither form parses, and CreateDialogWindows swaps that for the button-face
  // colour on the dialog.
  COLORREF c = CLR_INVALID;
  int i;
  if (AsInt(v, i)) return ColourOf(uint32_t(i));
  ParseColour(AsText(v), c);
  return c;
}

// A bitmap from the binary picture data a form file carries: the graphic's class name (a
// length byte and characters), then for a bitmap its 32-bit size and the file's bytes.
HBITMAP BitmapFromPictureData(const std::string& data) {
  // Worked layout: a length byte 7, "TBitmap", a 4-byte size, then the file starting with "BM".
  // That puts the file at offset 1+7+4 = 12. Other graphic classes have no size skipped, and the
  // "BM" check below turns them away.
  if (data.empty()) return nullptr;
  size_t nameLength = uint8_t(data[0]);
  if (1 + nameLength > data.size()) return nullptr;
  std::string kind = data.substr(1, nameLength);
  size_t at = 1 + nameLength;
  if (kind == "TBitmap") at += 4;  // the bitmap's size comes first
  // Both headers must lie inside the data before the signature is checked or they are copied.
  if (at + sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) > data.size()) return nullptr;
  const char* file = data.data() + at;
  if (file[0] != 'B' || file[1] != 'M') return nullptr;  // only bitmaps are drawn
  BITMAPFILEHEADER fh;
  // The file header is copied out rather than read in place because it can sit at any byte offset
  // within the string.
  std::memcpy(&fh, file, sizeof fh);
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(file + sizeof fh);
  // The pixel offset is relative to the file start and must fall inside the data after it.
  if (fh.bfOffBits >= data.size() - at) return nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file + fh.bfOffBits, info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // The returned bitmap belongs to the control; DestroyDialogWindows and LoadPictureFile delete
  // it.
  if (bitmap) ++WorkCounts().gdiObjects;
  return bitmap;
}

// Sets one field of the control from one form property, matching names without case. Properties
// later in the object override earlier ones, so BorderStyle and BevelOuter, which both write
// hasBorder, end with whichever comes last. Unknown names are ignored unless IsEventPropertyName
// accepts them, in which case the handler name is kept under the property's own name.
void ReadProperty(DialogControl& c, const FormProperty& p) {
  const std::string& n = p.name;
  const FormValue& v = p.value;
  auto is = [&](const char* name) { return EqualsNoCase(n, name); };
  if (is("Left"))
    AsInt(v, c.left);
  else if (is("Top"))
    AsInt(v, c.top);
  else if (is("Width"))
    AsInt(v, c.width);
  else if (is("Height"))
    AsInt(v, c.height);
  else if (is("Tag"))
    AsInt(v, c.tag);
  else if (is("TabOrder"))
    AsInt(v, c.tabOrder);
  else if (is("MaxLength"))
    AsInt(v, c.maxLength);
  else if (is("Min") || is("MinValue"))
    AsInt(v, c.minimum);
  else if (is("Max") || is("MaxValue"))
    AsInt(v, c.maximum);
  else if (is("Position") || is("Progress"))
    AsInt(v, c.position);
  else if (is("Hint"))
    c.hint = AsText(v);
  else if (is("Caption") || is("Text"))
    c.caption = AsText(v);
  else if (is("Lines.Strings") || is("Items.Strings"))
    c.lines = AsLines(v);
  else if (is("Visible"))
    c.visible = AsBool(v);
  else if (is("Enabled"))
    c.enabled = AsBool(v);
  else if (is("Checked"))
    c.checked = AsBool(v);
  else if (is("State"))
    c.checked = AsText(v) == "cbChecked";
  else if (is("ReadOnly"))
    c.readOnly = AsBool(v);
  else if (is("WordWrap"))
    c.wordWrap = AsBool(v);
  else if (is("AutoSize"))
    c.autoSize = AsBool(v);
  else if (is("MultiSelect"))
    c.multiSelect = AsBool(v);
  else if (is("Default"))
    c.isDefault = AsBool(v);
  else if (is("Transparent"))
    c.transparent = AsBool(v);
  else if (is("Style"))
    c.dropDownList = AsText(v) == "csDropDownList";
  else if (is("BorderStyle"))
    c.hasBorder = AsText(v) != "bsNone" && AsText(v) != "sbsNone";
  else if (is("BevelOuter"))
    c.hasBorder = AsText(v) != "bvNone";
  else if (is("ScrollBars")) {
    std::string s = AsText(v);
    // Bit 1 is the horizontal bar and bit 2 the vertical, so ssBoth is 3; RecipeOf tests the bits
    // separately.
    c.scrollBars = s == "ssHorizontal" ? 1 : s == "ssVertical" ? 2 : s == "ssBoth" ? 3 : 0;
  } else if (is("Alignment")) {
    std::string s = AsText(v);
    // 0 is left, 1 right and 2 centre, the codes RecipeOf turns into static styles.
    c.alignment = s == "taRightJustify" ? 1 : s == "taCenter" ? 2 : 0;
  } else if (is("Color") || is("Brush.Color"))
    c.color = AsColour(v);
  else if (is("Pen.Color"))
    c.penColor = AsColour(v);
  else if (is("Font.Color"))
    c.fontColor = AsColour(v);
  else if (is("Font.Name"))
    c.fontName = AsText(v);
  else if (is("Font.Height"))
    AsInt(v, c.fontHeight);
  else if (is("Font.Style")) {
    // Flags are only ever set here, so a style that is absent from the set leaves a default of
    // false in place.
    for (const std::string& s : v.set) {
      c.fontBold |= s == "fsBold";
      c.fontItalic |= s == "fsItalic";
      c.fontUnderline |= s == "fsUnderline";
    }
  } else if (is("Shape")) {
    std::string s = AsText(v);
    // 0 is the default shape, 1 an ellipse or circle, 2 a top line and 3 a bottom line.
    c.shape = s == "stEllipse" || s == "stCircle" ? 1 : s == "bsTopLine" ? 2 : s == "bsBottomLine" ? 3 : 0;
  } else if (is("Picture.Data"))
    c.picture = BitmapFromPictureData(v.text);
  else if (IsEventPropertyName(n))
    c.events[n] = AsText(v);
}

// Reads the form's own properties into the dialog template; anything not named here is ignored
// unless it names an event.
void ReadFormProperty(TPoolTemplate& d, const FormProperty& p) {
  const FormValue& v = p.value;
  auto is = [&](const char* name) { return EqualsNoCase(p.name, name); };
  int i = 0;
  // PixelsPerInch is taken only when it parses and is positive; zero or junk leaves designPpi
  // unchanged.
  if (is("Caption"))
    d.caption = AsText(v);
  else if (is("PixelsPerInch") && AsInt(v, i) && i > 0)
    d.designPpi = i;
  else if (is("Tag"))
    AsInt(v, d.tag);
  else if (is("Color"))
    d.color = AsColour(v);
  else if (is("Font.Name"))
    d.fontName = AsText(v);
  else if (is("Font.Height"))
    AsInt(v, d.fontHeight);
  else if (is("BorderStyle"))
    d.sizeable = AsText(v) == "bsSizeable";
  else if (is("BorderIcons"))
    d.hasMinimize = std::count(v.set.begin(), v.set.end(), "biMinimize") > 0;
  else if (IsEventPropertyName(p.name))
    d.events[p.name] = AsText(v);
}

// Walks the form tree depth first and appends each known control after its parent. That makes
// controls hold every parent before its children. Defaults are set before the properties are read,
// so a form's own Color, BorderStyle or WordWrap overrides them.
void Collect(TPoolTemplate& d, const FormObject& object, DialogControl* parent) {
  for (const FormObject& child : object.children) {
    DialogControl* next = parent;
    Kind kind = KindOfClass(child.className);
    // The object named kFormDesignerComponentName never becomes a control, but its children are
    // still collected, attached to the same parent.
    if (child.name != kFormDesignerComponentName && kind != Kind::Unknown) {
      auto c = std::make_unique<DialogControl>();
      c->dialog = &d;
      c->parent = parent;
      c->kind = kind;
      c->className = child.className;
      c->name = child.name;
      if (kind == Kind::Edit || kind == Kind::MaskEdit || kind == Kind::Memo || kind == Kind::ListBox ||
          kind == Kind::CheckListBox || kind == Kind::TreeView)
        c->color = GetSysColor(COLOR_WINDOW);
      if (kind == Kind::Label || kind == Kind::GlowLabel || kind == Kind::StaticText) c->hasBorder = false;
      if (kind == Kind::Memo || kind == Kind::RichEdit) c->wordWrap = true;
      for (const FormProperty& p : child.properties) ReadProperty(*c, p);
      // The events as designed are copied before anything at run time can change them.
      c->designEvents = c->events;
      // A glass object's settings go to the dialog rather than to the control, so with several
      // such objects the last one read wins.
      if (kind == Kind::VistaGlass) {
        for (const FormProperty& p : child.properties) {
          int i = 0;
          if (EqualsNoCase(p.name, "GlassEnabled"))
            d.glassEnabled = AsBool(p.value);
          else if (EqualsNoCase(p.name, "SheetofGlass"))
            d.sheetOfGlass = AsBool(p.value);
          else if (EqualsNoCase(p.name, "GlassTop") && AsInt(p.value, i))
            d.glassTop = i;
          else if (EqualsNoCase(p.name, "GlassBottom") && AsInt(p.value, i))
            d.glassBottom = i;
          else if (EqualsNoCase(p.name, "GlassLeft") && AsInt(p.value, i))
            d.glassLeft = i;
          else if (EqualsNoCase(p.name, "GlassRight") && AsInt(p.value, i))
            d.glassRight = i;
        }
      }
      next = c.get();
      d.controls.push_back(std::move(c));
    }
    // the children of a skipped control are skipped with it
    if (next != parent || child.name == kFormDesignerComponentName) Collect(d, child, next);
  }
}

}  // namespace

// Joins with CRLF between lines and none after the last; an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

Kind KindOfClass(const std::string& className) {
  for (const ClassRow& row : kClasses)
    if (className == row.name) return row.kind;
  return Kind::Unknown;
}

// Exactly the kinds that RecipeOf turns into push buttons.
bool IsButtonKind(Kind k) {
  return k == Kind::Button || k == Kind::BitBtn || k == Kind::SpeedButton || k == Kind::BmpButton ||
         k == Kind::AeroButton || k == Kind::AeroBackButton || k == Kind::AeroPngButton;
}

// Every kind listed here falls to RecipeOf's default case, so none of them gets a window of its
// own.
bool IsPaintedKind(Kind k) {
  return k == Kind::Panel || k == Kind::GroupBox || k == Kind::Bevel || k == Kind::Shape || k == Kind::Image ||
         k == Kind::AeroPngImage || k == Kind::PageControl || k == Kind::TabSheet || k == Kind::FormShape ||
         k == Kind::VistaGlass;
}

// A handler entry whose name is empty counts as no handler.
bool DialogControl::HasEvent(const char* event) const {
  auto it = events.find(event);
  return it != events.end() && !it->second.empty();
}

// Counts the ancestors: 0 for a control placed on the form itself.
int DialogControl::Depth() const {
  int depth = 0;
  for (const DialogControl* p = parent; p; p = p->parent) ++depth;
  return depth;
}

// Linear search ignoring case; with duplicate names the first control collected wins.
DialogControl* TPoolTemplate::Find(const std::string& name) const {
  for (const auto& c : controls)
    if (EqualsNoCase(c->name, name)) return c.get();
  return nullptr;
}

// Form positions are relative to the parent control, but every window is created as a direct child
// of the dialog window. So the ancestors' offsets are added before scaling: a control at 8,8
// inside a panel at 100,50 starts from 108,58.
RECT TPoolTemplate::ScreenRect(const DialogControl& c) const {
  int x = c.left, y = c.top;
  for (const DialogControl* p = c.parent; p; p = p->parent) {
    x += p->left;
    y += p->top;
  }
  return RECT{Scale(x), Scale(y), Scale(x + c.width), Scale(y + c.height)};
}

// Form properties come first, then the size, then the controls. A size of zero or less leaves the
// template's default, and the outer flags choose between the outer and the client field.
void BuildComponents(TPoolTemplate& d, const FormObject& form) {
  for (const FormProperty& p : form.properties) ReadFormProperty(d, p);
  DialogFormSize size = ReadDialogFormSize(form);
  if (size.width > 0) (size.outerWidth ? d.outerWidth : d.clientWidth) = int(size.width);
  if (size.height > 0) (size.outerHeight ? d.outerHeight : d.clientHeight) = int(size.height);
  Collect(d, form, nullptr);
}

// --- windows ----------------------------------------------------------------------------

namespace {

// Fonts are shared by every dialog (a page has a handful, the setup a few dozen) and live
// until the runtime ends.
std::map<std::string, HFONT>& Fonts() {
  // Keyed by face, height and style flags. DestroyDialogWindows only drops its handles to these
  // fonts; FreeDialogFonts is what deletes them.
  static std::map<std::string, HFONT> fonts;
  return fonts;
}

// Returns a cached font, creating it once per distinct key. An empty name falls back to the
// dialog's font name, and a height of 0 to -11 before scaling. The key is built from the face as
// copied into LOGFONT, truncated to LF_FACESIZE, and from the scaled height, e.g. "face/-13/100"
// for bold, not italic, not underlined.
HFONT MakeFont(const TPoolTemplate& d, const std::string& name, int height, bool bold, bool italic, bool underline) {
  LOGFONTA lf{};
  lf.lfHeight = d.Scale(height ? height : -11);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynA(lf.lfFaceName, (name.empty() ? d.fontName : name).c_str(), LF_FACESIZE);
  std::string key = std::string(lf.lfFaceName) + "/" + std::to_string(lf.lfHeight) + "/" + std::to_string(bold) +
                    std::to_string(italic) + std::to_string(underline);
  HFONT& font = Fonts()[key];
  if (!font) {
    font = CreateFontIndirectA(&lf);
    ++WorkCounts().fonts;
    ++WorkCounts().gdiObjects;
  }
  return font;
}

// Class name, style and extended style for one control's window; a null class means the control
// gets no window.
struct WindowRecipe {
  const char* windowClass;
  DWORD style, exStyle;
};

// Chooses the window class and styles from the kind and the properties read. Non-plain combo kinds
// always become drop-down lists, and a label that does not wrap and is left-aligned loses word
// wrap entirely.
WindowRecipe RecipeOf(const DialogControl& c) {
  const DWORD child = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD border = c.hasBorder ? WS_EX_CLIENTEDGE : 0;
  DWORD align = c.alignment == 1 ? SS_RIGHT : c.alignment == 2 ? SS_CENTER : SS_LEFT;
  switch (c.kind) {
    case Kind::Label:
    case Kind::GlowLabel:
    case Kind::StaticText:
    case Kind::FlashFrame:
      if (!c.wordWrap && (c.kind == Kind::Label || c.kind == Kind::GlowLabel) && align == SS_LEFT)
        align = SS_LEFTNOWORDWRAP;
      // Only static texts with a border get the thin static edge; labels are never framed.
      return {"STATIC", child | SS_NOTIFY | align, c.kind == Kind::StaticText && c.hasBorder ? WS_EX_STATICEDGE : 0u};
    case Kind::Edit:
    case Kind::MaskEdit:
      return {"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL | (c.readOnly ? ES_READONLY : 0), border};
    case Kind::HtmlViewer:
      return {RICHEDIT_CLASSA, child | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, border};
    case Kind::Memo: {
      DWORD s = child | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      if (!c.wordWrap) s |= ES_AUTOHSCROLL;
      if (c.scrollBars & 1) s |= WS_HSCROLL;
      if (c.scrollBars & 2) s |= WS_VSCROLL;
      return {"EDIT", s, border};
    }
    case Kind::RichEdit:
      return {RICHEDIT_CLASSA,
              child | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL | ES_WANTRETURN, border};
    case Kind::Button:
    case Kind::BitBtn:
    case Kind::SpeedButton:
    case Kind::BmpButton:
    case Kind::AeroButton:
    case Kind::AeroBackButton:
    case Kind::AeroPngButton:
      return {"BUTTON", child | WS_TABSTOP | (c.isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), 0};
    case Kind::CheckBox:
      return {"BUTTON", child | WS_TABSTOP | BS_CHECKBOX, 0};
    case Kind::RadioButton:
      return {"BUTTON", child | WS_TABSTOP | BS_RADIOBUTTON, 0};
    case Kind::ListBox:
    case Kind::FileListBox:
    case Kind::DirectoryListBox:
    case Kind::ShellTree:
    case Kind::ShellList:
      return {
          "LISTBOX",
          child | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | (c.multiSelect ? LBS_EXTENDEDSEL : 0),
          border};
    case Kind::ComboBox:
    case Kind::DriveComboBox:
    case Kind::FilterComboBox:
    case Kind::ShellCombo:
      return {"COMBOBOX",
              child | WS_TABSTOP | WS_VSCROLL |
                  (c.dropDownList || c.kind != Kind::ComboBox ? CBS_DROPDOWNLIST : CBS_DROPDOWN),
              0};
    case Kind::CheckListBox:
      return {WC_LISTVIEWA, child | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
              border};
    case Kind::TreeView:
      return {WC_TREEVIEWA, child | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
              border};
    case Kind::ProgressBar:
    case Kind::Gauge:
      return {PROGRESS_CLASSA, child, 0};
    case Kind::TrackBar:
      return {TRACKBAR_CLASSA, child | WS_TABSTOP | TBS_HORZ | TBS_AUTOTICKS, 0};
    case Kind::UpDown:
      return {UPDOWN_CLASSA, child, 0};
    case Kind::Animate:
      return {ANIMATE_CLASSA, child | ACS_TRANSPARENT, 0};
    // Painted kinds and any other kind not listed get no window.
    default:
      return {nullptr, 0, 0};
  }
}

// WM_NCCREATE carries the template pointer that CreateDialogWindows passes, and it is stored in
// the window's user data. Messages go to DialogWindowMessage only once d->hwnd equals this window,
// which is after CreateWindowExA returns. Until then, and after DestroyDialogWindows clears the
// user data, they take the default path.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
  }
  auto* d = reinterpret_cast<TPoolTemplate*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (d && d->hwnd == hwnd && DialogWindowMessage(*d, message, wParam, lParam, result)) return result;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Runs once per process. The common-control classes are registered through InitCommonControlsEx,
// looked up at run time. Loading riched20.dll registers the RichEdit class that RecipeOf names.
void LoadCommonControls() {
  static bool done = false;
  if (done) return;
  done = true;
  HMODULE comctl = LoadSystemLibrary("comctl32.dll");
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (auto init = LibraryFunction<InitFn>(comctl, "InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    init(&icc);
  }
  LoadSystemLibrary("riched20.dll");
}

}  // namespace

// Deletes every cached font; any window still using one must be gone first.
void FreeDialogFonts() {
  for (auto& [key, font] : Fonts()) DeleteObject(font);
  Fonts().clear();
}

// Registers the dialog class once, with resource 1 of the executable as its icon. A failed
// registration is not retried, since the flag is set regardless.
const char* DialogWindowClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DialogWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(GetModuleHandleA(nullptr), MAKEINTRESOURCE(1));
    wc.lpszClassName = "TPoolTemplate";
    RegisterClassExA(&wc);
    registered = true;
  }
  return "TPoolTemplate";
}

// Builds the dialog window, then one child window per control that has a recipe, and applies the
// designed ranges, checks, texts and items. Each control is subclassed last.
void CreateDialogWindows(TPoolTemplate& d) {
  LoadCommonControls();
  HDC screen = GetDC(nullptr);
  // The screen's DPI is stored before DialogWindowSize and any Scale call, which both come after
  // it.
  d.scale = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (d.color == CLR_INVALID) d.color = GetSysColor(COLOR_BTNFACE);
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | (d.hasMinimize ? WS_MINIMIZEBOX : 0) |
                (d.sizeable ? WS_THICKFRAME : 0);
  // WS_EX_CONTROLPARENT lets Tab and the dialog keys move into the child controls.
  DWORD exStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  SIZE size = DialogWindowSize(d, style, exStyle);
  d.hwnd = CreateWindowExA(exStyle, DialogWindowClass(), d.caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                           size.cx, size.cy, nullptr, nullptr, GetModuleHandleA(nullptr), &d);
  if (d.hwnd) ++WorkCounts().windows;
  d.font = MakeFont(d, d.fontName, d.fontHeight, false, false, false);
  // windows in tab order within each parent: sort a copy by (depth-first position, tab order)
  std::vector<DialogControl*> order;
  for (auto& c : d.controls) order.push_back(c.get());
  // Only controls with the same parent and both tab orders non-negative are ever ordered. A
  // control with a negative tab order is never moved ahead of another, and the stable sort keeps
  // the collection order otherwise.
  std::stable_sort(order.begin(), order.end(), [](const DialogControl* a, const DialogControl* b) {
    if (a->parent != b->parent) return false;
    return a->tabOrder >= 0 && b->tabOrder >= 0 && a->tabOrder < b->tabOrder;
  });
  for (DialogControl* c : order) {
    // a control inherits the font of the control it sits on unless it names its own
    const DialogControl* fontSource = c;
    // Walks up until some control names a face, a height or bold. When none does, fontSource ends
    // null and the control later gets the dialog font.
    while (fontSource && fontSource->fontName.empty() && !fontSource->fontHeight && !fontSource->fontBold)
      fontSource = fontSource->parent;
    if (fontSource)
      c->font = MakeFont(d, fontSource->fontName, fontSource->fontHeight ? fontSource->fontHeight : d.fontHeight,
                         fontSource->fontBold, fontSource->fontItalic, fontSource->fontUnderline);
    WindowRecipe recipe = RecipeOf(*c);
    if (!recipe.windowClass) continue;
    bool shown = c->visible;
    // A control shows only when it and every ancestor are visible, because hidden panels have no
    // window to hide their contents.
    for (const DialogControl* p = c->parent; p; p = p->parent) shown = shown && p->visible;
    RECT r = d.ScreenRect(*c);
    int height = r.bottom - r.top;
    // For a combo box the window height is the height of its dropped list, not the edit field's
    // height.
    if (std::string(recipe.windowClass) == "COMBOBOX") height = d.Scale(200);
    c->hwnd = CreateWindowExA(recipe.exStyle, recipe.windowClass, "", recipe.style | (shown ? WS_VISIBLE : 0), r.left,
                              r.top, r.right - r.left, height, d.hwnd, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!c->hwnd) continue;
    ++WorkCounts().windows;
    BindControlWindow(c->hwnd, c);
    // Windows start with the system font, so each control gets its inherited font or the dialog's.
    SendMessageA(c->hwnd, WM_SETFONT, WPARAM(c->font ? c->font : d.font), FALSE);
    if (!c->enabled) EnableWindow(c->hwnd, FALSE);
    if (c->maxLength > 0) SendMessageA(c->hwnd, EM_LIMITTEXT, c->maxLength, 0);
    switch (c->kind) {
      case Kind::ProgressBar:
      case Kind::Gauge:
        SendMessageA(c->hwnd, PBM_SETRANGE32, c->minimum, c->maximum);
        SendMessageA(c->hwnd, PBM_SETPOS, c->position, 0);
        break;
      case Kind::TrackBar:
        SendMessageA(c->hwnd, TBM_SETRANGEMIN, FALSE, c->minimum);
        // The minimum is set without a redraw and the maximum with one, so the track bar repaints
        // once.
        SendMessageA(c->hwnd, TBM_SETRANGEMAX, TRUE, c->maximum);
        SendMessageA(c->hwnd, TBM_SETPOS, TRUE, c->position);
        break;
      case Kind::RichEdit:
        // A RichEdit sends change notifications only when they are requested in its event mask.
        SendMessageA(c->hwnd, EM_SETEVENTMASK, 0, ENM_CHANGE);
        // Without a MaxLength the text limit is raised to near the largest value the message
        // takes.
        SendMessageA(c->hwnd, EM_EXLIMITTEXT, 0, c->maxLength > 0 ? c->maxLength : 0x7FFFFFFE);
        if (c->readOnly) SendMessageA(c->hwnd, EM_SETREADONLY, TRUE, 0);
        break;
      case Kind::CheckListBox: {
        SendMessageA(c->hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                     LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        LVCOLUMNA col{};
        col.mask = LVCF_WIDTH;
        // The single column fills the list's width less a vertical scroll bar and a small margin,
        // so no horizontal bar appears.
        col.cx = r.right - r.left - GetSystemMetrics(SM_CXVSCROLL) - 4;
        SendMessageA(c->hwnd, LVM_INSERTCOLUMNA, 0, LPARAM(&col));
        break;
      }
      case Kind::TreeView:
        // check boxes take effect only when set after the tree exists
        if (c->tag == 1) SetWindowLongA(c->hwnd, GWL_STYLE, GetWindowLongA(c->hwnd, GWL_STYLE) | TVS_CHECKBOXES);
        break;
      case Kind::CheckBox:
      case Kind::RadioButton:
        SendMessageA(c->hwnd, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      default:
        break;
    }
    // design texts, so that a dialog looks as designed before its first preparation
    if (c->kind == Kind::Memo || c->kind == Kind::RichEdit)
      SetControlText(*c, JoinLines(c->lines));
    else if (c->kind == Kind::ListBox || c->kind == Kind::ComboBox || c->kind == Kind::CheckListBox)
      SetControlItems(*c, c->lines);
    else
      SetControlText(*c, c->caption);
    // Subclassing after the design texts are set means the setup messages reach only the control's
    // own procedure. ownProc keeps that procedure for ControlWrapperProc.
    c->ownProc = WNDPROC(SetWindowLongPtrA(c->hwnd, GWLP_WNDPROC, LONG_PTR(ControlWrapperProc)));
  }
}

// The user data is cleared first so that messages sent while the window is destroyed do not reach
// DialogWindowMessage. Destroying the dialog also destroys its child windows, so for the controls
// only the handles are reset. Their fonts belong to the shared cache and are not deleted here.
void DestroyDialogWindows(TPoolTemplate& d) {
  if (d.hwnd) {
    SetWindowLongPtrA(d.hwnd, GWLP_USERDATA, 0);
    DestroyWindow(d.hwnd);
  }
  d.hwnd = nullptr;
  for (auto& c : d.controls) {
    if (c->picture) DeleteObject(c->picture);
    c->hwnd = nullptr;
    c->font = nullptr;
    c->picture = nullptr;
  }
  d.font = nullptr;
}

// --- texts, items, checks ---------------------------------------------------------------

std::string WindowTextOf(HWND hwnd) {
  // A buffer of length+1 is allocated, and the string is then cut to the count actually copied.
  int length = GetWindowTextLengthA(hwnd);
  std::string text(size_t(length) + 1, '\0');
  text.resize(size_t(GetWindowTextA(hwnd, text.data(), length + 1)));
  return text;
}

std::string ControlText(const DialogControl& c) {
  // Folder kinds, and controls without a window, report the stored caption.
  if (!c.hwnd || IsFolderKind(c.kind)) return c.caption;
  return WindowTextOf(c.hwnd);
}

// The caption is always stored, so a text set before the windows exist is applied when they are
// created. Folder kinds refill their list instead of showing a text. Windowless controls have the
// whole dialog repainted instead.
void SetControlText(DialogControl& c, const std::string& text) {
  c.caption = text;
  if (c.hwnd && IsFolderKind(c.kind)) {
    RefillFolderList(c);
    return;
  }
  if (!c.hwnd) {
    if (c.dialog && c.dialog->hwnd) InvalidateRect(c.dialog->hwnd, nullptr, TRUE);
    return;
  }
  // Static texts and buttons tell nobody of a new text: one that already shows it is left
  // alone (under Wine a window text is set through the window server, and redrawn)
  const bool quiet = c.kind == Kind::Label || c.kind == Kind::GlowLabel || c.kind == Kind::StaticText ||
                     c.kind == Kind::Button || c.kind == Kind::CheckBox || c.kind == Kind::RadioButton;
  if (!quiet || WindowTextOf(c.hwnd) != text) SetWindowTextA(c.hwnd, text.c_str());
  if ((c.kind == Kind::Label || c.kind == Kind::GlowLabel) && c.autoSize && !c.wordWrap) {
    // an auto-sized label grows with its text
    HDC dc = GetDC(c.hwnd);
    HGDIOBJ old = SelectObject(dc, c.font ? c.font : c.dialog->font);
    RECT r{0, 0, 0, 0};
    DrawTextA(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_NOCLIP);
    SelectObject(dc, old);
    ReleaseDC(c.hwnd, dc);
    RECT now;
    GetWindowRect(c.hwnd, &now);
    // The label never shrinks below its scaled design width. Text measuring 150 pixels in a label
    // whose scaled width is 120 makes it 152 wide, and its height only grows.
    int width = std::max<int>(r.right + 2, c.dialog->Scale(c.width));
    int height = std::max<int>(r.bottom, now.bottom - now.top);
    if (width != now.right - now.left || height != now.bottom - now.top)
      SetWindowPos(c.hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Reads the items back from the window. Without a window, and for kinds not listed, the stored
// lines are returned.
std::vector<std::string> ControlItems(const DialogControl& c) {
  std::vector<std::string> items;
  if (!c.hwnd) return c.lines;
  char buffer[1024];
  switch (c.kind) {
    case Kind::ListBox: {
      int n = int(SendMessageA(c.hwnd, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        // Items of 1024 bytes or more would overflow the buffer and are returned as empty strings.
        if (SendMessageA(c.hwnd, LB_GETTEXTLEN, i, 0) >= LRESULT(sizeof buffer))
          buffer[0] = 0;
        else
          SendMessageA(c.hwnd, LB_GETTEXT, i, LPARAM(buffer));
        items.push_back(buffer);
      }
      break;
    }
    case Kind::ComboBox: {
      int n = int(SendMessageA(c.hwnd, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        if (SendMessageA(c.hwnd, CB_GETLBTEXTLEN, i, 0) >= LRESULT(sizeof buffer))
          buffer[0] = 0;
        else
          SendMessageA(c.hwnd, CB_GETLBTEXT, i, LPARAM(buffer));
        items.push_back(buffer);
      }
      break;
    }
    case Kind::CheckListBox: {
      int n = int(SendMessageA(c.hwnd, LVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        LVITEMA item{};
        item.iSubItem = 0;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessageA(c.hwnd, LVM_GETITEMTEXTA, i, LPARAM(&item));
        items.push_back(buffer);
      }
      break;
    }
    default:
      return c.lines;
  }
  return items;
}

// The lines are stored first, so the items survive when there is no window yet.
void SetControlItems(DialogControl& c, const std::vector<std::string>& items) {
  c.lines = items;
  if (!c.hwnd) return;
  switch (c.kind) {
    case Kind::ListBox:
      SendMessageA(c.hwnd, LB_RESETCONTENT, 0, 0);
      for (const std::string& s : items) SendMessageA(c.hwnd, LB_ADDSTRING, 0, LPARAM(s.c_str()));
      break;
    case Kind::ComboBox: {
      // Resetting a combo box clears its edit field as well, so the typed text is read first. For
      // editable combos it is put back afterwards.
      std::string text = ControlText(c);
      SendMessageA(c.hwnd, CB_RESETCONTENT, 0, 0);
      for (const std::string& s : items) SendMessageA(c.hwnd, CB_ADDSTRING, 0, LPARAM(s.c_str()));
      if (!c.dropDownList) SetWindowTextA(c.hwnd, text.c_str());
      break;
    }
    case Kind::CheckListBox:
      SendMessageA(c.hwnd, LVM_DELETEALLITEMS, 0, 0);
      for (size_t i = 0; i < items.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<char*>(items[i].c_str());
        SendMessageA(c.hwnd, LVM_INSERTITEMA, 0, LPARAM(&item));
      }
      break;
    default:
      break;
  }
}

// Only check boxes and radio buttons have a window check state; every other kind reports the
// stored flag.
bool ControlChecked(const DialogControl& c) {
  if (c.hwnd && (c.kind == Kind::CheckBox || c.kind == Kind::RadioButton))
    return SendMessageA(c.hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return c.checked;
}

// The stored flag is kept for every kind, so the state is also right for a control without a
// window.
void SetControlChecked(DialogControl& c, bool checked) {
  c.checked = checked;
  if (c.hwnd && (c.kind == Kind::CheckBox || c.kind == Kind::RadioButton))
    SendMessageA(c.hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A file that fails to load leaves the current picture as it is. On success the old bitmap is
// deleted, the new one replaces it, and the dialog is repainted.
void LoadPictureFile(DialogControl& c, const std::string& path) {
  HANDLE bitmap = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
  if (!bitmap) return;
  ++WorkCounts().gdiObjects;
  if (c.picture) DeleteObject(c.picture);
  c.picture = HBITMAP(bitmap);
  if (c.dialog->hwnd) InvalidateRect(c.dialog->hwnd, nullptr, TRUE);
}

}  // namespace vornik::dialogs

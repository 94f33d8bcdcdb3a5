// Properties of dialog controls by the names form files and rules use, as the text a
// property editor shows: integers in decimal, booleans "True" and "False", strings as they are.
#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cstdlib>

#include "engine/ui/dialog_internal.h"
#include "formats/text.h"

namespace vornik::dialogs {

namespace {

const char* BoolName(bool b) { return b ? "True" : "False"; }

// Case-insensitive; any other text returns false and leaves `out` as it was.
bool ParseBool(const std::string& text, bool& out) {
  if (EqualsNoCase(text, "True"))
    out = true;
  else if (EqualsNoCase(text, "False"))
    out = false;
  else
    return false;
  return true;
}

// strtoll skips leading spaces and takes a sign, but any trailing character or a value outside 32
// bits fails: "-5" gives -5, while "12x" and "3000000000" are rejected.
bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  out = int(v);
  return true;
}

// These three kinds carry no Caption or Text property.
bool IsTextKind(Kind k) { return k != Kind::Unknown && k != Kind::VistaGlass && k != Kind::FormShape; }

// -1 when there is no window or the kind has no selection; for a check list box the list-view
// query searches from the start for the first selected item.
int ItemIndex(const DialogControl& c) {
  if (!c.hwnd) return -1;
  if (c.kind == Kind::ListBox) return int(SendMessageA(c.hwnd, LB_GETCURSEL, 0, 0));
  if (c.kind == Kind::ComboBox) return int(SendMessageA(c.hwnd, CB_GETCURSEL, 0, 0));
  if (c.kind == Kind::CheckListBox) return int(SendMessageA(c.hwnd, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
  return -1;
}

// A windowless control is painted by the dialog itself, so the whole dialog is redrawn to show it
// at its new place.
void Reposition(DialogControl& c) {
  if (!c.hwnd) {
    if (c.dialog->hwnd) InvalidateRect(c.dialog->hwnd, nullptr, TRUE);
    return;
  }
  RECT r = c.dialog->ScreenRect(c);
  SetWindowPos(c.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Returns false, leaving `value` untouched, for an unknown name or one that does not apply to this
// kind; Enabled reads the live window when there is one.
bool GetControlProperty(const DialogControl& c, const std::string& property, std::string& value) {
  auto is = [&](const char* name) { return EqualsNoCase(property, name); };
  if (is("Name"))
    value = c.name;
  else if (is("Tag"))
    value = std::to_string(c.tag);
  else if (is("Hint"))
    value = c.hint;
  else if (is("Left"))
    value = std::to_string(c.left);
  else if (is("Top"))
    value = std::to_string(c.top);
  else if (is("Width"))
    value = std::to_string(c.width);
  else if (is("Height"))
    value = std::to_string(c.height);
  else if (is("Enabled"))
    value = BoolName(c.hwnd ? IsWindowEnabled(c.hwnd) != FALSE : c.enabled);
  else if (is("Visible"))
    value = BoolName(c.visible);
  else if (is("Checked") && (c.kind == Kind::CheckBox || c.kind == Kind::RadioButton))
    value = BoolName(ControlChecked(c));
  else if ((is("Caption") || is("Text")) && IsTextKind(c.kind))
    value = ControlText(c);
  else if (is("MaxLength") &&
           (c.kind == Kind::Edit || c.kind == Kind::MaskEdit || c.kind == Kind::Memo || c.kind == Kind::RichEdit))
    value = std::to_string(c.maxLength);
  else if (is("ReadOnly"))
    value = BoolName(c.readOnly);
  else if (is("ItemIndex"))
    value = std::to_string(ItemIndex(c));
  else if (is("Position") && (c.kind == Kind::ProgressBar || c.kind == Kind::Gauge || c.kind == Kind::TrackBar)) {
    // The stored position is used only while no window exists; a live control's own position wins.
    int pos = c.position;
    if (c.hwnd && c.kind == Kind::TrackBar)
      pos = int(SendMessageA(c.hwnd, TBM_GETPOS, 0, 0));
    else if (c.hwnd)
      pos = int(SendMessageA(c.hwnd, PBM_GETPOS, 0, 0));
    value = std::to_string(pos);
  } else
    return false;
  return true;
}

// Returns false for an unknown name, a value that does not parse, or a property this kind lacks; a
// name whose value fails to parse falls through every later test to the final else.
bool SetControlProperty(DialogControl& c, const std::string& property, const std::string& value) {
  auto is = [&](const char* name) { return EqualsNoCase(property, name); };
  bool b = false;
  int i = 0;
  if (is("Enabled")) {
    if (!ParseBool(value, b)) return false;
    c.enabled = b;
    if (c.hwnd) EnableWindow(c.hwnd, b);
  } else if (is("Visible")) {
    if (!ParseBool(value, b)) return false;
    c.visible = b;
    if (c.hwnd)
      ShowWindow(c.hwnd, b ? SW_SHOWNA : SW_HIDE);
    else if (c.dialog->hwnd)
      InvalidateRect(c.dialog->hwnd, nullptr, TRUE);
  } else if (is("Checked") && (c.kind == Kind::CheckBox || c.kind == Kind::RadioButton)) {
    if (!ParseBool(value, b)) return false;
    SetControlChecked(c, b);
  } else if ((is("Caption") || is("Text")) && IsTextKind(c.kind)) {
    SetControlText(c, value);
  } else if (is("Hint")) {
    c.hint = value;
  } else if (is("Tag") && ParseInt(value, i)) {
    c.tag = i;
  } else if (is("MaxLength") && ParseInt(value, i)) {
    c.maxLength = i;
    // A rich edit takes its limit with EM_EXLIMITTEXT; the other edit kinds use EM_LIMITTEXT.
    if (c.hwnd) SendMessageA(c.hwnd, c.kind == Kind::RichEdit ? EM_EXLIMITTEXT : EM_LIMITTEXT, 0, i);
  } else if (is("ReadOnly") && ParseBool(value, b)) {
    c.readOnly = b;
    if (c.hwnd) SendMessageA(c.hwnd, EM_SETREADONLY, b, 0);
  } else if ((is("Left") || is("Top") || is("Width") || is("Height")) && ParseInt(value, i)) {
    (is("Left") ? c.left : is("Top") ? c.top : is("Width") ? c.width : c.height) = i;
    // Left, Top, Width and Height stay in form units; Reposition maps them to the screen through
    // the dialog.
    Reposition(c);
  } else if (is("ItemIndex") && ParseInt(value, i)) {
    // Only list and combo boxes can be set; a check list box returns false here.
    if (c.kind == Kind::ListBox)
      SendMessageA(c.hwnd, LB_SETCURSEL, i, 0);
    else if (c.kind == Kind::ComboBox)
      SendMessageA(c.hwnd, CB_SETCURSEL, i, 0);
    else
      return false;
  } else if (is("Position") && ParseInt(value, i)) {
    c.position = i;
    if (c.kind == Kind::TrackBar)
      SendMessageA(c.hwnd, TBM_SETPOS, TRUE, i);
    else if (c.kind == Kind::ProgressBar || c.kind == Kind::Gauge)
      SendMessageA(c.hwnd, PBM_SETPOS, i, 0);
    else
      return false;
  } else {
    return false;
  }
  return true;
}

// A live window's caption is read back, up to 511 characters; otherwise the caption from the form
// is returned.
bool GetFormProperty(const TPoolTemplate& d, const std::string& property, std::string& value) {
  auto is = [&](const char* name) { return EqualsNoCase(property, name); };
  if (is("Caption")) {
    char buffer[512] = "";
    if (d.hwnd) GetWindowTextA(d.hwnd, buffer, sizeof buffer);
    value = d.hwnd ? buffer : d.caption;
  } else if (is("Tag"))
    value = std::to_string(d.tag);
  else if (is("Hint"))
    value = d.hint;
  else if (is("ClientWidth"))
    value = std::to_string(d.clientWidth);
  else if (is("ClientHeight"))
    value = std::to_string(d.clientHeight);
  else
    return false;
  return true;
}

// The frame comes from the real style at screen density; with a 16-pixel frame and designPpi equal
// to scale, an outer width of 520 leaves a client width of 504, and the result is Scale(504) + 16,
// i.e. 520 again.
SIZE DialogWindowSize(TPoolTemplate& d, DWORD style, DWORD exStyle) {
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  // an outer size was designed around a frame at the design's pixel density: the client area
  // is the rest, scaled like the controls in it, and the frame is the screen's own
  if (d.outerWidth > 0) d.clientWidth = std::max(0, d.outerWidth - MulDiv(frameWidth, d.designPpi, d.scale));
  // This overwrites the stored client size, so GetFormProperty's ClientWidth and ClientHeight
  // afterwards report the derived values.
  if (d.outerHeight > 0) d.clientHeight = std::max(0, d.outerHeight - MulDiv(frameHeight, d.designPpi, d.scale));
  return SIZE{d.Scale(d.clientWidth) + frameWidth, d.Scale(d.clientHeight) + frameHeight};
}

// Caption is the only settable form property; without a window the call still returns true and the
// stored caption is left as it was.
bool SetFormProperty(TPoolTemplate& d, const std::string& property, const std::string& value) {
  if (EqualsNoCase(property, "Caption")) {
    if (d.hwnd) SetWindowTextA(d.hwnd, value.c_str());
    return true;
  }
  return false;
}

}  // namespace vornik::dialogs

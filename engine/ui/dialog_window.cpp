// The dialog window itself: routing of its controls' notifications, painting of the
// controls without windows of their own, colours, the refusal to close, the system menu's
// About item, minimising, and the per-second timer.
#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <map>
#include <unordered_map>

#include "engine/script/engine_state.h"
#include "engine/ui/dialog_internal.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/main_window.h"

namespace vornik::dialogs {

namespace {

// Maps a control's window handle to its DialogControl; BindControlWindow fills and empties it. It
// is a function-local static, so it exists before any window is bound.
std::unordered_map<HWND, DialogControl*>& ControlWindows() {
  static std::unordered_map<HWND, DialogControl*> windows;
  return windows;
}

// One solid brush per colour, made on first request and kept for the process, so repeated colour
// replies and paints reuse it. Each creation adds to WorkCounts().gdiObjects, which the work test
// compares before and after loading.
HBRUSH BrushOf(COLORREF colour) {
  static std::map<COLORREF, HBRUSH> brushes;
  HBRUSH& b = brushes[colour];
  if (!b) {
    b = CreateSolidBrush(colour);
    ++WorkCounts().gdiObjects;
  }
  return b;
}

DialogControl* ControlOf(HWND hwnd) { return ControlOfWindow(hwnd); }

// The colour behind a control: that of the painted control it sits on, else the form's.
COLORREF BackgroundOf(const TPoolTemplate& d, const DialogControl* c) {
  // The walk starts at the parent, not at the control. Only Panel and TabSheet ancestors with a
  // colour count, so a group box in a white panel on a grey form gets white. A null control gets
  // the form's colour.
  for (const DialogControl* p = c ? c->parent : nullptr; p; p = p->parent)
    if ((p->kind == Kind::Panel || p->kind == Kind::TabSheet) && p->color != CLR_INVALID) return p->color;
  return d.color;
}

// Draws one control that has no window of its own, and returns early when the control or any
// ancestor is hidden.
void PaintControl(TPoolTemplate& d, HDC dc, DialogControl& c) {
  bool shown = c.visible;
  for (const DialogControl* p = c.parent; p; p = p->parent) shown = shown && p->visible;
  if (!shown) return;
  RECT r = d.ScreenRect(c);
  switch (c.kind) {
    case Kind::Panel:
    case Kind::TabSheet:
    case Kind::PageControl:
      if (c.color != CLR_INVALID) FillRect(dc, &r, BrushOf(c.color));
      if (c.hasBorder && c.kind == Kind::Panel) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
      if (c.kind == Kind::PageControl) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
      break;
    case Kind::GroupBox: {
      HGDIOBJ old = SelectObject(dc, c.font ? c.font : d.font);
      TEXTMETRICA tm;
      GetTextMetricsA(dc, &tm);
      RECT frame = r;
      // The etched frame starts half a text line down, so the caption, drawn at the top, sits
      // across the frame's upper edge.
      frame.top += tm.tmHeight / 2;
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
      // The opaque text background matches what lies behind the box and covers the frame line
      // under the caption.
      SetBkColor(dc, BackgroundOf(d, &c));
      SetBkMode(dc, OPAQUE);
      SetTextColor(dc, c.fontColor != CLR_INVALID ? c.fontColor : GetSysColor(COLOR_BTNTEXT));
      std::string text = " " + c.caption + " ";
      if (!c.caption.empty()) TextOutA(dc, r.left + d.Scale(6), r.top, text.c_str(), int(text.size()));
      SelectObject(dc, old);
      break;
    }
    case Kind::Bevel: {
      // Shapes 2 and 3 shrink the bevel to a 2-pixel strip at the top or bottom and draw one
      // etched line there; any other value draws a sunken box around the whole rectangle.
      if (c.shape == 2)
        r.bottom = r.top + 2;
      else if (c.shape == 3)
        r.top = r.bottom - 2;
      DrawEdge(dc, &r, c.shape >= 2 ? EDGE_ETCHED : BDR_SUNKENOUTER,
               c.shape == 2   ? BF_TOP
               : c.shape == 3 ? BF_BOTTOM
                              : BF_RECT);
      break;
    }
    case Kind::Shape: {
      // The pen is made for each paint and deleted afterwards; the brush comes from the shared
      // cache and is only deselected. The outline defaults to black and the fill to white; shape 1
      // is an ellipse and other values are rectangles.
      HPEN pen = CreatePen(PS_SOLID, 1, c.penColor != CLR_INVALID ? c.penColor : RGB(0, 0, 0));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, BrushOf(c.color != CLR_INVALID ? c.color : RGB(255, 255, 255)));
      if (c.shape == 1)
        Ellipse(dc, r.left, r.top, r.right, r.bottom);
      else
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      DeleteObject(pen);
      break;
    }
    case Kind::Image:
    case Kind::AeroPngImage:
      if (c.picture) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, c.picture);
        BITMAP bm;
        GetObject(c.picture, sizeof bm, &bm);
        // HALFTONE smooths the stretch when the bitmap's size differs from the control's, for
        // example a 64 x 64 picture drawn into a 32 x 32 image.
        SetStretchBltMode(dc, HALFTONE);
        StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(mem, old);
        DeleteDC(mem);
      }
      break;
    default:
      break;
  }
}

// WM_ERASEBKGND is skipped, so the whole client is filled with the form's colour here. The painted
// controls are then drawn in list order, so later ones cover earlier ones.
void Paint(TPoolTemplate& d) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(d.hwnd, &ps);
  RECT client;
  GetClientRect(d.hwnd, &client);
  FillRect(dc, &client, BrushOf(d.color));
  for (auto& c : d.controls)
    if (IsPaintedKind(c->kind)) PaintControl(d, dc, *c);
  EndPaint(d.hwnd, &ps);
}

// A click on a painted control (an image or a shape) goes to its handler.
void PaintedClick(TPoolTemplate& d, LPARAM lParam, bool mouseUp) {
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The walk runs from last to first, the reverse of paint order, so the topmost control under the
  // point is tried first. A hit without a handler falls through to the controls below it, and only
  // the first one with a handler runs.
  for (auto it = d.controls.rbegin(); it != d.controls.rend(); ++it) {
    DialogControl& c = **it;
    if (!IsPaintedKind(c.kind) || !c.visible) continue;
    RECT r = d.ScreenRect(c);
    if (!PtInRect(&r, at)) continue;
    // A Shape answers a button release with OnMouseUp, and everything else uses OnClick. The only
    // caller in this file passes true.
    const char* event = mouseUp && c.kind == Kind::Shape ? "OnMouseUp" : "OnClick";
    auto e = c.events.find(event);
    if (e != c.events.end() && !e->second.empty()) {
      RunHandler(c, e->second);
      return;
    }
  }
}

// Runs on every show. It greys Close in the system menu, and since GetMenuState returns -1 only
// while the About command is absent, the separator and the item are added once.
void AddAboutItem(HWND hwnd) {
  HMENU menu = GetSystemMenu(hwnd, FALSE);
  if (!menu) return;
  EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  if (GetMenuState(menu, kAboutCommand, MF_BYCOMMAND) != UINT(-1)) return;
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kAboutCommand, "About Vornik Wizard...");
}

// The process's hidden top-level windows that would otherwise stand beside the dialog.
void HideHelperWindows(TPoolTemplate& d) {
  HWND main = MainWindowHandle();
  if (main && main != d.hwnd && IsWindowVisible(main)) ShowWindow(main, SW_HIDE);
}

// Folder auto-completion for the target edits, and for live edits bound to a variable
// named like one of the dialog's controls (a folder picker's).
void AutoCompleteFolders(TPoolTemplate& d) {
  for (auto& c : d.controls) {
    if (c->kind != Kind::Edit || !c->hwnd || c->autoCompleting) continue;
    // autoCompleting keeps later shows from calling SHAutoComplete on the same edit again. Tag 2
    // edits always get folder completion; tag 100 edits get it only when their hint names a
    // control of this dialog.
    if (c->tag == 2 || (c->tag == 100 && !c->hint.empty() && d.Find(c->hint))) {
      SHAutoComplete(c->hwnd, SHACF_FILESYS_DIRS);
      c->autoCompleting = true;
    }
  }
}

}  // namespace

// A null handle and a window that was never bound both give nullptr, so routing drops their
// notifications.
DialogControl* ControlOfWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = ControlWindows().find(hwnd);
  return it == ControlWindows().end() ? nullptr : it->second;
}

// A null control unbinds the handle, and binding a handle again replaces the earlier control.
void BindControlWindow(HWND hwnd, DialogControl* c) {
  if (c)
    ControlWindows()[hwnd] = c;
  else
    ControlWindows().erase(hwnd);
}

// The dialog's message hook. True means the message is handled, with `result` holding the reply
// where one matters; false hands the message back to the caller. Notifications from unbound
// windows are still reported as handled.
bool DialogWindowMessage(TPoolTemplate& d, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_COMMAND:
      if (DialogControl* c = ControlOf(HWND(lParam))) ControlNotification(d, *c, message, wParam, lParam);
      return true;
    case WM_NOTIFY:
      if (DialogControl* c = ControlOf(reinterpret_cast<NMHDR*>(lParam)->hwndFrom))
        ControlNotification(d, *c, message, wParam, lParam);
      return true;
    case WM_HSCROLL:
    case WM_VSCROLL:
      if (DialogControl* c = ControlOf(HWND(lParam))) ControlNotification(d, *c, message, wParam, lParam);
      return true;
    // Private messages: WM_APP + 1 passes its parameters on as a component node update, and WM_APP
    // + 2 carries in wParam the DialogControl whose folder list is refilled.
    case WM_APP + 1:
      ComponentNodeMessage(wParam, lParam);
      return true;
    case WM_APP + 2:
      RefillFolderList(*reinterpret_cast<DialogControl*>(wParam));
      return true;
    case WM_ERASEBKGND:
      // Reporting the background as erased leaves nothing for the system to clear, because Paint
      // fills the whole client.
      result = 1;
      return true;
    case WM_PAINT:
      Paint(d);
      return true;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      DialogControl* c = ControlOf(HWND(lParam));
      HDC dc = HDC(wParam);
      if (c && (c->kind == Kind::Edit || c->kind == Kind::Memo || c->kind == Kind::MaskEdit ||
                c->kind == Kind::HtmlViewer)) {
        // a read-only edit keeps the window colour
        SetBkColor(dc, c->color);
        result = LRESULT(BrushOf(c->color));
        return true;
      }
      // Static text with its own colour that is not transparent keeps that colour. Labels, buttons
      // and check boxes take what they sit on, so a transparent label on a white banner panel gets
      // white.
      COLORREF back = c && c->color != CLR_INVALID && !c->transparent && c->kind == Kind::StaticText
                          ? c->color
                          : BackgroundOf(d, c);
      SetBkColor(dc, back);
      SetTextColor(dc, c && c->fontColor != CLR_INVALID ? c->fontColor : GetSysColor(COLOR_BTNTEXT));
      result = LRESULT(BrushOf(back));
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      DialogControl* c = ControlOf(HWND(lParam));
      // Without its own colour, an edit or list box keeps the system's colours, because false
      // hands the message back.
      if (!c || c->color == CLR_INVALID) return false;
      SetBkColor(HDC(wParam), c->color);
      if (c->fontColor != CLR_INVALID) SetTextColor(HDC(wParam), c->fontColor);
      result = LRESULT(BrushOf(c->color));
      return true;
    }
    case WM_NCHITTEST: {
      // the window is dragged by its glass
      result = DefWindowProcA(d.hwnd, message, wParam, lParam);
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(d.hwnd, &p);
      if (result == HTCLIENT && OnGlass(d, p)) result = HTCAPTION;
      return true;
    }
    case WM_LBUTTONUP:
      PaintedClick(d, lParam, true);
      return true;
    case WM_CLOSE:
      // When closing is not allowed, the close request is consumed instead of reaching default
      // processing.
      if (d.mayClose) return false;
      // the window stays: a tray icon brings the wizard back, else the current dialog comes forward
      RestoreFromTray();
      if (HWND current = CurrentDialogWindow()) {
        ShowWindow(current, SW_SHOW);
        BringWindowToTop(current);
        SendMessageA(current, WM_SYSCOMMAND, SC_RESTORE, 0);
        SetForegroundWindow(current);
      }
      return true;
    case WM_SYSCOMMAND:
      // The low four bits of a system command belong to the system, so commands are compared after
      // masking. SC_CLOSE is consumed while closing is not allowed, matching the greyed menu item.
      if ((wParam & 0xFFF0) == kAboutCommand) {
        ShowAboutBox(d.hwnd);
        return true;
      }
      if ((wParam & 0xFFF0) == SC_MINIMIZE) HideHelperWindows(d);
      if ((wParam & 0xFFF0) == SC_CLOSE && !d.mayClose) return true;
      return false;
    case WM_ACTIVATE:
      // Becoming active hides the helper windows, and d.active records the state. False lets the
      // default activation go on.
      if (LOWORD(wParam) != WA_INACTIVE) HideHelperWindows(d);
      d.active = LOWORD(wParam) != WA_INACTIVE;
      return false;
    case WM_SHOWWINDOW:
      // AddAboutItem and AutoCompleteFolders both skip work they have already done, so repeated
      // shows repeat none of it.
      if (wParam) {
        AddAboutItem(d.hwnd);
        RecordTargetFolder();
        AutoCompleteFolders(d);
      }
      return false;
    case WM_TIMER:
      if (wParam == kSecondTimer) {
        // The timer is killed and then set again after the report, so a slow progress refresh
        // cannot queue ticks. "$VESK$" makes ReportProgress take its text and numbers from the
        // worker's variables.
        KillTimer(d.hwnd, kSecondTimer);
        if (Engine().ProgressRefreshActive) ReportProgress("$VESK$", true, 0, 0, -1);
        SetTimer(d.hwnd, kSecondTimer, 1000, nullptr);
        return true;
      }
      if (wParam == kMetaTimer) {
        MetaTimerFired(d);
        return true;
      }
      return false;
    case WM_GETMINMAXINFO:
      return false;
    default:
      return false;
  }
}

}  // namespace vornik::dialogs

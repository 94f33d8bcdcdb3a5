/*
 * Builds the retry windows from in-memory dialog templates and runs them modally over the main
 * window. DialogTemplate writes the header and each control word by word, and OptionWindow lays
 * out the shared two-option form. Each Show* function fills a WindowState and passes its address
 * through Show to RetryWindowProc, which keeps it in DWLP_USER for the timer and the close path.
 * Close copies the choices and edit boxes back into that state only on OK or Yes, and the caller
 * reads them once DialogBoxIndirectParamA returns.
 */
#include "engine/media/retry_windows.h"

#include <string>
#include <vector>

#include "engine/script/engine_texts.h"
#include "engine/ui/main_window.h"

namespace vornik {

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseAfterMs = 60000;
// The predefined window class ordinals for button, edit and static controls, written after a
// 0xFFFF marker in each item.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

// An in-memory dialog template, in dialog units, with the system's dialog font.
class DialogTemplate {
 public:
  // Header order: style, no extended style, the item count that each Add raises, position 0,0 and
  // size, no menu, the default class, the caption, then the point size and font name that
  // DS_SETFONT requires.
  DialogTemplate(const std::string& caption, short width, short height) {
    Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Dword(0);
    countAt_ = words_.size();
    words_.push_back(0);
    for (short v : {short(0), short(0), width, height}) words_.push_back(WORD(v));
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard class
    Text(caption);
    words_.push_back(8);
    Text("MS Shell Dlg");
  }
  void Add(WORD atom, DWORD style, short x, short y, short width, short height, int id, const std::string& text) {
    // words_ counts 2-byte units, so an odd count means the next item would sit off a 4-byte
    // boundary and one padding word is added.
    if (words_.size() % 2) words_.push_back(0);  // items start on a DWORD
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, width, height}) words_.push_back(WORD(v));
    words_.push_back(WORD(id));
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    Text(text);
    words_.push_back(0);  // no creation data
    // The dialog manager reads only as many items as this header count says, so every Add must
    // raise it.
    ++words_[countAt_];
  }
  // The pointer stays valid only while this object lives and no later Add reallocates words_.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD v) {
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void Text(const std::string& text) {
    // The first call measures the UTF-16 length in the ANSI code page and the second converts; an
    // empty text writes only the terminating zero.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(size_t(n) + 1);
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), int(text.size()), wide.data(), n);
    for (int i = 0; i < n; ++i) words_.push_back(WORD(wide[size_t(i)]));
    words_.push_back(0);
  }
  std::vector<WORD> words_;
  size_t countAt_ = 0;
};

struct WindowState {
  bool timer = false;
  int timeoutChoice = 0;  // the option the timer selects before it closes with OK (0: the selected one)
  int checked = 0;        // the option selected at start
  // The control id and the string it shows at start; the string is written back on OK or Yes, so
  // it must outlive the window.
  std::vector<std::pair<int, std::string*>> edits;
  bool resumeChecked = false, downloadChecked = false;
};

// Uses the owner's rectangle when the owner is visible, else the work area; for an area from 0 to
// 1920 and a 400-wide window, left = (1920 - 400) / 2 = 760.
void CentreOnOwner(HWND window) {
  HWND owner = GetWindow(window, GW_OWNER);
  RECT area{}, own{};
  if (owner && IsWindowVisible(owner))
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(window, &own);
  const int width = own.right - own.left, height = own.bottom - own.top;
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string ItemText(HWND window, int id) {
  char buffer[1024] = {};
  GetDlgItemTextA(window, id, buffer, sizeof buffer);
  return buffer;
}

void Close(HWND window, INT_PTR result) {
  // The state comes from DWLP_USER, set at WM_INITDIALOG; on Cancel or No the caller's fields stay
  // untouched.
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
  if (state->timer) KillTimer(window, kCloseTimer);
  if (result == IDOK || result == IDYES) {
    state->resumeChecked = IsDlgButtonChecked(window, kRetryResumeOption) == BST_CHECKED;
    state->downloadChecked = IsDlgButtonChecked(window, kRetryDownloadOption) == BST_CHECKED;
    for (auto& [id, field] : state->edits) *field = ItemText(window, id);
  }
  SetTaskbarAlert(false, false, false);
  EndDialog(window, result);
}

INT_PTR CALLBACK RetryWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<WindowState*>(l);
      // Storing the WindowState here is what lets WM_TIMER, IDCANCEL and Close find it later.
      SetWindowLongPtrA(window, DWLP_USER, LONG_PTR(state));
      if (state->checked) CheckDlgButton(window, state->checked, BST_CHECKED);
      for (auto& [id, field] : state->edits) SetDlgItemTextA(window, id, field->c_str());
      CentreOnOwner(window);
      if (state->timer) SetTimer(window, kCloseTimer, kCloseAfterMs, nullptr);
      SetTaskbarAlert(true, false, false);
      return TRUE;
    }
    case WM_TIMER:
      if (w == kCloseTimer) {
        auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
        // The download window leaves timeoutChoice at 0 and so keeps the current selection; the
        // extract window checks Download before it closes.
        if (state->timeoutChoice)
          CheckRadioButton(window, kRetryDownloadOption, kRetryExtractOption, state->timeoutChoice);
        Close(window, IDOK);
      }
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(w)) {
        case IDOK:
        case IDYES:
          Close(window, LOWORD(w));
          return TRUE;
        case IDCANCEL: {
          auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrA(window, DWLP_USER));
          // Escape and the close box send IDCANCEL; the proxy window, the one with edit boxes,
          // turns it into IDNO so it ends only with Yes or No.
          Close(window, state->edits.empty() ? IDCANCEL : IDNO);
          return TRUE;
        }
        case IDNO:
          Close(window, IDNO);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// Blocks until Close calls EndDialog, then returns that result.
INT_PTR Show(const DialogTemplate& t, WindowState& state) {
  return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), MainWindowHandle(), RetryWindowProc,
                                 LPARAM(&state));
}

constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP, kLabel = SS_LEFT,
                kBox = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

}  // namespace

namespace {

// The layout of the two windows with a choice of two options: the message, an optional
// question, the options, the note, OK and Cancel (engine text lines).
struct OptionTexts {
  int caption, message, question, first, second, note;
  int firstId, secondId;
};

DialogTemplate OptionWindow(const OptionTexts& o) {
  DialogTemplate t(EngineText(o.caption), 260, 150);
  short y = 8;
  // In dialog units, with a question the options sit at 52 and 66 and the note at 84; without one
  // they sit at 38, 52 and 70.
  t.Add(kStatic, kLabel, 10, y, 240, 26, -1, EngineText(o.message));
  y += 30;
  if (o.question) {
    t.Add(kStatic, kLabel, 10, y, 240, 10, -1, EngineText(o.question));
    y += 14;
  }
  t.Add(kButton, kRadio | WS_GROUP, 20, y, 230, 12, o.firstId, EngineText(o.first));
  t.Add(kButton, kRadio, 20, short(y + 14), 230, 12, o.secondId, EngineText(o.second));
  t.Add(kStatic, kLabel, 10, short(y + 32), 240, 34, -1, EngineText(o.note));
  t.Add(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 140, 126, 50, 14, IDOK, EngineText(38));
  t.Add(kButton, BS_PUSHBUTTON | WS_TABSTOP, 200, 126, 50, 14, IDCANCEL, EngineText(39));
  return t;
}

}  // namespace

bool ShowRetryDownloadWindow(bool& resume) {
  const DialogTemplate t = OptionWindow({25, 49, 50, 51, 52, 53, kRetryResumeOption, kRetryNewCopyOption});
  WindowState state;
  state.timer = true;
  state.checked = resume ? kRetryResumeOption : kRetryNewCopyOption;
  if (Show(t, state) != IDOK) return false;
  resume = state.resumeChecked;
  return true;
}

bool ShowRetryProxyWindow(ProxyFields& proxy) {
  DialogTemplate t(EngineText(25), 260, 170);
  t.Add(kStatic, kLabel, 10, 8, 240, 20, -1, EngineText(26));
  t.Add(kButton, BS_GROUPBOX, 10, 32, 240, 82, -1, EngineText(27));
  const int labels[] = {28, 29, 41, 42};
  const int ids[] = {kRetryProxyServer, kRetryProxyPort, kRetryProxyUser, kRetryProxyPassword};
  for (int n = 0; n < 4; ++n) {
    // Rows are 16 units apart, labels at 46 to 94 and boxes 2 units higher; the last box ends at
    // 104, inside the group box that ends at 114.
    t.Add(kStatic, kLabel, 18, short(46 + n * 16), 80, 10, -1, EngineText(labels[n]));
    t.Add(kEdit, kBox, 100, short(44 + n * 16), 140, 12, ids[n], "");
  }
  t.Add(kStatic, kLabel, 10, 120, 240, 26, -1, EngineText(30));
  t.Add(kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 150, 50, 14, IDYES, EngineText(31));
  t.Add(kButton, BS_PUSHBUTTON | WS_TABSTOP, 200, 150, 50, 14, IDNO, EngineText(32));
  // The boxes write into a copy, so No or Escape leaves proxy as it was.
  ProxyFields edited = proxy;
  WindowState state;
  state.edits = {{kRetryProxyServer, &edited.server},
                 {kRetryProxyPort, &edited.port},
                 {kRetryProxyUser, &edited.user},
                 {kRetryProxyPassword, &edited.password}};
  if (Show(t, state) != IDYES) return false;
  proxy = edited;
  return true;
}

RetryExtractAnswer ShowRetryExtractWindow() {
  const DialogTemplate t = OptionWindow({33, 34, 0, 35, 36, 37, kRetryDownloadOption, kRetryExtractOption});
  WindowState state;
  state.timer = true;
  state.timeoutChoice = kRetryDownloadOption;
  state.checked = kRetryDownloadOption;
  if (Show(t, state) != IDOK) return RetryExtractAnswer::kCancel;
  return state.downloadChecked ? RetryExtractAnswer::kDownload : RetryExtractAnswer::kExtract;
}

}  // namespace vornik

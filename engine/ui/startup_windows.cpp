/*
 * Builds the windows shown while the setup starts: an optional borderless splash picture, an
 * initialisation window with an icon or logo, a label and a progress bar, and a modal language
 * dialog. The start-up handles live in one StartupState reached through State();
 * ShowStartupWindows creates them once, the progress and logo functions act on them only while
 * they exist, and CloseStartupWindows destroys the windows and deletes the two bitmaps. The
 * language dialog keeps its outcome in a local LanguageDialog attached through the window's user
 * data and runs its own message loop until OK, Cancel or close.
 */
#include "engine/ui/startup_windows.h"

#include <commctrl.h>

#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/script/engine_texts.h"
#include "engine/ui/engine_pictures.h"
#include "formats/text.h"

namespace vornik {

namespace {

constexpr char kSplashClass[] = "TSetupSplash";
constexpr char kInitClass[] = "TSetupInit";
constexpr char kLanguageClass[] = "TSetLanguage";
constexpr char kLogoClass[] = "TAeroPngImage";
constexpr int kProgressId = 100, kComboId = 101;

// All handles stay null until ShowStartupWindows creates them; the progress, logo and repaint
// functions test them first, so calls before creation or after closing do nothing.
struct StartupState {
  HWND splash = nullptr, init = nullptr, progress = nullptr, icon = nullptr, logo = nullptr;
  HBITMAP picture = nullptr, logoPicture = nullptr;
  SIZE pictureSize = {0, 0};
  HFONT font = nullptr;
};

StartupState& State() {
  // Created on first use and shared by every start-up function in this file.
  static StartupState state;
  return state;
}

// Tahoma 8 point, the windows' font.
HFONT WindowFont() {
  StartupState& s = State();
  if (!s.font) {
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height in pixels: 8 points at 96 dots per inch
    // gives MulDiv(8, 96, 72) = 11, so -11.
    int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    s.font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
  }
  return s.font;
}

// The progress bar's class comes from the common controls library, loaded from the system.
void LoadCommonControls() {
  // The flag is set before the attempt, so a missing library or function is not retried; the
  // progress bar's creation may then fail and leave s.progress null.
  static bool done = false;
  if (done) return;
  done = true;
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  if (auto init = LibraryFunction<InitFn>(LoadSystemLibrary("comctl32.dll"), "InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    init(&controls);
  }
}

LRESULT CALLBACK SplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    StartupState& s = State();
    if (s.picture) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, s.picture);
      // Copies the whole bitmap to the window's origin; the splash window is sized to the picture,
      // so it fills the client area.
      BitBlt(dc, 0, 0, s.pictureSize.cx, s.pictureSize.cy, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass(const char* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassA(&wc);  // a class registered before stays
}

HWND Child(HWND parent, const char* cls, const std::string& text, DWORD style, int x, int y, int w, int h, int id = 0) {
  HWND child = CreateWindowExA(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
  // FALSE sets the font without redrawing the control at once.
  if (child) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
  return child;
}

// The 32 x 32 picture at (16, 16) of the start-up windows.
HWND AddIcon(HWND parent) {
  HWND icon = Child(parent, "STATIC", "", SS_ICON, 16, 16, 32, 32);
  if (icon) SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_INFORMATION)), 0);
  return icon;
}

// The logo's picture control: a static picture under a class name of its own.
bool RegisterLogoClass() {
  WNDCLASSA wc = {};
  // A class already registered by this module is reused; otherwise the system STATIC class's
  // procedure and settings are copied under the new name so the control behaves as a static
  // picture.
  if (GetClassInfoA(GetModuleHandleA(nullptr), kLogoClass, &wc)) return true;
  if (!GetClassInfoA(nullptr, "STATIC", &wc)) return false;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kLogoClass;
  return RegisterClassA(&wc) != 0;
}

// The logo from a picture file in place of the icon; false (the window keeps what it shows)
// when the file cannot be read, or GDI+ is missing.
bool ShowLogo(const std::string& file) {
  StartupState& s = State();
  HBITMAP picture = LoadPictureFile(file, GetSysColor(COLOR_BTNFACE));
  if (!picture) return false;
  // The logo control is created once, hidden, at the icon's place and size inside the
  // initialisation window.
  if (!s.logo && RegisterLogoClass())
    s.logo = CreateWindowExA(0, kLogoClass, "AeroPngImage1", WS_CHILD | SS_BITMAP | SS_CENTERIMAGE, 16, 16, 32, 32,
                             s.init, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Without a control the decoded bitmap is freed again and the window keeps its icon.
  if (!s.logo) {
    DeleteObject(picture);
    return false;
  }
  // STM_SETIMAGE returns the bitmap the control held before; the bitmap kept from the last call is
  // deleted only once the control has let go of it.
  auto previous =
      reinterpret_cast<HBITMAP>(SendMessageA(s.logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture)));
  if (previous && previous != s.logoPicture) DeleteObject(previous);  // a copy the control made
  if (s.logoPicture) DeleteObject(s.logoPicture);
  s.logoPicture = picture;
  ShowWindow(s.logo, SW_SHOW);
  if (s.icon) ShowWindow(s.icon, SW_HIDE);
  return true;
}

// A top-level window whose client area has the given size.
HWND TopLevel(const char* cls, const std::string& caption, DWORD style, DWORD exStyle, int clientW, int clientH) {
  RECT r = {0, 0, clientW, clientH};
  // Grows the rectangle by caption and borders so the client area is exactly clientW by clientH,
  // for example 369 by 89 for the initialisation window.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  return CreateWindowExA(exStyle, cls, caption.c_str(), style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

SIZE WindowSize(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE ScreenSize() { return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void Centre(HWND window) {
  SIZE size = WindowSize(window), screen = ScreenSize();
  // For example a 400 by 300 splash on a 1920 by 1080 screen goes to (760, 390).
  SetWindowPos(window, nullptr, (screen.cx - size.cx) / 2, (screen.cy - size.cy) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Repaint() {
  StartupState& s = State();
  if (s.init) UpdateWindow(s.init);
  // A hidden splash is not repainted.
  if (s.splash && IsWindowVisible(s.splash)) UpdateWindow(s.splash);
}

}  // namespace

POINT InitWindowPlace(const RECT& splash, SIZE window, SIZE screen) {
  LONG width = splash.right - splash.left, height = splash.bottom - splash.top;
  // Example: a splash at (660, 390)-(1260, 690) gives (660 + 300 + 50, 690 + 25) = (1010, 715);
  // for a 375 by 120 window on 1920 by 1080 the limits are x 1520 and y 915, so it stays. Only the
  // right and bottom edges are clamped.
  POINT at = {splash.left + width / 2 + 50, splash.top + height + 25};
  if (at.y > screen.cy - window.cy - 45) at.y = screen.cy - window.cy - 45;
  if (at.x > screen.cx - window.cx - 25) at.x = screen.cx - window.cx - 25;
  return at;
}

void ShowStartupWindows(const std::string& splashBitmap, const std::string& logoFile) {
  StartupState& s = State();
  // A second call while the windows exist does nothing.
  if (s.init) return;
  LoadCommonControls();
  RegisterWindowClass(kSplashClass, SplashProc, nullptr);
  RegisterWindowClass(kInitClass, DefWindowProcA, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  // Version 5.1 is Windows XP; the logo and the engine's label text are used only from there on.
  const bool xpOrLater = GetOsVersion().AtLeast(5, 1);
  // the initialisation window: single border, a caption without buttons
  s.init = TopLevel(kInitClass, EngineText(kTextWizardTitle), WS_POPUP | WS_CAPTION, WS_EX_APPWINDOW, 369, 89);
  if (!s.init) return;
  s.icon = AddIcon(s.init);
  // the embedded logo, through a file that the support archive may replace later
  if (xpOrLater && WriteEngineLogo(logoFile)) ShowLogo(logoFile);
  // the glowing label on Windows XP and later, the plain one (with its default wording) before
  if (xpOrLater)
    Child(s.init, "STATIC", EngineText(kTextPreparingWizard), 0, 50, 10, 309, 45);
  else
    Child(s.init, "STATIC", "Vornik is preparing the Vornik Wizard which will install this application. Please wait.",
          0, 56, 16, 297, 33);
  s.progress = Child(s.init, PROGRESS_CLASSA, "", 0, 16, 56, 337, 17, kProgressId);

  // The splash is optional: a missing or unloadable bitmap leaves s.picture null, no splash is
  // created and the initialisation window is centred instead.
  if (GetFileAttributesA(splashBitmap.c_str()) != INVALID_FILE_ATTRIBUTES)
    s.picture = static_cast<HBITMAP>(LoadImageA(nullptr, splashBitmap.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (s.picture) {
    BITMAP info = {};
    GetObjectA(s.picture, sizeof info, &info);
    s.pictureSize = SIZE{info.bmWidth, info.bmHeight};
    // no border, sized to its picture
    s.splash = CreateWindowExA(WS_EX_TOOLWINDOW, kSplashClass, "", WS_POPUP, 0, 0, info.bmWidth, info.bmHeight, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  if (s.splash) {
    Centre(s.splash);
    // Shown without taking activation and painted at once through SplashProc.
    ShowWindow(s.splash, SW_SHOWNOACTIVATE);
    UpdateWindow(s.splash);
    RECT splash = {};
    GetWindowRect(s.splash, &splash);
    // The initialisation window is placed from the splash's actual screen rectangle after
    // centring.
    POINT at = InitWindowPlace(splash, WindowSize(s.init), ScreenSize());
    SetWindowPos(s.init, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    Centre(s.init);
  }
  ShowWindow(s.init, SW_SHOW);
  UpdateWindow(s.init);
}

void SetStartupProgress(int minimum, int maximum, int position) {
  StartupState& s = State();
  if (!s.progress) return;
  // A step of 1 makes each StepStartupProgress advance one unit of the range just set.
  SendMessageA(s.progress, PBM_SETRANGE32, WPARAM(minimum), LPARAM(maximum));
  SendMessageA(s.progress, PBM_SETSTEP, 1, 0);
  SendMessageA(s.progress, PBM_SETPOS, WPARAM(position), 0);
  Repaint();
}

void StepStartupProgress() {
  StartupState& s = State();
  if (!s.progress) return;
  // Before any SetStartupProgress the control's own default step applies.
  SendMessageA(s.progress, PBM_STEPIT, 0, 0);
  Repaint();
}

void ReloadStartupLogo(const std::string& pngFile) {
  // Nothing happens while the window shows its icon; a file that cannot be decoded leaves the
  // current logo.
  if (!State().logo) return;
  ShowLogo(pngFile);
  Repaint();
}

void CloseStartupWindows() {
  StartupState& s = State();
  // The progress bar, icon and logo are children and go with their parent, so only the two
  // top-level windows are destroyed; the bitmaps are deleted after the windows showing them.
  if (s.init) {
    ShowWindow(s.init, SW_HIDE);
    DestroyWindow(s.init);
  }
  if (s.splash) {
    ShowWindow(s.splash, SW_HIDE);
    DestroyWindow(s.splash);
  }
  if (s.picture) DeleteObject(s.picture);
  if (s.logoPicture) DeleteObject(s.logoPicture);
  // Every handle is reset, so ShowStartupWindows can build the windows again.
  s.init = s.splash = s.progress = s.icon = s.logo = nullptr;
  s.picture = s.logoPicture = nullptr;
}

HWND StartupOwnerWindow() { return State().init; }
HWND StartupSplashWindow() { return State().splash; }
HWND StartupLogoControl() { return State().logo; }

// ---- the language dialog ----------------------------------------------------------------

int PreselectedLanguage(const std::vector<std::string>& languages, const std::string& defaultLanguage,
                        const std::string& userLanguage) {
  // Example: languages English, German, French with default German: user French returns 2, user
  // Italian returns 1, and with neither matching 0. The first match of the default is kept.
  if (languages.empty()) return -1;
  int remembered = -1;
  for (size_t i = 0; i < languages.size(); ++i) {
    if (remembered < 0 && EqualsNoCase(languages[i], defaultLanguage)) remembered = int(i);
    if (EqualsNoCase(languages[i], userLanguage)) return int(i);
  }
  return remembered < 0 ? 0 : remembered;
}

namespace {

struct LanguageDialog {
  // 0 while the dialog is still open.
  int result = 0;  // 1 OK, 2 Cancel
};

LRESULT CALLBACK LanguageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Until AskSetupLanguage attaches its dialog the user data is 0, so messages during creation go
  // to DefWindowProcA.
  auto* dialog = reinterpret_cast<LanguageDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (dialog && message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    dialog->result = LOWORD(wParam) == IDOK ? 1 : 2;
    return 0;
  }
  // Closing the window counts as Cancel and returns without DefWindowProcA destroying it;
  // AskSetupLanguage destroys it after the loop.
  if (dialog && message == WM_CLOSE) {
    dialog->result = 2;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool AskSetupLanguage(const std::vector<std::string>& languages, const std::string& defaultLanguage,
                      std::string& chosen) {
  RegisterWindowClass(kLanguageClass, LanguageProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  HWND window = TopLevel(kLanguageClass, EngineText(kTextSelectSetupLanguage), style, WS_EX_DLGMODALFRAME, 241, 127);
  if (!window) return false;
  LanguageDialog dialog;
  // The dialog lives on this function's stack; it is detached before the window is destroyed so
  // LanguageProc never reads it after the function returns.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  AddIcon(window);
  Child(window, "STATIC", EngineText(kTextSelectLanguagePrompt), 0, 56, 16, 169, 33);
  HWND combo = Child(window, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 56, 56, 169, 200, kComboId);
  for (const std::string& language : languages) SendMessageA(combo, CB_ADDSTRING, 0, LPARAM(language.c_str()));
  const std::string user = LcidToLanguageName(SystemLanguageId(true, true));
  // For an empty list PreselectedLanguage gives -1, which CB_SETCURSEL takes as no selection.
  SendMessageA(combo, CB_SETCURSEL, WPARAM(PreselectedLanguage(languages, defaultLanguage, user)), 0);
  Child(window, "BUTTON", EngineText(kTextOk), BS_DEFPUSHBUTTON | WS_TABSTOP, 72, 88, 75, 25, IDOK);
  Child(window, "BUTTON", EngineText(kTextCancel), BS_PUSHBUTTON | WS_TABSTOP, 152, 88, 75, 25, IDCANCEL);
  Centre(window);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(combo);
  MSG msg;
  while (dialog.result == 0) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // GetMessageA gives 0 for a quit message and -1 on error; both end the dialog as Cancel.
      if (got == 0) PostQuitMessage(int(msg.wParam));  // the quit is for the loop outside
      dialog.result = 2;
      break;
    }
    // IsDialogMessageA moves focus with Tab and turns Enter and Escape into IDOK and IDCANCEL
    // commands for LanguageProc.
    if (IsDialogMessageA(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (dialog.result == 1) {
    LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // With nothing selected CB_GETCURSEL gives -1, so the chosen language is empty though the
    // result is still true.
    chosen = (at >= 0 && size_t(at) < languages.size()) ? languages[size_t(at)] : std::string();
  }
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  return dialog.result == 1;
}

}  // namespace vornik

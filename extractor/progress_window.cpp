/*
 * Shows one small progress window for the unpacking, on the thread that makes it. The window's
 * user data points at a shared state that holds the share done. Other threads only post messages,
 * so only the window procedure changes that state, and it repaints when the value changes. A close
 * message destroys the window; the destruction posts a quit message, which ends the loop in
 * RunUntilClosed.
 */
#include "extractor/progress_window.h"

namespace vornik::extractor {

namespace {

constexpr wchar_t kClassName[] = L"VornikUnpack";
// Private messages in the WM_APP range; the progress message carries the thousandths in wParam.
constexpr UINT kProgressMessage = WM_APP + 1, kCloseMessage = WM_APP + 2;
constexpr int kWidth = 360, kHeight = 110;  // at 96 pixels per inch

struct WindowState {
  unsigned perMille = 0;
};

// Scales a size given at 96 DPI to the screen's DPI. For example, at 144 DPI, 14 becomes
// MulDiv(14, 144, 96) = 21. A missing screen DC or a zero DPI counts as 96.
int Scaled(int pixels) {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return MulDiv(pixels, dpi ? dpi : 96, 96);
}

void Paint(HWND window, const WindowState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int margin = Scaled(14);
  RECT text{margin, margin, client.right - margin, margin + Scaled(20)};
  DrawTextW(dc, L"Preparing the setup...", -1, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
  RECT bar{margin, text.bottom + Scaled(8), client.right - margin, text.bottom + Scaled(26)};
  FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT done = bar;
  // The fill sits 2 pixels inside the frame. Its width is the inner width times perMille/1000, so
  // 500 fills half the bar.
  InflateRect(&done, -2, -2);
  done.right = done.left + MulDiv(done.right - done.left, int(state.perMille), 1000);
  if (done.right > done.left) FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
  SelectObject(dc, old);
  EndPaint(window, &ps);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE:
      // WM_NCCREATE brings the last argument of CreateWindowExW, and storing it here lets later
      // messages find the state. Messages that arrive before it see a null state, hence the checks
      // below.
      SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
      break;
    case WM_PAINT:
      if (state) {
        Paint(window, *state);
        return 0;
      }
      break;
    case kProgressMessage:
      // An unchanged value causes no repaint. The area is invalidated without erasing because
      // Paint fills the whole client area itself.
      if (state && state->perMille != unsigned(w)) {
        state->perMille = unsigned(w);
        InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case kCloseMessage:
      DestroyWindow(window);
      return 0;
    case WM_CLOSE:
      return 0;  // the unpacking ends the window, not the user
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// One state for the whole process, shared by every window of this class.
WindowState g_state;

}  // namespace

ProgressWindow::ProgressWindow(const std::wstring& caption) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT r{0, 0, Scaled(kWidth), Scaled(kHeight)};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Centred on the primary screen, using the window's size including its frame.
  window_ = CreateWindowExW(0, kClassName, caption.c_str(), style, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                            (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr, wc.hInstance, &g_state);
  if (window_) {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
  }
}

ProgressWindow::~ProgressWindow() {
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

void ProgressWindow::Post(unsigned perMille) const {
  if (window_) PostMessageW(window_, kProgressMessage, perMille, 0);
}

void ProgressWindow::Close() const {
  if (window_) PostMessageW(window_, kCloseMessage, 0, 0);
}

void ProgressWindow::RunUntilClosed() {
  // Without a window, no close message will ever arrive, so the loop below would never end.
  if (!window_) return;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The quit message means the window has already been destroyed; dropping the handle leaves the
  // destructor nothing to destroy.
  window_ = nullptr;
}

}  // namespace vornik::extractor

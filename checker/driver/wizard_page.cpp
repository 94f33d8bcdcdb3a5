/*
 * Acts on a setup's windows through Win32 calls: it lists windows by enumeration, reads their
 * texts, clicks buttons and saves a window's screen image as a bitmap. PageChildren and
 * WindowsOfProcess both gather handles through CollectWindow, into a vector whose address travels
 * as the LPARAM. The lookups build on PageChildren, ClassOf and WindowText. AcceptLicence combines
 * them with polling loops in 20 ms steps.
 */
#include "checker/driver/wizard_page.h"

#include <cstdio>

namespace vornik::check {

namespace {

std::string WithoutAmpersands(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // An ampersand is dropped and the next character is kept as it is. So "&&" gives "&", "&Next
    // >" gives "Next >", and a lone ampersand at the end stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    plain += text[i];
  }
  return plain;
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM p) {
  // Returning TRUE keeps the enumeration going until every window is collected.
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
  return TRUE;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  // A class name longer than 63 characters is cut short, so it would not equal the names compared
  // here.
  GetClassNameA(window, name, sizeof name);
  return name;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

std::vector<HWND> PageChildren(HWND page) {
  std::vector<HWND> children;
  // EnumChildWindows also reaches the children of children, so controls inside group panels are
  // found too.
  EnumChildWindows(page, CollectWindow, LPARAM(&children));
  return children;
}

std::vector<HWND> WindowsOfProcess(DWORD processId, const std::string& className) {
  std::vector<HWND> all, found;
  EnumWindows(CollectWindow, LPARAM(&all));
  for (HWND w : all) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == processId && (className.empty() || ClassOf(w) == className)) found.push_back(w);
  }
  return found;
}

std::string WindowText(HWND window) {
  // One more than the length, for the null that WM_GETTEXT writes.
  std::wstring wide(size_t(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, WPARAM(wide.size()), LPARAM(wide.data()));
  // Two bytes per wide character leave room for double-byte ANSI characters.
  std::string text(wide.size() * 2, '\0');
  // With -1 the converted count includes the null, which the return then drops. A failed
  // conversion gives 0 and an empty string.
  text.resize(
      size_t(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), int(text.size()), nullptr, nullptr)));
  return text.empty() ? text : text.substr(0, text.size() - 1);
}

HWND PageChild(HWND page, const std::string& text, const std::string& className) {
  for (HWND w : PageChildren(page))
    if ((className.empty() || ClassOf(w) == className) && (text.empty() || WindowText(w) == text)) return w;
  return nullptr;
}

std::vector<std::string> PageTexts(HWND page) {
  std::vector<std::string> texts;
  for (HWND w : PageChildren(page)) texts.push_back(WindowText(w));
  return texts;
}

bool PressButton(HWND page, const std::string& caption) {
  HWND button = PageChild(page, caption, "Button");
  if (!button) {
    // also without the accelerator marks: "Next >" presses "&Next >"
    for (HWND w : PageChildren(page))
      if (ClassOf(w) == "Button" && WithoutAmpersands(WindowText(w)) == WithoutAmpersands(caption)) button = w;
  }
  if (!button) return false;
  // True means only that a click was queued, not that the wizard acted on it.
  PostMessageA(button, BM_CLICK, 0, 0);
  return true;
}

HWND DefaultButton(HWND page) {
  for (HWND w : PageChildren(page)) {
    if (ClassOf(w) != "Button" || !IsWindowVisible(w) || !IsWindowEnabled(w)) continue;
    // BS_TYPEMASK leaves only the button type, so only a push button marked as the default
    // qualifies.
    if ((GetWindowLongA(w, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return w;
  }
  return nullptr;
}

void WaitPageGone(HWND page) {
  // Polls every 20 ms for at most 30 s, then returns without telling whether the page went.
  for (int waited = 0; waited < 30000 && IsWindowVisible(page); waited += 20) Sleep(20);
}

bool AcceptLicence(HWND page) {
  HWND accept = nullptr;
  for (HWND w : PageChildren(page)) {
    if (ClassOf(w) != "Button") continue;
    const std::string text = WithoutAmpersands(WindowText(w));
    if (Contains(text, "accept") && !Contains(text, "not accept") && !Contains(text, "don't")) accept = w;
  }
  if (!accept) return false;
  // the option opens once the text was read to its end
  if (HWND text = PageChild(page, "", "Edit")) PostMessageA(text, WM_VSCROLL, SB_BOTTOM, 0);
  if (HWND text = PageChild(page, "", "RichEdit20A")) PostMessageA(text, WM_VSCROLL, SB_BOTTOM, 0);
  // Waits up to 4 s (200 × 20 ms) for the option to be enabled. It is clicked only when unchecked,
  // so a checked option is not turned off.
  for (int i = 0; i < 200 && !IsWindowEnabled(accept); ++i) Sleep(20);
  if (SendMessageA(accept, BM_GETCHECK, 0, 0) != BST_CHECKED) PostMessageA(accept, BM_CLICK, 0, 0);
  // Then up to 4 s more for an enabled default button. True is returned either way.
  for (int i = 0; i < 200 && !DefaultButton(page); ++i) Sleep(20);
  return true;
}

void SettlePage(HWND page, int milliseconds) {
  RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(DWORD(milliseconds));
}

bool SaveWindowBitmap(HWND window, const std::string& path) {
  RECT r;
  GetWindowRect(window, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // Copies from the screen at the window's place, so anything covering the window is pictured too.
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  // A positive height asks GetDIBits for rows bottom-up, the order a bitmap file stores them in.
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Rows are padded to 4 bytes: a width of 101 needs 303 bytes, rounded up to 304.
  int stride = (width * 3 + 3) & ~3;
  std::string pixels(size_t(stride) * size_t(height), '\0');
  // The bitmap was deselected from the memory DC beforehand, as GetDIBits needs.
  GetDIBits(memory, bitmap, 0, UINT(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixels start right after the two headers, since a 24-bit picture has no colour table.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = DWORD(file.bfOffBits + pixels.size());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&info, sizeof info, 1, out) == 1 &&
            std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  // The file is closed even after a failed write. The result is true only if every write and the
  // close succeed.
  return std::fclose(out) == 0 && ok;
}

}  // namespace vornik::check

// The texts of memos and rich edits: the support folder's read-me and licence, and the scroll
// bars a memo's text needs.
#include <windows.h>
// (the RichEdit header needs the Windows header first)

#include <richedit.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/variables.h"
#include "engine/ui/dialog_internal.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik::dialogs {

namespace {

// EM_STREAMIN calls this repeatedly: the cookie points to the view of bytes not yet handed over,
// and each call copies at most `size` of them, drops them from the view and reports the count, so
// a count of 0 ends the stream; returning 0 signals no error.
DWORD CALLBACK StreamFromString(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
  auto* rest = reinterpret_cast<std::string_view*>(cookie);
  LONG n = LONG(std::min<size_t>(size_t(size), rest->size()));
  std::copy(rest->begin(), rest->begin() + n, buffer);
  rest->remove_prefix(size_t(n));
  *done = n;
  return 0;
}

// The view lives on this frame while SendMessageA streams synchronously, so the cookie's pointer
// stays valid for every callback.
void LoadRichText(DialogControl& c, const std::string& rtf) {
  std::string_view rest(rtf);
  EDITSTREAM stream{DWORD_PTR(&rest), 0, StreamFromString};
  SendMessageA(c.hwnd, EM_STREAMIN, SF_RTF, LPARAM(&stream));
}

}  // namespace

// Tag 1 picks the read-me and any other tag the licence; with LANGUAGE "de" a rich edit tries
// readme.de.rtf, readme.rtf, readme.de.txt, readme.txt in that order, other controls only the two
// .txt names.
void LoadReadmeOrLicence(DialogControl& c) {
  const std::string folder = DialogFolder();
  std::string language = GetVariable("LANGUAGE");
  std::string base = c.tag == 1 ? "readme" : "license";
  std::vector<std::string> candidates;
  if (c.kind == Kind::RichEdit) candidates = {base + "." + language + ".rtf", base + ".rtf"};
  candidates.push_back(base + "." + language + ".txt");
  candidates.push_back(base + ".txt");
  for (const std::string& name : candidates) {
    std::string bytes;
    // Missing or unreadable files fall through to the next candidate; the first one read wins.
    if (!FileExists(folder + name) || !ReadFileBytes(folder + name, bytes)) continue;
    if (ExtractFileExt(name) == ".rtf")
      LoadRichText(c, bytes);
    else
      SetControlText(c, JoinLines(SplitLines(bytes)));
    return;
  }
  // Reached only when no candidate loaded: the text names the files this control would have looked
  // for.
  std::string text = "Add a " + base + "." + language;
  if (c.kind == Kind::RichEdit) text += ".rtf or " + base + ".rtf, or " + base + "." + language;
  text += ".txt or " + base + ".txt file to your project as a support file/creative to display it here.";
  SetControlText(c, text);
}

// Only ever adds bars, never removes them.
void FitMemoScrollBars(DialogControl& c) {
  if (!c.hwnd) return;
  HDC dc = GetDC(c.hwnd);
  HGDIOBJ old = SelectObject(dc, c.font ? c.font : c.dialog->font);
  // The average of these 62 glyphs stands in for a character width, e.g. 446 pixels gives 7.19 per
  // character.
  static const char kSample[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sample{};
  GetTextExtentPoint32A(dc, kSample, 62, &sample);
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  double average = sample.cx / 62.0;
  std::vector<std::string> lines = SplitLines(ControlText(c));
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  // Rounded, plus one: a 40-character line at 7.19 gives int(288.1) + 1 = 289.
  int w = int(longest * average + 0.5) + 1;
  int h = int(lines.size() * sample.cy);
  LONG style = GetWindowLongA(c.hwnd, GWL_STYLE);
  bool hasH = style & WS_HSCROLL, hasV = style & WS_VSCROLL;
  RECT client;
  GetClientRect(c.hwnd, &client);
  // A bar not yet shown would take its width from the client area, so the test measures against
  // the room left once it appears.
  int clientWidth = client.right - (hasV ? 0 : GetSystemMetrics(SM_CXVSCROLL));
  int clientHeight = client.bottom - (hasH ? 0 : GetSystemMetrics(SM_CYHSCROLL));
  bool addH = false, addV = false;
  // A word-wrapped memo never gets a horizontal bar; otherwise both branches amount to "no
  // horizontal bar yet and the longest line does not fit".
  if (!c.wordWrap) {
    if (!hasH && !hasV && w >= clientWidth)
      addH = true;
    else if (hasV && !hasH && w >= clientWidth)
      addH = true;
  }
  // Likewise a vertical bar is added whenever there is none yet and the lines' height plus one
  // reaches the client height.
  if (!hasH && !hasV && h + 1 >= clientHeight)
    addV = true;
  else if (hasH && !hasV && h + 1 >= clientHeight)
    addV = true;
  if (addH) ShowScrollBar(c.hwnd, SB_HORZ, TRUE);
  if (addV) ShowScrollBar(c.hwnd, SB_VERT, TRUE);
}

}  // namespace vornik::dialogs

/*
 * Shows a modal question with Yes, Yes to All, No, No to All and Cancel buttons, built from a
 * dialog template assembled in memory rather than a resource. AskYesNoAll sizes the dialog from
 * the text's line count and writes the header, one static text and five buttons through
 * TemplateWriter. It then runs the dialog, which DialogProc ends with the clicked button's id, or
 * with Cancel when it is closed.
 */
#include "engine/install/native_dialogs.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace vornik {

namespace {

// A dialog template built in memory: words, aligned as the system reads them.
class TemplateWriter {
 public:
  void Word(WORD w) { data_.push_back(w); }
  void Dword(DWORD d) {
    Word(LOWORD(d));
    Word(HIWORD(d));
  }
  void Text(const std::string& ansi) {
    // Length -1 makes the conversion include the terminator; a failed conversion still writes one
    // zero word, an empty string.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::vector<wchar_t> wide(size_t(std::max(n, 1)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), n);
    for (wchar_t c : wide) Word(WORD(c));
  }
  // Each item must start on a DWORD boundary; data_ holds words, so an odd count needs one padding
  // word.
  void AlignDword() {
    if (data_.size() % 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const std::string& text) {
    AlignDword();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (short v : {x, y, cx, cy}) Word(WORD(v));
    Word(id);
    // 0xFFFF followed by an atom names a predefined window class.
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(data_.data()); }

 private:
  std::vector<WORD> data_;
};

// The predefined class atoms of the Button and Static controls.
constexpr WORD kButton = 0x0080, kStatic = 0x0082;

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetForegroundWindow(dialog);
      return TRUE;
    case WM_COMMAND: {
      WORD id = LOWORD(wParam);
      if (id == kAnswerYes || id == kAnswerNo || id == kAnswerCancel || id == kAnswerYesToAll || id == kAnswerNoToAll) {
        EndDialog(dialog, id);
        return TRUE;
      }
      break;
    }
    case WM_CLOSE:
      EndDialog(dialog, kAnswerCancel);
      return TRUE;
  }
  return FALSE;
}

// Lines the text takes at about 70 characters a line.
short TextLines(const std::string& text) {
  int lines = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    // Each line counts 1 plus 1 per full 70 characters: a 150-character line counts 3 and an empty
    // text 1. The total is capped at 60.
    lines += 1 + int((end - start) / 70);
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  return short(std::min(lines, 60));
}

}  // namespace

int AskYesNoAll(const std::string& caption, const std::string& text) {
  // message boxes show "\r" alone as a line break; a static control needs CR LF
  std::string shown;
  for (size_t k = 0; k < text.size(); ++k) {
    shown += text[k];
    // For "a\rb", shown becomes "a\r\nb"; an existing CR LF is left alone.
    if (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n')) shown += '\n';
  }
  const short width = 300, textHeight = short(TextLines(text) * 9);
  const short buttonY = short(10 + textHeight + 8);
  TemplateWriter t;
  t.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.Dword(WS_EX_TOPMOST);
  // The item count, which must match the six items written below: the text and five buttons.
  t.Word(6);
  for (short v : {short(0), short(0), width, short(buttonY + 14 + 8)}) t.Word(WORD(v));
  t.Word(0);  // no menu
  t.Word(0);  // the dialog class
  t.Text(caption);
  // Font size and face, required because the style includes DS_SETFONT.
  t.Word(8);
  t.Text("MS Shell Dlg");
  t.Item(SS_LEFT | SS_NOPREFIX, 10, 10, short(width - 20), textHeight, 0xFFFF, kStatic, shown);
  struct Button {
    WORD id;
    const char* text;
  } buttons[] = {{kAnswerYes, "&Yes"},
                 {kAnswerYesToAll, "Yes to &All"},
                 {kAnswerNo, "&No"},
                 {kAnswerNoToAll, "N&o to All"},
                 {kAnswerCancel, "Cancel"}};
  short x = 10;
  for (const Button& b : buttons) {
    t.Item(WS_TABSTOP | (b.id == kAnswerYes ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), x, buttonY, 52, 14, b.id, kButton,
           b.text);
    // Buttons sit at x 10, 67, 124, 181 and 238; the last ends at 290, inside the 300-unit width.
    x = short(x + 57);
  }
  INT_PTR r = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), nullptr, DialogProc, 0);
  // A failed dialog (-1) or a zero result is taken as Cancel.
  return r <= 0 ? kAnswerCancel : int(r);
}

}  // namespace vornik

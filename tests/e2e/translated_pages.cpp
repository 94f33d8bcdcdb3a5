// A translated setup as a German, Russian or Japanese user meets it: built from PO files (the
// default wizard's translations fill in the pages), started under Wine in a prefix whose locale
// is the user's (tests/e2e/translated_pages_test.sh). The language question preselects the
// user's language; the Welcome and Licence pages and the cancel question speak it. Pictures of
// them go to the output folder.
//   translated_pages.exe de|ru|ja OUTPUT_FOLDER
#include <windows.h>

#include <cstdio>
#include <string>

#include "formats/text.h"
#include "tests/support/setup_builder.h"
#include "tests/support/wizard_user.h"

namespace {

using namespace vornik;

// A UTF-8 text in this process's ANSI code page (the user's), as the windows give it.
std::string Ansi(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), int(wide.size()))) - 1);
  std::string ansi(wide.size() * 2 + 1, '\0');
  ansi.resize(
      size_t(WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), int(ansi.size()), nullptr, nullptr)) - 1);
  return ansi;
}

struct Language {
  const char* code;
  const char* name;      // as the language question lists it
  const char* caption;   // the Welcome page's caption for the product Mirrowen
  const char* title;     // its title label
  const char* next;      // the Next button
  const char* cancel;    // the Cancel button
  const char* licence;   // the Licence page's title
  const char* text;      // the licence text the setup carries for the language
  const char* question;  // the cancel question
  const char* choose;    // the language question's caption
};

const Language kLanguages[] = {
    {"de", "German", "Mirrowen Setup", "Willkommen beim Mirrowen Setup-Assistenten", "&Weiter >", "Abbrechen",
     "Lizenzvertrag", "Lizenzvertrag für Mirrowen (Beispiel). Lesen Sie ihn bis zum Ende.",
     "Möchten Sie den Vorgang wirklich abbrechen?", "Setup-Sprache auswählen"},
    {"ru", "Russian", "Установка Mirrowen", "Вас приветствует мастер установки Mirrowen", "&Далее >", "Отмена",
     "Лицензионное соглашение", "Лицензионное соглашение Mirrowen (образец). Прочитайте его до конца.",
     "Отменить установку?", "Выбор языка установки"},
    {"ja", "Japanese", "Mirrowen セットアップ", "Mirrowen セットアップ ウィザードへようこそ", "次へ(&N) >",
     "キャンセル", "使用許諾契約", "Mirrowen 使用許諾契約（見本）。最後までお読みください。",
     "キャンセルしてもよろしいですか?", "セットアップ言語の選択"},
};

class User : public test::WizardUser {
 public:
  explicit User(HANDLE process) { process_ = process; }
};

int failures = 0;
void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: translated_pages de|ru|ja OUTPUT_FOLDER\n");
    return 2;
  }
  const Language* l = nullptr;
  for (const Language& k : kLanguages)
    if (std::string(argv[1]) == k.code) l = &k;
  if (!l) return 2;
  const std::string out = IncludeTrailingBackslash(argv[2]);
  CreateDirectoryA(out.c_str(), nullptr);
  std::printf("ANSI code page %u, user language %u\n", GetACP(), unsigned(GetUserDefaultUILanguage()));
  auto header = [](const std::string& code) {
    return "msgid \"\"\nmsgstr \"\"\n\"Language: " + code + "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  };
  const std::string script =
      "@title Mirrowen\n@product-code {F10F10F1-0000-4000-8000-0000000000E1}\n"
      "@revision-code {F10F10F1-0000-4000-8000-0000000001E1}\n@language-choice TRUE\n@default-language German\n"
      "Wizard Loop\n  Display Dialog: Welcome PAGE TRUE\n  Display Dialog: Licence PAGE TRUE\nEnd\n"
      "Terminate with Exit Code: 100\n";
  std::vector<std::pair<std::string, std::string>> po = {
      {"de.po", header("de")}, {"ru.po", header("ru")}, {"ja.po", header("ja")}};
  auto setup = test::TestSetup::FromScript(std::string("pages-") + l->code, script, po,
                                           {{std::string("license.") + l->name + ".txt", Ansi(l->text)}});
  HANDLE process = setup->Start("");
  const DWORD pid = GetProcessId(process);
  User user(process);

  HWND question = nullptr;
  for (int waited = 0; waited < 60000 && !question; waited += 50) {
    for (HWND w : test::WindowsOfProcess(pid, "TSetLanguage"))
      if (IsWindowVisible(w)) question = w;
    Sleep(50);
  }
  Expect(question != nullptr, "the language question");
  if (!question) {
    TerminateProcess(process, 1);
    return 1;
  }
  Sleep(500);
  test::SaveWindowBitmap(question, out + "language.bmp");
  HWND combo = FindWindowExA(question, nullptr, "COMBOBOX", nullptr);
  wchar_t item[256] = {};
  const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected >= 0 && SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(selected), 0) < 256)
    SendMessageW(combo, CB_GETLBTEXT, WPARAM(selected), LPARAM(item));
  char name[512] = {};
  WideCharToMultiByte(CP_ACP, 0, item, -1, name, sizeof name - 1, nullptr, nullptr);
  Expect(std::string(name) == l->name, std::string("the user's language preselected: ") + name);
  Expect(SendMessageW(combo, CB_GETCOUNT, 0, 0) == 3, "three languages listed");
  // asked before any translation is loaded: in the user's language, from the engine texts
  // zelbuild appends to zel.lib for a translated setup
  Expect(test::WindowText(question) == Ansi(l->choose), "the question's caption: " + test::WindowText(question));
  PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(question, IDOK)));

  HWND page = user.WaitForPage(Ansi(l->title));
  Expect(page != nullptr, "the Welcome page with its translated title");
  if (page) {
    Sleep(1000);
    test::SaveWindowBitmap(page, out + "Welcome.bmp");
    // with the product suffix of every page's caption
    Expect(test::WindowText(page) == Ansi(l->caption) + " - Vornik Wizard",
           "the page's caption: " + test::WindowText(page));
    Expect(test::WizardUser::Child(page, Ansi(l->cancel)) != nullptr, "the Cancel button");
    test::WizardUser::Next(page, Ansi(l->next));
    page = user.WaitForPage(Ansi(l->licence));
    Expect(page != nullptr, "the Licence page with its translated title");
  }
  if (page) {
    Sleep(1000);
    test::SaveWindowBitmap(page, out + "Licence.bmp");
    test::WizardUser::Press(page, Ansi(l->cancel));
    HWND box = test::WaitForMessageBox(pid, 30000);
    Expect(box != nullptr, "the cancel question");
    if (box) {
      Sleep(500);
      test::SaveWindowBitmap(box, out + "cancel.bmp");
      Expect(test::MessageBoxText(box) == Ansi(l->question), "the question's text: " + test::MessageBoxText(box));
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), LPARAM(GetDlgItem(box, IDYES)));
    }
  }
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 999);
  CloseHandle(process);
  std::printf("%d failure(s)\n", failures);
  return failures ? 1 : 0;
}

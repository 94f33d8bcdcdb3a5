/*
 * Walks a setup's wizard page by page. ParseWizardSteps turns "page: button" and "page:
 * field=value" lines into steps. WalkWizard starts the setup, then for each new visible page that
 * NextPage finds it names the page, applies the steps meant for it, pictures it, presses a button
 * and waits for the page to go. Each step is used once, in file order; when a page has no button
 * step, its default button is pressed, after accepting a licence option if there is one. It
 * returns 2 for a bad step file, 90 when the setup does not start, shows no page or lacks a
 * button, otherwise 0 or 1 by the setup's exit code.
 */
#include "checker/driver/wizard_walk.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "checker/driver/run_program.h"
#include "checker/driver/wizard_page.h"

namespace vornik::check {

namespace {

// Trims only spaces, tabs and carriage returns, so a file with CRLF line ends reads like one with
// LF.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  size_t last = text.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool SameText(const std::string& a, const std::string& b) {
  std::string x, y;
  // Every ampersand is dropped and case is folded, so "&Next >" equals "next >" and "&&" vanishes
  // entirely.
  for (char c : a)
    if (c != '&') x += char(std::tolower(static_cast<unsigned char>(c)));
  for (char c : b)
    if (c != '&') y += char(std::tolower(static_cast<unsigned char>(c)));
  return x == y;
}

// The default pages by the start of their headings.
const std::pair<const char*, const char*> kHeadings[] = {
    {"Welcome to the ", "Welcome"},      {"Licence Agreement", "Licence"},
    {"License Agreement", "Licence"},    {"Choose Install Location", "Destination"},
    {"Choose Components", "Components"}, {"Ready to Install", "Ready"},
    {"Installing", "Progress"},          {"Completing the ", "Finish"}};

// The page's name: a default page's, otherwise its caption up to " - ".
std::string PageName(HWND page) {
  // Texts are tried in window order, and for each text the headings in table order; the first
  // prefix hit wins. So "Installing Mirrowen" names the page "Progress".
  for (const std::string& text : PageTexts(page))
    for (const auto& heading : kHeadings)
      if (text.compare(0, std::char_traits<char>::length(heading.first), heading.first) == 0) return heading.second;
  std::string caption = WindowText(page);
  size_t dash = caption.find(" - ");
  // "Mirrowen Setup - Options" gives "Mirrowen Setup". An empty caption gives "Page".
  if (dash != std::string::npos) caption.erase(dash);
  return caption.empty() ? "Page" : caption;
}

bool StepIsFor(const WizardStep& step, HWND page, const std::string& name) {
  // A step's page may be the page's name, its caption or any text on it, with ampersands and case
  // ignored.
  if (SameText(step.page, name) || SameText(step.page, WindowText(page))) return true;
  for (const std::string& text : PageTexts(page))
    if (SameText(step.page, text)) return true;
  return false;
}

// The visible page other than `last`; NULL when the setup ended first or after a minute.
HWND NextPage(HANDLE process, HWND last) {
  // Polls every 20 ms for up to a minute. `last` is skipped so that the page just handled, if
  // still shown, is not taken again.
  for (int waited = 0; waited < 60000; waited += 20) {
    for (HWND page : WindowsOfProcess(GetProcessId(process), kPageClass))
      if (page != last && IsWindowVisible(page)) return page;
    // Any result but WAIT_TIMEOUT (the process ended or the wait failed) ends the walk.
    if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return nullptr;
    Sleep(20);
  }
  return nullptr;
}

// A field step: a check box or option by its text, or the edit box after the text.
bool SetField(HWND page, const WizardStep& step) {
  const std::vector<HWND> children = PageChildren(page);
  // the window with the field's text, else the first whose text starts with it
  size_t found = children.size();
  for (size_t i = 0; i < children.size() && found == children.size(); ++i)
    if (SameText(WindowText(children[i]), step.field)) found = i;
  for (size_t i = 0; i < children.size() && found == children.size(); ++i) {
    const std::string text = WindowText(children[i]);
    if (text.size() > step.field.size() && SameText(text.substr(0, step.field.size()), step.field)) found = i;
  }
  // The body runs once for the found window, because i jumps to the end, or not at all when
  // nothing matched.
  for (size_t i = found; i < children.size(); i = children.size()) {
    char cls[64] = "";
    GetClassNameA(children[i], cls, sizeof cls);
    const LONG type = GetWindowLongA(children[i], GWL_STYLE) & BS_TYPEMASK;
    // The six check box, option and three-state types count as a choice. Any other window goes on
    // to the search for a box after it.
    const bool choice = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                        type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
    if (std::string(cls) == "Button" && choice) {
      // "on", "true" or "1", in any case, means checked; anything else means cleared.
      const bool on = SameText(step.value, "on") || SameText(step.value, "true") || SameText(step.value, "1");
      const bool checked = SendMessageA(children[i], BM_GETCHECK, 0, 0) == BST_CHECKED;
      // Sent rather than posted, so the state is set before the page is pictured and its button
      // pressed.
      if (on != checked) SendMessageA(children[i], BM_CLICK, 0, 0);
      return true;
    }
    // The first edit or combo box after the label, in window order, takes the value.
    for (size_t j = i + 1; j < children.size(); ++j) {
      GetClassNameA(children[j], cls, sizeof cls);
      if (std::string(cls) == "Edit" || std::string(cls) == "ComboBox") {
        SendMessageA(children[j], WM_SETTEXT, 0, LPARAM(step.value.c_str()));
        return true;
      }
    }
  }
  return false;
}

std::string FileName(const std::string& name) {
  std::string safe;
  // Characters not allowed in Windows file names become "_", so "Setup: 1/2" gives "Setup_ 1_2".
  for (char c : name) safe += std::strchr("\\/:*?\"<>|", c) || c < ' ' ? '_' : c;
  return safe;
}

}  // namespace

std::vector<WizardStep> ParseWizardSteps(const std::string& text, std::vector<std::string>& errors) {
  std::vector<WizardStep> steps;
  std::istringstream lines(text);
  std::string line;
  // Blank and comment lines count too, so an error names the line as it stands in the file.
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(':');
    // Both sides of the first colon must be non-empty after trimming, so "Welcome:" is an error.
    // Parsing goes on, so every bad line is reported.
    if (colon == std::string::npos || Trim(line.substr(0, colon)).empty() || Trim(line.substr(colon + 1)).empty()) {
      errors.push_back("line " + std::to_string(number) + ": \"" + line +
                       "\" is not \"page: button\" or \"page: field=value\"");
      continue;
    }
    WizardStep step;
    step.page = Trim(line.substr(0, colon));
    std::string action = Trim(line.substr(colon + 1));
    size_t equals = action.find('=');
    // Without "=", the action is a button caption, held in value with an empty field. "Options:
    // Desktop icon=on" gives the field "Desktop icon" and the value "on".
    if (equals == std::string::npos) {
      step.value = action;
    } else {
      step.field = Trim(action.substr(0, equals));
      step.value = Trim(action.substr(equals + 1));
    }
    steps.push_back(step);
  }
  return steps;
}

int WalkWizard(const WizardWalk& walk) {
  std::vector<WizardStep> steps;
  if (!walk.stepsFile.empty()) {
    std::ifstream file(walk.stepsFile);
    if (!file) {
      std::fprintf(stderr, "zelcheck-driver: cannot read the step file %s\n", walk.stepsFile.c_str());
      return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> errors;
    steps = ParseWizardSteps(text.str(), errors);
    for (const std::string& error : errors) std::fprintf(stderr, "zelcheck-driver: %s\n", error.c_str());
    // Any error stops the walk before the setup starts, once all the errors are printed.
    if (!errors.empty()) return 2;
  }
  std::string output = walk.output;
  // A trailing backslash lets picture names be appended. An empty output leaves the pictures in
  // the current folder.
  if (!output.empty() && output.back() != '\\') output += '\\';
  CreateDirectoryA(output.c_str(), nullptr);
  std::vector<std::string> command = {walk.setup};
  command.insert(command.end(), walk.arguments.begin(), walk.arguments.end());
  HANDLE process = StartProgram(CommandLine(command));
  if (!process) {
    std::fprintf(stderr, "zelcheck-driver: %s does not start\n", walk.setup.c_str());
    return 90;
  }
  HWND page = nullptr;
  int count = 0;
  bool failed = false;
  // Each step is used at most once, so two pages with the same name take successive steps.
  std::vector<bool> used(steps.size(), false);
  while ((page = NextPage(process, page)) != nullptr) {
    const std::string name = PageName(page);
    // For example "out\3-Licence.bmp"; pages are numbered from 1.
    const std::string picture = output + std::to_string(++count) + "-" + FileName(name) + ".bmp";
    std::printf("page %d: %s\n", count, name.c_str());
    std::fflush(stdout);
    SettlePage(page, 400);
    std::string button;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (used[i] || !StepIsFor(steps[i], page, name)) continue;
      used[i] = true;
      // A button step ends the page's steps. Field steps listed after it stay for the next page
      // that matches.
      if (steps[i].field.empty()) {
        button = steps[i].value;
        break;
      }
      if (!SetField(page, steps[i]))
        std::fprintf(stderr, "zelcheck-driver: no field \"%s\" on the %s page\n", steps[i].field.c_str(), name.c_str());
    }
    // This call both looks for a licence option and accepts it. A page with no button step, no
    // default button and no licence option is pictured and then waited out.
    if (button.empty() && !DefaultButton(page) && !AcceptLicence(page)) {
      // a page without a button to press (the progress page) goes on by itself
      SaveWindowBitmap(page, picture);
      WaitPageGone(page);
      continue;
    }
    // With a default button present, the condition never tried the licence option, so it is tried
    // here. If it was already accepted, the checked option is not clicked again.
    if (button.empty()) AcceptLicence(page);
    SettlePage(page, 200);
    SaveWindowBitmap(page, picture);
    bool pressed = false;
    if (!button.empty()) {
      pressed = PressButton(page, button);
    } else if (HWND defaultButton = DefaultButton(page)) {
      PostMessageA(defaultButton, BM_CLICK, 0, 0);
      pressed = true;
    }
    if (!pressed) {
      std::fprintf(stderr, "zelcheck-driver: no %s button on the %s page\n",
                   button.empty() ? "default" : ("\"" + button + "\"").c_str(), name.c_str());
      failed = true;
      break;
    }
    WaitPageGone(page);
  }
  DWORD code = 90;
  // The setup then gets a minute to end. If it fails or times out it is terminated, and the code
  // of 90 maps to 90 after a failure and to 1 otherwise.
  if (failed || WaitForSingleObject(process, 60000) != WAIT_OBJECT_0)
    TerminateProcess(process, 90);
  else
    GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (count == 0) {
    std::fprintf(stderr, "zelcheck-driver: the setup showed no page\n");
    code = 90;
  }
  std::printf("exit code: %lu\n", static_cast<unsigned long>(code));
  // 0 only for a setup that showed pages, had every button it needed and ended with exit code 0.
  return failed || count == 0 ? 90 : code == 0 ? 0 : 1;
}

}  // namespace vornik::check

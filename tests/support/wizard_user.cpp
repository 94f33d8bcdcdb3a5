// The page helpers are zelcheck's own (checker/driver/wizard_page.h), which walks an author's
// wizard the same way: the tests press buttons with the code the product ships.
#include "tests/support/wizard_user.h"

#include "checker/driver/wizard_page.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace test {

// Polls every 50 ms for up to 60 s and returns NULL as soon as the process has ended.
HWND WizardUser::WaitForPage(const std::string& text) const {
  for (int waited = 0; waited < 60000; waited += 50) {
    for (HWND page : WindowsOfProcess(GetProcessId(process_), check::kPageClass))
      if (IsWindowVisible(page) && Child(page, text)) return page;
    if (WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return nullptr;
    Sleep(50);
  }
  return nullptr;
}

HWND WizardUser::Child(HWND page, const std::string& text, const std::string& className) {
  return check::PageChild(page, text, className);
}

bool WizardUser::Press(HWND page, const std::string& caption) { return check::PressButton(page, caption); }

void WizardUser::WaitGone(HWND page) { check::WaitPageGone(page); }

// Returns false without waiting when the button cannot be pressed.
bool WizardUser::Next(HWND page, const std::string& caption) {
  if (!Press(page, caption)) return false;
  WaitGone(page);
  return true;
}

// NULL when either page does not come or the Next press fails.
HWND WizardUser::NextFrom(const std::string& title, const std::string& then) const {
  HWND page = WaitForPage(title);
  if (!page || !Next(page)) return nullptr;
  return WaitForPage(then);
}

void WizardUser::ReadAndAccept(HWND page) {
  check::AcceptLicence(page);
  HWND next = Child(page, "&Next >", "Button");
  // Waits up to 200 × 20 ms = 4 s for Next to become enabled, then returns either way.
  for (int i = 0; i < 200 && !IsWindowEnabled(next); ++i) Sleep(20);
}

bool WizardUser::CancelAt(HWND page) const {
  if (!Press(page, "Cancel")) return false;
  HWND box = WaitForMessageBox(GetProcessId(process_), 30000);
  if (!box) return false;
  // Yes is posted as a real click would send it: BN_CLICKED, with the button's handle as lParam.
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), LPARAM(GetDlgItem(box, IDYES)));
  // Waits up to 30 s for the box to close, and still returns true if it has not.
  for (int waited = 0; waited < 30000 && IsWindow(box); waited += 20) Sleep(20);
  return true;
}

std::string ControlText(HWND control) { return check::WindowText(control); }

bool SaveWindowBitmap(HWND window, const std::string& path) { return check::SaveWindowBitmap(window, path); }

}  // namespace test
}  // namespace vornik

// A user at the wizard of a running setup: finds its pages among the process's windows and
// presses their buttons through window messages, with the page helpers of zelcheck's driver.
#pragma once

#include <windows.h>

#include <string>

namespace vornik {
namespace test {

class WizardUser {
 public:
  // The visible page that holds a window with the text, once it is shown (NULL when the
  // process ends first or after a minute).
  HWND WaitForPage(const std::string& text) const;
  // The page's window with the text, or the first of the class ("" text).
  static HWND Child(HWND page, const std::string& text, const std::string& className = "");
  // A click of the page's button: posted, as a box it opens would hold a sent message.
  static bool Press(HWND page, const std::string& caption);
  // Waits for the page to go, so the next one found is not this one still on screen.
  static void WaitGone(HWND page);
  static bool Next(HWND page, const std::string& caption = "&Next >");
  // Waits for the page with `title`, goes on with Next and returns the page with `then`.
  HWND NextFrom(const std::string& title, const std::string& then) const;
  // The licence page: its text scrolled to the end, then accepted.
  static void ReadAndAccept(HWND page);
  // The cancel question answered Yes; waits until the question is gone.
  bool CancelAt(HWND page) const;

 protected:
  HANDLE process_ = nullptr;
};

// The text of another process's control (its wide form: Wine passes that whole).
std::string ControlText(HWND control);
// The window as it is on the screen, saved as a 24-bit bitmap file.
bool SaveWindowBitmap(HWND window, const std::string& path);

}  // namespace test
}  // namespace vornik

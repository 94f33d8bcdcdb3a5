// A person at a running setup's wizard, through window messages: its pages (top-level windows
// of the dialog class), their controls and buttons, and a picture of a page. zelcheck's driver
// walks a wizard with these; the wizard tests press their buttons with them too.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vornik::check {

// The window class of every wizard page.
inline constexpr char kPageClass[] = "TPoolTemplate";

// The top-level windows of a process, by class name ("" for any).
std::vector<HWND> WindowsOfProcess(DWORD processId, const std::string& className);
// A window's text (read in its wide form: Wine passes that whole), in the ANSI code page.
std::string WindowText(HWND window);
// The page's window with the text, or the first of the class ("" text; "" class: any).
HWND PageChild(HWND page, const std::string& text, const std::string& className = "");
// The windows on the page, in window order.
std::vector<HWND> PageChildren(HWND page);
// The texts of every window on the page, in window order.
std::vector<std::string> PageTexts(HWND page);
// A click of a button: posted, as a box it opens would hold a sent message.
bool PressButton(HWND page, const std::string& caption);
// The page's enabled, visible default button, or NULL.
HWND DefaultButton(HWND page);
// Waits for the page to go, so the next one found is not this one still on screen.
void WaitPageGone(HWND page);
// A licence page's accept option: its text scrolled to the end, then chosen, then the Next
// button waited for. False when the page has no such option.
bool AcceptLicence(HWND page);
// Lets the page paint itself before it is pictured.
void SettlePage(HWND page, int milliseconds);
// The window as it is on the screen, saved as a 24-bit bitmap file.
bool SaveWindowBitmap(HWND window, const std::string& path);

}  // namespace vornik::check

// The statements that put the wizard on the screen and talk to the user: "Display Dialog",
// "Hide Dialog", "MessageBox", "MessageBalloon" and "System Tray".
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

void RegisterUiStatements();

// The dialog last shown modelessly (its handle is the variable WINDOWHANDLE); NULL when none.
HWND ModelessDialogWindow();
// A new run of the script starts with no dialog displayed.
void ResetUiStatementState();

// The result text of a dialog run: NOTMODAL, CANCEL, NEXT, BACK or the custom result upper-
// cased; empty for a result that a "Display Dialog" does not know.
std::string DialogResultText(intptr_t result, const std::string& customText);
// The result text of a message box's answer (IDOK ... IDNO); empty for anything else.
std::string MessageBoxResultText(int answer);
// The style bits of "MessageBox" icon and buttons numbers.
UINT MessageBoxStyle(int icon, int buttons);

}  // namespace vornik

/*
 * Turns the RUNAPP variable into a program with its arguments and starts it from the Finish page's
 * launch box. ParseRunApp splits the text, RunAppProgram feeds it the expanded variable,
 * StartRunApp launches and traces, and the dialogs functions show the box and act on it.
 */
#include "engine/ui/run_app.h"

#include <windows.h>

#include "engine/common/desktop_start.h"
#include "engine/script/engine_state.h"
#include "engine/script/statement_text.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_internal.h"
#include "formats/text.h"

namespace vornik {

bool ParseRunApp(const std::string& value, RunAppCommand& command) {
  std::string text = TrimBlanks(value);
  // Boolean texts are rejected before the command is reset, so the caller's command is left
  // untouched for them.
  for (const char* boolean : {"TRUE", "FALSE", "-1", "0"})
    if (EqualsNoCase(text, boolean)) return false;
  command = RunAppCommand();
  if (!text.empty() && text[0] == '"') {
    // Without a closing quote the program runs to the end of the text and no arguments are kept.
    size_t close = text.find('"', 1);
    command.program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos) command.arguments = TrimBlanks(std::string_view(text).substr(close + 1));
  } else {
    command.program = text;
  }
  command.program = CollapseBackslashes(TrimBlanks(command.program));
  // An empty quoted path such as "\"\" --x" leaves no program, so the result is false even though
  // arguments were read.
  return !command.program.empty();
}

bool RunAppProgram(RunAppCommand& command) {
  return VariableExists("RUNAPP") && ParseRunApp(ExpandVariables(GetVariable("RUNAPP")), command);
}

bool StartRunApp(const RunAppCommand& command) {
  if (Engine().Silent) return false;
  DesktopStartWay way = StartAsDesktopUser(command.program, command.arguments);
  std::string line = "    <RunApp>" + std::string(DesktopStartWayText(way)) + ": " + command.program +
                     (command.arguments.empty() ? "" : " " + command.arguments) + "</RunApp>";
  // Line breaks in the program or its arguments become blanks, keeping the trace entry on one
  // line.
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  WriteTrace(line);
  return way != DesktopStartWay::NotStarted;
}

namespace dialogs {

bool IsLaunchBox(const DialogControl& c) { return c.kind == Kind::CheckBox && c.tag == 1; }

void PrepareLaunchBox(DialogControl& c) {
  RunAppCommand command;
  SetControlProperty(c, "Visible", RunAppProgram(command) ? "True" : "False");
}

void LaunchChosenApplication(TPoolTemplate& d) {
  for (auto& c : d.controls) {
    if (!IsLaunchBox(*c) || !c->visible) continue;
    bool checked = ControlChecked(*c);
    // the choice is kept for the script even when the user never touched the box
    if (!c->hint.empty()) DefineVariable(ToUpperAZ(PlainOrWrappedName(c->hint)), BoolText(checked), "RunApp");
    RunAppCommand command;
    if (checked && RunAppProgram(command)) StartRunApp(command);
    return;  // one program per page
  }
}

}  // namespace dialogs
}  // namespace vornik

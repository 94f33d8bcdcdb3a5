/*
 * Builds a Windows command line from separate arguments, quoting each so the C runtime splits it
 * back the same way, and starts it as a new process whose handle the caller owns.
 */
#include "checker/driver/run_program.h"

namespace vornik::check {

std::string QuotedArgument(const std::string& argument) {
  // An argument with no space, tab or quote passes as it is. An empty one still gets quotes, so it
  // stays an argument.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, plus one to escape the quote, so a\"b becomes
    // "a\\\"b". Backslashes anywhere else stay as they are.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so they do not escape the closing quote.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string command;
  for (const std::string& argument : arguments) command += (command.empty() ? "" : " ") + QuotedArgument(argument);
  return command;
}

HANDLE StartProgram(const std::string& commandLine) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessA may write into its command buffer, so it gets a modifiable copy.
  std::string command = commandLine;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return nullptr;
  // Only the process handle is returned, so the thread handle is closed here.
  CloseHandle(info.hThread);
  return info.hProcess;
}

}  // namespace vornik::check

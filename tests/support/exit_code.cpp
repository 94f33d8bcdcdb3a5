// Runs a program and says how it ended, with its exit code whole: a Unix parent of Wine sees
// only the code's low 8 bits (1602 reads as 66, 1536 as 0).
//   exit_code PROGRAM [ARGUMENTS]
// The program's standard streams are this one's; the last line written is "exit code: N".
// Its own exit code is 0 when the program's was 0, 1 otherwise (2 when it could not start).
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/win_test.h"

namespace {

// One argument quoted as the C runtime parses it back.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exit_code PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  std::string command = Quoted(argv[1]);
  for (int i = 2; i < argc; ++i) command += " " + Quoted(argv[i]);
  vornik::test::RunOptions options;
  options.timeoutMs = INFINITE;
  vornik::test::RunResult result = vornik::test::RunProgram(command, options);
  if (result.exitCode == DWORD(-1) && result.processId == 0) return 2;
  std::fflush(stdout);
  std::printf("exit code: %lu\n", static_cast<unsigned long>(result.exitCode));
  return result.exitCode == 0 ? 0 : 1;
}

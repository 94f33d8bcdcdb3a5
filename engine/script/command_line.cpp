/*
 * Turns the raw command line into the engine's settings. SplitArguments calls NextArgument
 * repeatedly, first to skip the program path, and ParseCommandLine then reads switches,
 * lower-cased option values and NAME=VALUE overrides from the resulting list. CommandLineTail
 * works on the raw text instead and keeps quotes and spacing exactly as typed.
 */
#include "engine/script/command_line.h"

#include "engine/script/engine_state.h"

namespace vornik {

namespace {

// '\0' is excluded because `at` returns it past the end, so the blank-skipping loop stops at the
// end of the text.
inline bool Blank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }
inline bool Printing(char c) { return static_cast<unsigned char>(c) > ' '; }

// One argument starting at p; returns the position after it.
size_t NextArgument(std::string_view s, size_t p, std::string* arg) {
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  for (;;) {
    while (Blank(at(p))) ++p;
    // Example: in ` "" x`, the blank and the empty pair are skipped, and the argument starts at x.
    if (at(p) == '"' && at(p + 1) == '"')
      p += 2;  // an empty quoted pair before an argument is passed over
    else
      break;
  }
  std::string a;
  while (Printing(at(p))) {
    // Quotes toggle a grouping inside one argument and are dropped: d"e f"g gives "de fg". An
    // unclosed quote runs to the end of the text.
    if (at(p) == '"') {
      ++p;
      while (p < s.size() && at(p) != '\0' && at(p) != '"') a.push_back(s[p++]);
      if (at(p) == '"') ++p;
    } else {
      a.push_back(s[p++]);
    }
  }
  if (arg) *arg = std::move(a);
  return p;
}

bool IsSwitch(std::string_view arg, std::string_view word) {
  // Matching is whole-word and ignores case after the leading / or -: "/HELP" and "-Help" match,
  // but "/helpme" and "help" do not.
  return !arg.empty() && (arg[0] == '/' || arg[0] == '-') && EqualsNoCase(arg.substr(1), word);
}

// The value of the first argument whose lower-cased text contains one of the option texts.
bool FindOption(const TextList& args, std::string_view a, std::string_view b, std::string& value) {
  for (const auto& arg : args) {
    std::string lower = ToLowerAZ(arg);
    // This is a substring test, so "x/g=y" also counts as "/g=". The value is the lower-cased
    // argument from its fourth character on, which gives "=y" in that case.
    if (lower.find(a) != std::string::npos || (!b.empty() && lower.find(b) != std::string::npos)) {
      value = lower.size() > 3 ? lower.substr(3) : std::string();
      return true;
    }
  }
  return false;
}

}  // namespace

TextList SplitArguments(std::string_view commandLine) {
  TextList args;
  // Passing nullptr parses the program path only to find where argument 1 starts.
  size_t p = NextArgument(commandLine, 0, nullptr);  // the program
  for (;;) {
    std::string a;
    size_t q = NextArgument(commandLine, p, &a);
    // Stop when nothing was consumed, or when only trailing blanks remained. Without the second
    // test, "prog a  " would add an empty last argument.
    if (q == p || (a.empty() && q >= commandLine.size())) break;
    p = q;
    args.push_back(std::move(a));
  }
  return args;
}

std::string CommandLineTail(std::string_view s) {
  if (!s.empty() && s[0] == '"') {
    std::string_view rest = s.substr(1);
    size_t q = rest.find('"');
    if (q == std::string_view::npos) return std::string();
    // Example: for `"C:\setup.exe"`, rest holds 13 characters with the quote at 12. From is then
    // 14, which is past the end, so the result is empty.
    size_t from = q + 2;  // the closing quote and the one character after it
    return from <= rest.size() ? std::string(rest.substr(from)) : std::string();
  }
  size_t b = s.find(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b + 1));
}

void ParseCommandLine(const TextList& args, EngineState& e) {
  for (const auto& a : args) {
    // Several switches can appear together, and each switch sets its own flag, so "/s /?" is both
    // silent and a help request.
    if (IsSwitch(a, "s") || IsSwitch(a, "qn")) e.Silent = true;
    if (IsSwitch(a, "update") || IsSwitch(a, "updatesetup")) e.UpdateSwitch = true;
    if (IsSwitch(a, "?") || IsSwitch(a, "help")) e.HelpSwitch = true;
  }
  // When several arguments match an option, the first one wins: "/L=a /l=b" gives "a".
  FindOption(args, "/g=", "", e.GroupPolicyPath);
  FindOption(args, "/m=", "", e.SelfExtractorPath);
  FindOption(args, "/l=", "-l=", e.TraceLogPath);
  FindOption(args, "/p=", "-p=", e.MediaOverridePath);
  // Arguments starting with / or - are never overrides. The others are split at the first '=':
  // "a=b=c" gives name "A" and value "b=c", and the value keeps its case.
  for (const auto& a : args) {
    if (a.empty() || a[0] == '/' || a[0] == '-') continue;
    size_t eq = a.find('=');
    if (eq == std::string::npos) continue;
    e.CommandLineOverrides.push_back(ToUpperAZ(a.substr(0, eq)));
    e.CommandLineOverrides.push_back(a.substr(eq + 1));
  }
}

// The usage text shown for "/?" and "/help"; the program name is placed into its first line.
std::string CommandLineHelp(const std::string& program) {
  return "Usage: " + program +
         " [switches] [options] [NAME=VALUE ...]\r\n"
         "\r\n"
         "  /s, /qn            silent: no windows and no messages\r\n"
         "  /update            no splash or start-up progress windows (also /updatesetup)\r\n"
         "  /l=FILE            write a trace log to FILE (also -l=)\r\n"
         "  /p=FOLDER          take the installation media from FOLDER (also -p=)\r\n"
         "  /m=FILE            the self-extractor that started the setup (SFXPATH, SFXFILE)\r\n"
         "  /g=FILE            the group policy file that started the setup (GPOPATH)\r\n"
         "  NAME=VALUE         sets the script variable NAME to VALUE before the script runs\r\n"
         "  /?, /help          shows this text; the setup does not run\r\n"
         "\r\n"
         "Switches may start with / or -. Option values are taken in lower case.\r\n"
         "Exit codes: 0 success, 3010 success with a restart needed, 1603 a runtime error\r\n"
         "ended the setup, 11, 13, 14, 15 the setup could not start, 314 a damaged script;\r\n"
         "any other code is the setup script's own.\r\n";
}

}  // namespace vornik

// The engine's command line: argument splitting, the tail after the program path, and the
// switches, options and NAME=VALUE overrides.
#pragma once

#include <string>
#include <string_view>

#include "formats/text.h"

namespace vornik {

struct EngineState;

// Arguments 1 and up as the platform's runtime splits them: blanks separate, double quotes
// group and are removed. Argument 0 (the program) is not included.
TextList SplitArguments(std::string_view commandLine);
// The raw command line without the program path.
std::string CommandLineTail(std::string_view commandLine);
// Sets Silent, UpdateSwitch, HelpSwitch, the option values and CommandLineOverrides.
void ParseCommandLine(const TextList& args, EngineState& engine);
// What "/?" and "/help" show: the switches, options and NAME=VALUE, for the engine file
// `program`; lines end in CR LF.
std::string CommandLineHelp(const std::string& program);

}  // namespace vornik

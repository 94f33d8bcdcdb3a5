// Where an installed zelbuild finds the engine: the layout that tools/make-dist.sh assembles
// under one prefix, found relative to zelbuild's own executable.
//   bin/zelbuild                          this program
//   lib/vornik/x86/zelstub.exe, zel.lib   the i686 engine and archive library (as shipped)
//   lib/vornik/x64/zelstub.exe, zel.lib   the x86_64 ones
// zel.lib stands beside its engine, where zelbuild looks for it anyway.
#pragma once

#include <string>

namespace vornik {

// True for the architectures a layout carries: "x86" and "x64".
bool IsLayoutArch(const std::string& arch);

// The path of the running executable (/proc/self/exe, GetModuleFileName); empty when unknown.
std::string OwnExecutablePath();

// The engine of `arch` in the layout around the executable `exe`. Throws std::runtime_error
// naming where it looked when there is none.
std::string InstalledEngine(const std::string& arch, const std::string& exe);

}  // namespace vornik

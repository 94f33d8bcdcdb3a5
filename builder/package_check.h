// The Windows Installer package a setup carries, checked when the setup is built: it must
// open as an installer database, and the "A" property of each statement that publishes
// should be named somewhere in it (a condition, a formatted value, a custom action), or the
// package never reads it. Natively the package is read with the installer-database library
// of the build system (libmsi) where zelbuild was built with it; elsewhere only the file's
// form is checked.
#pragma once

#include <string>
#include <vector>

namespace vornik {

struct PackageCheck {
  std::string error;                  // the package cannot be used; empty when it can
  std::vector<std::string> warnings;  // published "A" properties that the package does not name
  bool tablesRead = false;            // the tables were looked into
};

PackageCheck CheckInstallerPackage(const std::string& path, const std::vector<std::string>& properties);

}  // namespace vornik

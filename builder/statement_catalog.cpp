#include "builder/statement_catalog.h"

#include <string>
#include <unordered_map>

#include "formats/text.h"

namespace vornik {

namespace {

// Every block of the parameter pool holds all the parameters its statement reads, so that
// a statement never reads into the next statement's block. Where the count is not pinned
// down here the builder writes kPaddedParameters lines.
const StatementInfo kStatements[] = {
    // control flow
    {"If", 4}, {"Else If", 4}, {"Else", 0}, {"End", 0}, {"While", 4}, {"Wend", 0}, {"Repeat", 0}, {"Until", 4},
    {"Break", 0}, {"Continue", 0}, {"Wizard Loop", 0}, {"Label", 1}, {"GoTo Label", 1}, {"Comment", 1},
    {"Ignore", 1}, {"Terminate Install", 0}, {"Terminate with Exit Code", 1},
    {"Evaluate Expression", 2},
    // components and localisation
    {"Define Component", 3}, {"Delete Component", 1}, {"Get Component State", 2}, {"Set Component State", 2},
    {"Get Component Space", 2}, {"Set Component Space", 2}, {"Set Component Choice", 2},
    {"Set Component Visibility", 2}, {"Save Feature Selections", 1}, {"Load Feature Selections", 1},
    {"Localization Variable", 2},
    // text, variables and arithmetic
    {"Set Variable", 2}, {"Get Temporary File", 1}, {"Convert Path", 2}, {"Convert Case", 2},
    {"Replace String", 5}, {"Extract Path", 2}, {"Parse String", 7}, {"Mathematics", 4},
    // files and folders
    {"Create Folder", -1}, {"Copy/Move Local Files", -1}, {"Delete Files", -1}, {"Delete Files Recursive", -1},
    {"Find All Files", -1}, {"Does File/Folder Exist", 3}, {"Read from Text File", 3}, {"Write to Text File", 3},
    {"Check File Version", 5}, {"Get File Version", 2}, {"Check Disk Space", 3},
    // registry, INI, XML, environment
    {"Write Registry", -1}, {"Read Registry", 4}, {"Check Registry", 4}, {"Delete Registry", 4},
    {"Edit INI File", -1}, {"Get INI File Settings", 4}, {"Edit XML File", -1}, {"Get XML File Settings", 4},
    {"Set Environment", -1}, {"Get Environment", 2},
    // programs, processes, services, tasks
    {"Run Program", 5}, {"Run Program As", -1}, {"Check Process", 2}, {"Terminate Process", 2},
    {"Terminate Program", 2}, {"Check Service", 3}, {"Control Service", -1}, {"Install Service", -1},
    {"Schedule Task", -1}, {"Delete Scheduled Task", 2},
    // system information and state
    {"Get System Settings", 2}, {"Get OS or SP Level", 2}, {"Get Folder Location", 3}, {"Reboot Computer", 0},
    {"Reboot and Resume", 0}, {"Reboot and Login", 0}, {"System Restore", 7}, {"Set 64 Bit Mode", 3},
    // shell integration
    {"Create Shortcut", -1}, {"Advertised Shortcut", -1}, {"Create File Type", -1}, {"Advertised File Type", -1},
    {"Create Media Center", -1}, {"Delete Media Center", 1}, {"Create Games Explorer", 2},
    {"Delete Games Explorer", 1},
    // accounts, shares, access control
    {"Create User", -1}, {"Delete User", 2}, {"Create Group", 3}, {"Delete Group", 2}, {"Create Share", -1},
    {"Delete Share", -1}, {"Set Access Control", -1},
    // .NET, COM, ODBC
    {"Install Assembly", -1}, {"Register Assembly", -1}, {"Remove Assemblies", -1}, {"Generate Native Images", -1},
    {"Run .NET Installer Class", 2}, {"Register Library", 3}, {"Create ODBC DSN", -1}, {"Install ODBC Driver", -1},
    // IIS
    {"Create IIS Site", -1}, {"Delete IIS Site", 1}, {"Control IIS Site", 2}, {"Create Virtual Folder", -1},
    {"Delete Virtual Folder", 2}, {"Get IIS Site List", 1}, {"Get IIS Site Index", 2}, {"Get IIS Property", 6},
    {"Set IIS Property", 6}, {"IIS Anonymous User", 1},
    // installation
    {"Install Files", -1}, {"Apply Changes", -1}, {"Apply Patch", -1}, {"Is MSI Setup Installed", 2},
    {"Transform Instance", -1}, {"Run Light Mode Setup", 4},
    // media
    {"Extract 7Zip Archive", 6}, {"Web Media Block", 2},
    // user interface
    {"Display Dialog", 6}, {"Hide Dialog", -1}, {"MessageBox", 5}, {"MessageBalloon", 4}, {"System Tray", 4},
};

}  // namespace

const StatementInfo* FindStatement(std::string_view name) {
  static const std::unordered_map<std::string, const StatementInfo*> byName = [] {
    std::unordered_map<std::string, const StatementInfo*> m;
    for (const auto& s : kStatements) m.emplace(s.name, &s);
    return m;
  }();
  auto it = byName.find(std::string(name));
  return it == byName.end() ? nullptr : it->second;
}

const StatementInfo* FindStatementNoCase(std::string_view name) {
  for (const auto& s : kStatements)
    if (EqualsNoCase(name, s.name)) return &s;
  return nullptr;
}

}  // namespace vornik

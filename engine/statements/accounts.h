// Local users, local groups and network shares through the system's network management
// functions (netapi32, bound at first use through the system-library loader).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/text.h"

namespace vornik {

// The built-in local groups, found through their identifiers so that "Administrators" is
// also found on a system where the group has another name: a row's English name and the
// text form of its identifier.
struct WellKnownGroup {
  const char* name;
  const char* sid;
};
extern const WellKnownGroup kWellKnownGroups[13];
// The row whose name equals `group` without regard to letter case (the user's locale); null
// when none does.
const WellKnownGroup* FindWellKnownGroup(const std::string& group);

// The user to create, as the statement gives it.
struct NewUser {
  std::string name, fullName, comment, password;
  bool fixedPassword = false;  // the user cannot change the password
  bool neverExpires = false;   // the password never expires
  bool disabled = false;
};
// The level-2 flags: the logon script runs, plus the three choices.
DWORD NewUserFlags(const NewUser& user);
// The groups of a "Create User" list: a comma list of comma lists, the first entry of each.
TextList UserGroupNames(const std::string& list);
// The local name of a group: a well-known one by its identifier on this computer (empty when
// that lookup fails), any other as written.
std::wstring LocalGroupName(const std::string& group);

// The network management answers; nullopt when the function cannot be bound.
std::optional<DWORD> AddLocalGroup(const std::string& computer, const std::string& name,
                                   const std::string& description);
std::optional<DWORD> DeleteLocalGroup(const std::string& computer, const std::string& name);
std::optional<DWORD> DeleteUser(const std::string& computer, const std::string& name);
// Adds the user (whose answer is not checked: the groups are joined also when the user
// exists) and then joins each group in list order. Every failure ends it quietly.
void CreateUserWithGroups(const std::string& computer, const NewUser& user, const TextList& groups);

// The folder a share names: "C:" alone is the root of the drive, a trailing backslash after
// more than three characters goes. A path without "\" and ":" names a printer (`printer`).
std::string ShareTarget(const std::string& path, bool& printer);
// Shares the folder or printer with no user limit, no password and every access flag.
std::optional<DWORD> AddShare(const std::string& computer, const std::string& path, const std::string& name,
                              const std::string& remark);
std::optional<DWORD> DeleteShare(const std::string& computer, const std::string& name);

}  // namespace vornik

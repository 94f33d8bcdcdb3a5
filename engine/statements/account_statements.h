// The accounts, shares and access control statements.
#pragma once

namespace vornik {

// "Create Group", "Delete Group", "Create User", "Delete User", "Create Share", "Delete Share",
// "Set Access Control".
void RegisterAccountStatements();

}  // namespace vornik

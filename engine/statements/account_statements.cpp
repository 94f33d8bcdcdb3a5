// "Create Group", "Delete Group", "Create User", "Delete User", "Create Share", "Delete
// Share" and "Set Access Control". Each acts at once: none records a change, none is undone
// by an uninstallation or a rollback, none sets a variable. A password is handed to the
// system and nowhere else (no trace line, no state, no undo entry).
#include "engine/statements/account_statements.h"

#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/security.h"
#include "engine/script/compiled_script.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/accounts.h"

namespace vornik {

namespace {

std::string TranslatedExpanded(const CompiledScript& s, int32_t i, int n, int index) {
  return ExpandVariables(TranslatedParameter(s, i, n, index));
}

// The text before the first "|" and the text after it.
void SplitAtBar(const std::string& text, std::string& first, std::string& second) {
  const size_t bar = text.find('|');
  first = text.substr(0, bar);
  second = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

// A network management function that cannot be bound fails the statement.
void RequireBound(const std::optional<DWORD>& answer, const char* function) {
  if (!answer) throw ScriptError(std::string("The system function ") + function + " is not available");
}

void CreateGroupStatement(const CompiledScript& s, int32_t i) {
  RequireBound(AddLocalGroup(ExpandedParameter(s, i, 3), ExpandedParameter(s, i, 1), TranslatedExpanded(s, i, 2, 1)),
               "NetLocalGroupAdd");
}

void DeleteGroupStatement(const CompiledScript& s, int32_t i) {
  RequireBound(DeleteLocalGroup(ExpandedParameter(s, i, 2), ExpandedParameter(s, i, 1)), "NetLocalGroupDel");
}

void DeleteUserStatement(const CompiledScript& s, int32_t i) {
  RequireBound(DeleteUser(ExpandedParameter(s, i, 2), ExpandedParameter(s, i, 1)), "NetUserDel");
}

void CreateUserStatement(const CompiledScript& s, int32_t i) {
  NewUser user;
  user.name = ExpandedParameter(s, i, 1);
  user.fullName = TranslatedExpanded(s, i, 2, 1);
  user.comment = TranslatedExpanded(s, i, 3, 2);
  user.password = ExpandedParameter(s, i, 4);
  user.fixedPassword = BoolParameter(s, i, 5);
  user.neverExpires = BoolParameter(s, i, 6);
  user.disabled = BoolParameter(s, i, 7);
  const std::string computer = ExpandedParameter(s, i, 8);
  const TextList groups = UserGroupNames(TranslatedExpanded(s, i, 9, 3));
  // every failure, binding included, ends the statement quietly
  try {
    CreateUserWithGroups(computer, user, groups);
  } catch (const std::exception&) {
  }
  SecureZeroMemory(&user.password[0], user.password.size());
}

void CreateShareStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  std::string path, computer;
  SplitAtBar(RawParameter(s, i, 1), path, computer);
  AddShare(ExpandPathText(computer), ExpandPathText(path), ExpandPathText(TranslatedParameter(s, i, 2, 1)),
           ExpandPathText(TranslatedParameter(s, i, 3, 2)));
}

void DeleteShareStatement(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  std::string name, computer;
  SplitAtBar(TranslatedParameter(s, i, 1, 1), name, computer);
  DeleteShare(ExpandPathText(computer), ExpandPathText(name));
}

// Granting a level removes the account's entries first, so read and full together leave
// only the full-access entries.
void Grant(AccessList& list, const SidBytes& sid, bool full, bool printer) {
  list.RemoveAccount(sid);
  if (!printer) {
    list.AddAllowed(sid, full ? 0x1F01FF : 0x1200A9, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  } else if (!full) {
    list.AddAllowed(sid, 0x20008, 0);  // print
  } else {
    list.AddAllowed(sid, 0xF000C, 0);                                      // printer administration
    list.AddAllowed(sid, 0xF0010, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE);  // document administration
  }
}

void SetAccessControlStatement(const CompiledScript& s, int32_t i) {
  const std::string object = ExpandPathText(TranslatedParameter(s, i, 1, 1));
  const std::string account = ExpandPathText(TranslatedParameter(s, i, 6, 2));
  auto flag = [&](int n) { return ToBool(ExpandPathText(RawParameter(s, i, n))); };
  // each kind chosen replaces the one before
  const SecuredKind kinds[5] = {SecuredKind::FileOrFolder, SecuredKind::Share, SecuredKind::RegistryKey,
                                SecuredKind::Service, SecuredKind::Printer};
  bool chosen = false;
  SecuredKind kind = SecuredKind::FileOrFolder;
  for (int k = 0; k < 5; ++k)
    if (flag(12 + k)) {
      kind = kinds[k];
      chosen = true;
    }
  // no kind chosen: no object to act on
  if (!chosen) return;
  const bool printer = kind == SecuredKind::Printer;
  // a registry key in the view of the bitness mode, as "Write Registry" writes it
  struct RegistryViewScope {
    explicit RegistryViewScope(bool active) : active(active) {
      if (active) SelectRegistryView();
    }
    ~RegistryViewScope() {
      if (active) ResetRegistryView();
    }
    bool active;
  } view(kind == SecuredKind::RegistryKey);
  AccessList list;
  list.Load(kind, object);  // an object that cannot be read leaves every step below without effect
  if (flag(9)) {
    const bool read = flag(7), full = flag(8);
    for (int option = 2; option <= 5; ++option) {
      if (!flag(option)) continue;
      const SidBytes sid = option == 2   ? SidFromText(kEveryoneSid)
                           : option == 3 ? ProcessUserSid()
                           : option == 4 ? SidFromText(kAuthenticatedUsersSid)
                                         : AccountSid(account);
      if (sid.empty()) continue;  // an unknown account changes nothing
      if (read) {
        Grant(list, sid, false, printer);
        list.Write();
      }
      if (full) {
        Grant(list, sid, true, printer);
        list.Write();
      }
    }
  } else if (flag(10)) {
    // present, absent, present (now empty), absent and present again: an empty list
    list.MakePresent();
    list.Write();
    list.MakeAbsent();
    list.Write();
    list.MakePresent();
    list.Write();
    list.MakeAbsent();
    list.MakePresent();
    list.Write();
  } else if (flag(11)) {
    list.MakePresent();
    list.Write();
    list.MakeAbsent();
    list.Write();
  }
}

}  // namespace

void RegisterAccountStatements() {
  RegisterStatement("Create Group", CreateGroupStatement);
  RegisterStatement("Delete Group", DeleteGroupStatement);
  RegisterStatement("Create User", CreateUserStatement);
  RegisterStatement("Delete User", DeleteUserStatement);
  RegisterStatement("Create Share", CreateShareStatement);
  RegisterStatement("Delete Share", DeleteShareStatement);
  RegisterStatement("Set Access Control", SetAccessControlStatement);
}

}  // namespace vornik

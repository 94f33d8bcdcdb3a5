/*
 * Binds the netapi32 network management functions once, on first use, and turns the script's
 * narrow texts into the wide, level-numbered structures those functions take. Each public call
 * fetches the bound table from Net(), answers nullopt when its own function is missing, rejects
 * empty names before converting any text, and returns the system's status unchanged. Group names
 * pass through the well-known table, so a built-in group is named as this system names it.
 * CreateUserWithGroups adds the user, wipes its wide password copy, then joins the groups one at a
 * time.
 */
#include "engine/statements/accounts.h"

#include <lm.h>

#include "engine/common/security.h"
#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"
#include "formats/comma_text.h"

namespace vornik {

// The count must match the header's extern declaration. Rows are matched by name, but only the
// identifier reaches the system, through LocalGroupName.
const WellKnownGroup kWellKnownGroups[13] = {
    {"Administrators", "S-1-5-32-544"},
    {"Backup Operators", "S-1-5-32-551"},
    {"Cryptographic Operators", "S-1-5-32-569"},
    {"Distributed COM Users", "S-1-5-32-562"},
    {"Event Log Readers", "S-1-5-32-573"},
    {"Guests", "S-1-5-32-546"},
    {"Network Configuration Operators", "S-1-5-32-556"},
    {"Performance Log Users", "S-1-5-32-559"},
    {"Performance Monitor Users", "S-1-5-32-558"},
    {"Power Users", "S-1-5-32-547"},
    {"Remote Desktop Users", "S-1-5-32-555"},
    {"Replicator", "S-1-5-32-552"},
    {"Users", "S-1-5-32-545"},
};

namespace {

// The network management functions, bound by name at first use.
struct NetCalls {
  using Add = NET_API_STATUS(WINAPI*)(LPCWSTR, DWORD, LPBYTE, LPDWORD);
  using Delete = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR);
  using AddMembers = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE, DWORD);
  using DeleteShare = NET_API_STATUS(WINAPI*)(LPWSTR, LPWSTR, DWORD);
  // A pointer stays null when its export cannot be found. Each caller tests only its own pointer,
  // so one missing function leaves the others usable.
  Add groupAdd = nullptr, userAdd = nullptr, shareAdd = nullptr;
  Delete groupDel = nullptr, userDel = nullptr;
  AddMembers addMembers = nullptr;
  DeleteShare shareDel = nullptr;
};

const NetCalls& Net() {
  // A function-local static is initialised once, and thread-safely, so the library is loaded and
  // the seven exports bound only on the first call.
  static const NetCalls calls = [] {
    NetCalls c;
    HMODULE netapi = LoadSystemLibrary("netapi32.dll");
    c.groupAdd = LibraryFunction<NetCalls::Add>(netapi, "NetLocalGroupAdd");
    c.groupDel = LibraryFunction<NetCalls::Delete>(netapi, "NetLocalGroupDel");
    c.userAdd = LibraryFunction<NetCalls::Add>(netapi, "NetUserAdd");
    c.userDel = LibraryFunction<NetCalls::Delete>(netapi, "NetUserDel");
    c.addMembers = LibraryFunction<NetCalls::AddMembers>(netapi, "NetLocalGroupAddMembers");
    c.shareAdd = LibraryFunction<NetCalls::Add>(netapi, "NetShareAdd");
    c.shareDel = LibraryFunction<NetCalls::DeleteShare>(netapi, "NetShareDel");
    return c;
  }();
  return calls;
}

// A text for the system: NULL for an empty computer name (this computer).
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }
// Gives the non-const pointer that the info structures' fields need. It points into the caller's
// string, which must outlive the system call.
wchar_t* Writable(std::wstring& text) { return text.empty() ? nullptr : &text[0]; }

}  // namespace

// Comparison uses the user's locale with case ignored. An empty group never equals a non-empty row
// name, so it gives null.
const WellKnownGroup* FindWellKnownGroup(const std::string& group) {
  for (const WellKnownGroup& row : kWellKnownGroups)
    if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, group.data(), int(group.size()), row.name, -1) ==
        CSTR_EQUAL)
      return &row;
  return nullptr;
}

// Example: fixed password plus disabled gives 1 | 64 | 2 = 67; all three choices give 65603.
DWORD NewUserFlags(const NewUser& user) {
  return UF_SCRIPT | (user.fixedPassword ? UF_PASSWD_CANT_CHANGE : 0) |
         (user.neverExpires ? UF_DONT_EXPIRE_PASSWD : 0) | (user.disabled ? UF_ACCOUNTDISABLE : 0);
}

TextList UserGroupNames(const std::string& list) {
  TextList names;
  // Each outer entry is parsed again as a comma list and only its first field is kept. For example
  // "\"Staff,extra\",Users" gives Staff and Users. An entry with no fields becomes an empty name,
  // which CreateUserWithGroups skips.
  for (const std::string& entry : FromCommaText(list)) {
    TextList parts = FromCommaText(entry);
    names.push_back(parts.empty() ? std::string() : parts[0]);
  }
  return names;
}

std::wstring LocalGroupName(const std::string& group) {
  const WellKnownGroup* row = FindWellKnownGroup(group);
  return row ? AccountNameOfSid(SidFromText(row->sid)) : WideText(group);
}

std::optional<DWORD> AddLocalGroup(const std::string& computer, const std::string& name,
                                   const std::string& description) {
  const NetCalls& net = Net();
  if (!net.groupAdd) return std::nullopt;
  // An empty name gets ERROR_INVALID_PARAMETER without any system call, so an answer is present
  // although nothing was tried.
  if (name.empty()) return DWORD(ERROR_INVALID_PARAMETER);
  std::wstring wideName = WideText(name), comment = WideText(description), server = WideText(computer);
  LOCALGROUP_INFO_1 info{};
  info.lgrpi1_name = Writable(wideName);
  info.lgrpi1_comment = Writable(comment);
  DWORD errorField = 0;
  // errorField receives the index of a rejected field and is discarded; only the status is
  // returned.
  return net.groupAdd(OrNull(server), 1, reinterpret_cast<LPBYTE>(&info), &errorField);
}

std::optional<DWORD> DeleteLocalGroup(const std::string& computer, const std::string& name) {
  const NetCalls& net = Net();
  if (!net.groupDel) return std::nullopt;
  // The WideText temporaries live until the end of the full expression, so their pointers stay
  // valid for the call.
  return net.groupDel(OrNull(WideText(computer)), WideText(name).c_str());
}

std::optional<DWORD> DeleteUser(const std::string& computer, const std::string& name) {
  const NetCalls& net = Net();
  if (!net.userDel) return std::nullopt;
  return net.userDel(OrNull(WideText(computer)), WideText(name).c_str());
}

void CreateUserWithGroups(const std::string& computer, const NewUser& user, const TextList& groups) {
  const NetCalls& net = Net();
  // Without NetUserAdd or a name, nothing happens and no group is joined.
  if (!net.userAdd || user.name.empty()) return;
  std::wstring server = WideText(computer), name = WideText(user.name), password = WideText(user.password),
               comment = WideText(user.comment), fullName = WideText(user.fullName);
  USER_INFO_2 info{};
  info.usri2_name = Writable(name);
  info.usri2_password = Writable(password);
  info.usri2_priv = USER_PRIV_USER;
  info.usri2_comment = Writable(comment);
  info.usri2_flags = NewUserFlags(user);
  info.usri2_full_name = Writable(fullName);
  // The account itself never expires; this is separate from the password-expiry flag.
  info.usri2_acct_expires = TIMEQ_FOREVER;
  DWORD errorField = 0;
  // The answer is ignored, so the groups are joined also when the user already existed or could
  // not be added.
  net.userAdd(OrNull(server), 2, reinterpret_cast<LPBYTE>(&info), &errorField);
  // the password lives no longer than the call needs it
  SecureZeroMemory(Writable(password), password.size() * sizeof(wchar_t));
  if (!net.addMembers) return;
  for (const std::string& group : groups) {
    const std::wstring local = LocalGroupName(group);
    if (user.name.empty() || local.empty()) continue;
    // An identifier the lookup cannot find skips only this group.
    SidBytes sid = AccountSid(user.name, computer);
    if (sid.empty()) continue;
    LOCALGROUP_MEMBERS_INFO_0 member{};
    member.lgrmi0_sid = PSID(sid.data());
    // One level-0 member, given by identifier. The answer is ignored, so a failing group does not
    // stop the later ones.
    net.addMembers(OrNull(server), local.c_str(), 0, reinterpret_cast<LPBYTE>(&member), 1);
  }
}

std::string ShareTarget(const std::string& path, bool& printer) {
  // Example: "Office Laser" has neither character, so it is a printer name and is returned
  // unchanged.
  printer = path.find('\\') == std::string::npos && path.find(':') == std::string::npos;
  if (printer) return path;
  if (path.size() == 2 && path[1] == ':') return path + "\\";
  // "C:\\Data\\" (8 characters) becomes "C:\\Data". The root "C:\\" has only 3 characters and
  // keeps its backslash.
  if (path.size() > 3 && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::optional<DWORD> AddShare(const std::string& computer, const std::string& path, const std::string& name,
                              const std::string& remark) {
  const NetCalls& net = Net();
  if (!net.shareAdd) return std::nullopt;
  if (name.empty() || path.empty()) return DWORD(ERROR_INVALID_PARAMETER);
  bool printer = false;
  std::wstring target = WideText(ShareTarget(path, printer)), netName = WideText(name), wideRemark = WideText(remark),
               server = WideText(computer);
  SHARE_INFO_2 info{};
  info.shi2_netname = Writable(netName);
  info.shi2_type = printer ? STYPE_PRINTQ : STYPE_DISKTREE;
  info.shi2_remark = Writable(wideRemark);
  info.shi2_permissions = 255;  // every access flag
  // DWORD(-1) is the unlimited-uses value.
  info.shi2_max_uses = DWORD(-1);
  info.shi2_path = Writable(target);
  DWORD errorField = 0;
  return net.shareAdd(OrNull(server), 2, reinterpret_cast<LPBYTE>(&info), &errorField);
}

std::optional<DWORD> DeleteShare(const std::string& computer, const std::string& name) {
  const NetCalls& net = Net();
  if (!net.shareDel) return std::nullopt;
  if (name.empty()) return DWORD(ERROR_INVALID_PARAMETER);
  std::wstring server = WideText(computer), netName = WideText(name);
  // NetShareDel takes non-const pointers, hence Writable. An empty computer name still becomes
  // null, meaning this computer.
  return net.shareDel(Writable(server), Writable(netName), 0);
}

}  // namespace vornik

/*
 * Reads and rewrites the access lists of files, shares, registry keys, services and printers. It
 * converts between account names, SID text and SID bytes, builds the protected descriptor for the
 * machine-wide engine cache, and answers whether the process is an administrator. The account
 * lookups and the get/set security-info calls are bound once into a static table, and each user
 * tests the pointer for null first. AccessList keeps the DACL as raw entry bytes: Load fills it,
 * the edit methods change the copy and mark it changed, and Write builds a new ACL only then.
 * Registry keys go through an opened key handle in the current view; other kinds go by name.
 */
#include "engine/common/security.h"

#include <aclapi.h>
#include <lm.h>
#include <sddl.h>

#include <cstring>

#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"

namespace vornik {

namespace {

// The security functions, bound at first use: systems without per-user security lack some.
struct SecurityCalls {
  BOOL(WINAPI* stringToSid)(LPCWSTR, PSID*) = nullptr;
  BOOL(WINAPI* sidToString)(PSID, LPWSTR*) = nullptr;
  BOOL(WINAPI* lookupName)(LPCWSTR, LPCWSTR, PSID, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE) = nullptr;
  BOOL(WINAPI* lookupSid)(LPCWSTR, PSID, LPWSTR, LPDWORD, LPWSTR, LPDWORD, PSID_NAME_USE) = nullptr;
  DWORD(WINAPI* getNamed)
  (LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*) = nullptr;
  DWORD(WINAPI* setNamed)(LPWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) = nullptr;
  DWORD(WINAPI* getHandle)
  (HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*, PSECURITY_DESCRIPTOR*) = nullptr;
  DWORD(WINAPI* setHandle)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL) = nullptr;
  BOOL(WINAPI* descriptorToString)(PSECURITY_DESCRIPTOR, DWORD, SECURITY_INFORMATION, LPWSTR*, PULONG) = nullptr;
};

const SecurityCalls& Calls() {
  // Bound once per process; a null pointer is treated as meaning that call is unavailable on this
  // system.
  static const SecurityCalls calls = [] {
    SecurityCalls c;
    HMODULE advapi = LoadSystemLibrary("advapi32.dll");
    c.stringToSid = LibraryFunction<decltype(c.stringToSid)>(advapi, "ConvertStringSidToSidW");
    c.sidToString = LibraryFunction<decltype(c.sidToString)>(advapi, "ConvertSidToStringSidW");
    c.lookupName = LibraryFunction<decltype(c.lookupName)>(advapi, "LookupAccountNameW");
    c.lookupSid = LibraryFunction<decltype(c.lookupSid)>(advapi, "LookupAccountSidW");
    c.getNamed = LibraryFunction<decltype(c.getNamed)>(advapi, "GetNamedSecurityInfoW");
    c.setNamed = LibraryFunction<decltype(c.setNamed)>(advapi, "SetNamedSecurityInfoW");
    c.getHandle = LibraryFunction<decltype(c.getHandle)>(advapi, "GetSecurityInfo");
    c.setHandle = LibraryFunction<decltype(c.setHandle)>(advapi, "SetSecurityInfo");
    c.descriptorToString =
        LibraryFunction<decltype(c.descriptorToString)>(advapi, "ConvertSecurityDescriptorToStringSecurityDescriptorW");
    return c;
  }();
  return calls;
}

SidBytes CopySid(PSID sid) {
  // A null or malformed SID gives an empty SidBytes, which every function here treats as "no SID";
  // the copy no longer depends on the source buffer.
  if (!sid || !IsValidSid(sid)) return SidBytes();
  const BYTE* p = static_cast<const BYTE*>(sid);
  return SidBytes(p, p + GetLengthSid(sid));
}

// Every kind not listed, files and folders included, maps to SE_FILE_OBJECT.
SE_OBJECT_TYPE ObjectType(SecuredKind kind) {
  switch (kind) {
    case SecuredKind::Share:
      return SE_LMSHARE;
    case SecuredKind::RegistryKey:
      return SE_REGISTRY_KEY;
    case SecuredKind::Service:
      return SE_SERVICE;
    case SecuredKind::Printer:
      return SE_PRINTER;
    default:
      return SE_FILE_OBJECT;
  }
}

// The identifier of an entry of the kinds that carry one right after the mask.
PSID EntrySid(const std::vector<BYTE>& ace) {
  const auto* header = reinterpret_cast<const ACE_HEADER*>(ace.data());
  // Types up to SYSTEM_ALARM_ACE_TYPE (allowed, denied, audit, alarm) share the layout header,
  // mask, SID; higher types yield null and so never match an account. The size check keeps
  // SidStart inside the buffer.
  if (header->AceType > SYSTEM_ALARM_ACE_TYPE || ace.size() < sizeof(ACCESS_ALLOWED_ACE)) return nullptr;
  PSID sid = const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace.data())->SidStart);
  return IsValidSid(sid) ? sid : nullptr;
}

// An empty SidBytes never matches, so an account that failed to resolve touches no entry.
bool SameSid(const SidBytes& a, PSID b) { return !a.empty() && b && EqualSid(PSID(a.data()), b); }

}  // namespace

SidBytes SidFromText(const std::string& text) {
  const SecurityCalls& c = Calls();
  PSID sid = nullptr;
  // The system allocates the converted SID; it is copied into SidBytes and freed right away.
  if (!c.stringToSid || text.empty() || !c.stringToSid(WideText(text).c_str(), &sid)) return SidBytes();
  SidBytes bytes = CopySid(sid);
  LocalFree(sid);
  return bytes;
}

std::string SidText(const SidBytes& sid) {
  const SecurityCalls& c = Calls();
  LPWSTR text = nullptr;
  if (sid.empty() || !c.sidToString || !c.sidToString(PSID(sid.data()), &text)) return std::string();
  std::string result = AnsiText(text);
  LocalFree(text);
  return result;
}

SidBytes ProcessUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return SidBytes();
  DWORD size = 0;
  // This sizing call is expected to fail; it only fills size.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // At least one byte, so data() points at valid storage even when size stayed 0.
  std::vector<BYTE> buffer(size ? size : 1);
  SidBytes sid;
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
    sid = CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  CloseHandle(token);
  return sid;
}

SidBytes AccountSid(const std::string& name, const std::string& computer) {
  // Text of the form S-1- followed by a digit is parsed as SID text instead of being looked up, so
  // "S-1-5-18" goes to SidFromText while "S-1-x" is treated as an account name.
  if (name.size() > 4 && name.compare(0, 4, "S-1-") == 0 && name[4] >= '0' && name[4] <= '9') return SidFromText(name);
  const SecurityCalls& c = Calls();
  if (!c.lookupName || name.empty()) return SidBytes();
  const std::wstring wideName = WideText(name), wideComputer = WideText(computer);
  // An empty computer name becomes a null system name, meaning the local machine.
  const wchar_t* system = wideComputer.empty() ? nullptr : wideComputer.c_str();
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  // The sizing call leaves sidSize at 0 for an unknown account, which ends the lookup.
  c.lookupName(system, wideName.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (!sidSize) return SidBytes();
  SidBytes sid(sidSize);
  std::wstring domain(size_t(domainSize) + 1, L'\0');
  // The domain is filled only because the call requires a buffer; it is discarded.
  if (!c.lookupName(system, wideName.c_str(), PSID(sid.data()), &sidSize, &domain[0], &domainSize, &use))
    return SidBytes();
  return IsValidSid(PSID(sid.data())) ? sid : SidBytes();
}

std::wstring AccountNameOfSid(const SidBytes& sid) {
  const SecurityCalls& c = Calls();
  if (!c.lookupSid || sid.empty()) return std::wstring();
  DWORD nameSize = 0, domainSize = 0;
  SID_NAME_USE use;
  c.lookupSid(nullptr, PSID(sid.data()), nullptr, &nameSize, nullptr, &domainSize, &use);
  if (!nameSize) return std::wstring();
  std::wstring name(nameSize, L'\0'), domain(size_t(domainSize) + 1, L'\0');
  if (!c.lookupSid(nullptr, PSID(sid.data()), &name[0], &nameSize, &domain[0], &domainSize, &use))
    return std::wstring();
  // Trims the string at the terminator so its length matches the account name.
  name.resize(wcslen(name.c_str()));
  return name;
}

std::wstring SecuredObjectName(SecuredKind kind, const std::string& name, HKEY& root) {
  root = nullptr;
  // Non-registry names pass through unchanged; root stays null, which selects the name-based
  // security calls.
  if (kind != SecuredKind::RegistryKey) return WideText(name);
  static const struct {
    const char* name;
    const char* shortName;
    HKEY key;
  } roots[] = {
      {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
      {"HKEY_USERS", "HKU", HKEY_USERS},
      {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
  };
  const size_t slash = name.find('\\');
  // For "HKLM\Software\X" the root becomes HKEY_LOCAL_MACHINE and the path "Software\X". "HKLM"
  // alone gives an empty path, which Load still accepts because root is set.
  const std::string first = name.substr(0, slash), rest = slash == std::string::npos ? "" : name.substr(slash + 1);
  for (const auto& r : roots)
    if (lstrcmpiA(first.c_str(), r.name) == 0 || lstrcmpiA(first.c_str(), r.shortName) == 0) {
      root = r.key;
      return WideText(rest);
    }
  // An unknown root gives an empty name with a null root, which Load rejects.
  return std::wstring();  // no key without a root
}

namespace {

// A registry key opened in the view of the bitness mode (what "Write Registry" writes in), for
// the security calls on its handle.
UniqueKey OpenSecuredKey(HKEY root, const std::wstring& path, REGSAM access) {
  UniqueKey key;
  // A failed open leaves the owner empty, so callers test it with operator bool.
  if (RegOpenKeyExW(root, path.c_str(), 0, access | RegistryViewFlags(), key.put()) != ERROR_SUCCESS) key.reset();
  return key;
}

}  // namespace

bool AccessList::Load(SecuredKind kind, const std::string& name) {
  *this = AccessList();
  kind_ = kind;
  name_ = SecuredObjectName(kind, name, root_);
  const SecurityCalls& c = Calls();
  if (!c.getNamed || !c.getHandle || (name_.empty() && !root_)) return false;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD result = ERROR_FILE_NOT_FOUND;
  if (root_) {
    // READ_CONTROL is enough to read the DACL; the key is opened in the current registry view.
    UniqueKey key = OpenSecuredKey(root_, name_, READ_CONTROL);
    if (key)
      result = c.getHandle(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                           &descriptor);
  } else {
    result = c.getNamed(&name_[0], ObjectType(kind), DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor);
  }
  if (result != ERROR_SUCCESS) return false;
  // A null DACL (present_ false) differs from an empty one: Windows grants everyone access with
  // the first and denies everyone with the second.
  present_ = dacl != nullptr;
  for (DWORD k = 0; dacl && k < dacl->AceCount; ++k) {
    void* ace = nullptr;
    // An entry that GetAce cannot return is skipped, so aces_ may hold fewer entries than
    // AceCount.
    if (!GetAce(dacl, k, &ace)) continue;
    const BYTE* p = static_cast<const BYTE*>(ace);
    // Each entry is copied by its own AceSize, so aces_ stays valid after the descriptor is freed
    // below.
    aces_.emplace_back(p, p + static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  // The DACL lives inside this descriptor; it is freed only after the entries are copied.
  if (descriptor) LocalFree(descriptor);
  loaded_ = true;
  return true;
}

std::vector<AccessEntry> AccessList::Entries() const {
  std::vector<AccessEntry> entries;
  for (const auto& ace : aces_) {
    const auto* header = reinterpret_cast<const ACE_HEADER*>(ace.data());
    AccessEntry e;
    e.type = header->AceType;
    e.flags = header->AceFlags;
    // The mask is read right after the header, and only when the entry is long enough to hold it.
    if (ace.size() >= sizeof(ACE_HEADER) + sizeof(DWORD)) memcpy(&e.mask, ace.data() + sizeof(ACE_HEADER), 4);
    if (PSID sid = EntrySid(ace)) e.sid = SidText(CopySid(sid));
    entries.push_back(e);
  }
  return entries;
}

void AccessList::RemoveAccount(const SidBytes& sid) {
  if (!loaded_) return;
  // Walks backwards so an erase never skips the next entry. Every entry for this SID goes, allowed
  // and denied alike, and the rest keep their order.
  for (size_t k = aces_.size(); k-- > 0;) {
    if (!SameSid(sid, EntrySid(aces_[k]))) continue;
    aces_.erase(aces_.begin() + std::ptrdiff_t(k));
    changed_ = true;
  }
}

void AccessList::AddAllowed(const SidBytes& sid, DWORD mask, BYTE flags) {
  if (!loaded_ || sid.empty()) return;
  // ACCESS_ALLOWED_ACE already counts the first DWORD of the SID in SidStart, so that DWORD is
  // subtracted: a 12-byte SID gives 12 - 4 + 12 = 20 bytes.
  std::vector<BYTE> ace(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
  auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace.data());
  allowed->Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
  allowed->Header.AceFlags = flags;
  allowed->Header.AceSize = WORD(ace.size());
  allowed->Mask = mask;
  memcpy(&allowed->SidStart, sid.data(), sid.size());
  size_t at = 0;
  while (at < aces_.size() && !(reinterpret_cast<const ACE_HEADER*>(aces_[at].data())->AceFlags & INHERITED_ACE)) ++at;
  aces_.insert(aces_.begin() + std::ptrdiff_t(at), std::move(ace));
  // Adding an entry forces a DACL to exist even if the object had a null one.
  present_ = true;
  changed_ = true;
}

void AccessList::MakeAbsent() {
  // Nothing is marked changed when there is already no DACL and no entries.
  if (!loaded_ || (!present_ && aces_.empty())) return;
  present_ = false;
  aces_.clear();
  changed_ = true;
}

void AccessList::MakePresent() {
  // Turns a null DACL into an empty one, which Write stores as an empty ACL.
  if (!loaded_ || present_) return;
  present_ = true;
  changed_ = true;
}

bool AccessList::Write() {
  // Unloaded or unchanged lists count as written without any system call.
  if (!loaded_ || !changed_) return true;
  const SecurityCalls& c = Calls();
  if (!c.setNamed) return false;
  std::vector<BYTE> buffer;
  PACL acl = nullptr;
  if (present_) {
    // The ACL header plus every entry, rounded up to a multiple of 4: a total of 50 becomes 52.
    DWORD size = sizeof(ACL);
    for (const auto& ace : aces_) size += DWORD(ace.size());
    buffer.assign((size + 3) & ~DWORD(3), 0);
    acl = reinterpret_cast<PACL>(buffer.data());
    if (!InitializeAcl(acl, DWORD(buffer.size()), ACL_REVISION)) return false;
    // MAXDWORD appends each entry at the end, so the ACL keeps the order of aces_.
    for (const auto& ace : aces_)
      if (!AddAce(acl, ACL_REVISION, MAXDWORD, const_cast<BYTE*>(ace.data()), DWORD(ace.size()))) return false;
  }
  // When the key cannot be opened with WRITE_DAC or setHandle is missing, the result stays an
  // error. changed_ then stays true, so a later Write retries.
  DWORD result = ERROR_FILE_NOT_FOUND;
  if (root_) {
    UniqueKey key = OpenSecuredKey(root_, name_, WRITE_DAC);
    if (key && c.setHandle)
      result = c.setHandle(key.get(), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
  } else {
    // When present_ is false, acl is still null here, which stores a null DACL.
    result = c.setNamed(&name_[0], ObjectType(kind_), DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
  }
  if (result != ERROR_SUCCESS) return false;
  changed_ = false;
  return true;
}

// The outputs are assigned only after a successful load; on failure they keep their previous
// values.
bool ReadAccessEntries(SecuredKind kind, const std::string& name, bool& present, std::vector<AccessEntry>& entries) {
  AccessList list;
  if (!list.Load(kind, name)) return false;
  present = list.Present();
  entries = list.Entries();
  return true;
}

DWORD AllowedAccess(SecuredKind kind, const std::string& name, const std::string& sid) {
  bool present = false;
  std::vector<AccessEntry> entries;
  DWORD mask = 0;
  if (ReadAccessEntries(kind, name, present, entries))
    for (const AccessEntry& e : entries)
      if (e.type == ACCESS_ALLOWED_ACE_TYPE && e.sid == sid) mask |= e.mask;
  return mask;
}

const std::vector<BYTE>& ProtectedCacheDescriptor() {
  // Built once per process; any failing step caches an empty vector.
  static const std::vector<BYTE> descriptor = [] {
    const SidBytes sids[3] = {SidFromText(kSystemSid), SidFromText(kAdministratorsSid), SidFromText(kUsersSid)};
    const DWORD masks[3] = {FILE_ALL_ACCESS, FILE_ALL_ACCESS, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE};
    DWORD size = sizeof(ACL);
    for (const SidBytes& sid : sids) {
      // Any of the three SIDs that fails to convert makes the whole descriptor empty.
      if (sid.empty()) return std::vector<BYTE>();
      size += DWORD(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
    }
    std::vector<BYTE> aclBuffer((size + 3) & ~DWORD(3));
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!InitializeAcl(acl, DWORD(aclBuffer.size()), ACL_REVISION)) return std::vector<BYTE>();
    // The first two SIDs get FILE_ALL_ACCESS and the third read and execute; the inherit flags
    // pass every entry on to files and subfolders.
    for (int k = 0; k < 3; ++k)
      if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, masks[k],
                                 PSID(sids[k].data())))
        return std::vector<BYTE>();
    SECURITY_DESCRIPTOR absolute;
    // SE_DACL_PROTECTED blocks inheritance from the parent, so only these three entries apply to
    // the folder.
    if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return std::vector<BYTE>();
    DWORD length = 0;
    // The absolute descriptor points into aclBuffer, which dies on return; the self-relative form
    // copies everything into one block the static vector can keep.
    MakeSelfRelativeSD(&absolute, nullptr, &length);
    std::vector<BYTE> relative(length ? length : 1);
    if (!length || !MakeSelfRelativeSD(&absolute, relative.data(), &length)) return std::vector<BYTE>();
    return relative;
  }();
  return descriptor;
}

std::string DescriptorText(const void* descriptor, SECURITY_INFORMATION parts) {
  const SecurityCalls& c = Calls();
  LPWSTR text = nullptr;
  // Returns empty when the descriptor is null, the conversion is unavailable, or it fails; parts
  // selects which sections appear in the SDDL text.
  if (!descriptor || !c.descriptorToString ||
      !c.descriptorToString(const_cast<void*>(descriptor), SDDL_REVISION_1, parts, &text, nullptr))
    return std::string();
  std::string result = AnsiText(text);
  LocalFree(text);
  return result;
}

bool ProtectFolder(const std::string& folder) {
  const std::vector<BYTE>& descriptor = ProtectedCacheDescriptor();
  const SecurityCalls& c = Calls();
  if (descriptor.empty() || !c.setNamed) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  // Uses the DACL taken from the cached descriptor, so folders protected here match folders
  // created with it.
  if (!GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR(descriptor.data()), &present, &acl, &defaulted)) return false;
  std::wstring name = WideText(folder);
  return !name.empty() &&
         c.setNamed(&name[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, acl, nullptr) == ERROR_SUCCESS;
}

namespace {

// A direct member of the local Administrators group (netapi32, bound at first use): a folder
// an administrator made before the run may name that administrator as its owner.
bool AdministratorsMember(PSID sid) {
  using GetMembers = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*, DWORD, LPDWORD, LPDWORD, PDWORD_PTR);
  using FreeBuffer = NET_API_STATUS(WINAPI*)(LPVOID);
  // Resolved once per process; the library stays loaded.
  static const HMODULE netapi = LoadSystemLibrary("netapi32.dll");
  static const auto getMembers = LibraryFunction<GetMembers>(netapi, "NetLocalGroupGetMembers");
  static const auto freeBuffer = LibraryFunction<FreeBuffer>(netapi, "NetApiBufferFree");
  // NetLocalGroupGetMembers takes a group name, so the name is looked up from the group SID on
  // this system.
  const std::wstring group = AccountNameOfSid(SidFromText(kAdministratorsSid));
  if (!getMembers || !freeBuffer || group.empty()) return false;
  LPBYTE buffer = nullptr;
  DWORD read = 0, total = 0;
  bool member = false;
  // Level 0 returns SIDs only; MAX_PREFERRED_LENGTH asks for every member in one buffer, of which
  // read entries are walked.
  if (getMembers(nullptr, group.c_str(), 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr) == NERR_Success) {
    const auto* members = reinterpret_cast<const LOCALGROUP_MEMBERS_INFO_0*>(buffer);
    for (DWORD k = 0; k < read && !member; ++k) member = members[k].lgrmi0_sid && EqualSid(members[k].lgrmi0_sid, sid);
  }
  // The buffer is freed whenever the call allocated one, including on failure.
  if (buffer) freeBuffer(buffer);
  return member;
}

}  // namespace

bool FolderOwnedByAdministrators(const std::string& folder) {
  const SecurityCalls& c = Calls();
  std::wstring name = WideText(folder);
  if (!c.getNamed || name.empty()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (c.getNamed(&name[0], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                 &descriptor) != ERROR_SUCCESS)
    return false;
  bool trusted = false;
  // Accepts the owner when it is the administrators group, the system account, or the user running
  // this process; an empty SID from a failed lookup matches nothing.
  for (const SidBytes& sid : {SidFromText(kAdministratorsSid), SidFromText(kSystemSid), ProcessUserSid()})
    trusted = trusted || SameSid(sid, owner);
  // The membership query runs only when none of the fixed SIDs matched.
  if (!trusted && owner && IsValidSid(owner)) trusted = AdministratorsMember(owner);
  if (descriptor) LocalFree(descriptor);
  return trusted;
}

bool TokenElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  // Before TokenElevation exists the query fails, giving false.
  return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated;
}

namespace {

bool AdministratorNow() {
  // Non-NT platforms have no accounts, so every process counts as administrator there.
  if (!GetOsVersion().IsNT()) return true;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &admins))
    return false;
  BOOL member = FALSE;
  // A null token checks the caller's own token; a failed check counts as not a member.
  if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
  FreeSid(admins);
  if (!member) return false;
  // From version 6.0 on, group membership alone is not enough: the token must also be elevated.
  return !GetOsVersion().AtLeast(6, 0) || TokenElevated();
}

}  // namespace

// Asked often (default folder, engine cache, ALLUSERS) and fixed for the process.
bool IsAdministrator() {
  static const bool administrator = AdministratorNow();
  return administrator;
}

}  // namespace vornik

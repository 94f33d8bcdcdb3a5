// Access lists of named objects and the accounts they name: a small layer of our own over
// the platform's security functions. This is the one place that knows the kinds of secured
// objects and how each is named to the system.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vornik {

enum class SecuredKind { FileOrFolder, Share, RegistryKey, Service, Printer };

// A security identifier as its bytes; empty: none.
using SidBytes = std::vector<BYTE>;

// An identifier from its text form ("S-1-5-32-544"); ConvertStringSidToSidW is bound at
// first use. Empty when the text is no identifier.
SidBytes SidFromText(const std::string& text);
// The text form of an identifier; empty for none.
std::string SidText(const SidBytes& sid);
// The user of the process token.
SidBytes ProcessUserSid();
// A text beginning "S-1-" followed by a digit is read as an identifier; anything else is
// looked up as an account name on `computer` (empty: this one). Empty when unknown.
SidBytes AccountSid(const std::string& nameOrIdentifier, const std::string& computer = std::string());
// The account name of an identifier on this computer, asked for its sizes first, then the
// name (in the system's language: "Administratoren" for S-1-5-32-544 on a German system).
// Empty when the lookup fails.
std::wstring AccountNameOfSid(const SidBytes& sid);

inline constexpr char kEveryoneSid[] = "S-1-1-0";
inline constexpr char kAuthenticatedUsersSid[] = "S-1-5-11";
inline constexpr char kAdministratorsSid[] = "S-1-5-32-544";
inline constexpr char kUsersSid[] = "S-1-5-32-545";
inline constexpr char kSystemSid[] = "S-1-5-18";

// One entry of an access list, as read back (tests compare these).
struct AccessEntry {
  BYTE type = 0;   // ACCESS_ALLOWED_ACE_TYPE, ACCESS_DENIED_ACE_TYPE, ...
  BYTE flags = 0;  // inheritance flags
  DWORD mask = 0;
  std::string sid;  // text form; empty for entries without one
};

// The discretionary access list of one object, edited in memory and written back. Entries
// are kept as the system's bytes, so that kinds this layer does not edit pass through.
class AccessList {
 public:
  // Reads the object's list; false (and nothing to write) when the object cannot be read.
  bool Load(SecuredKind kind, const std::string& name);
  bool Loaded() const { return loaded_; }
  bool Present() const { return present_; }
  std::vector<AccessEntry> Entries() const;

  // Takes out every entry of the account.
  void RemoveAccount(const SidBytes& sid);
  // An access-allowed entry, placed after the object's own entries and before the inherited
  // ones (the order the system evaluates them in).
  void AddAllowed(const SidBytes& sid, DWORD mask, BYTE flags);
  // No list: everyone may do everything.
  void MakeAbsent();
  // A present list: an absent one becomes present and empty.
  void MakePresent();
  // Writes the list to its object when it was changed since it was read or last written;
  // true when written (or nothing to write).
  bool Write();

 private:
  SecuredKind kind_ = SecuredKind::FileOrFolder;
  std::wstring name_;
  HKEY root_ = nullptr;  // registry keys: the root, with name_ the path below it
  bool loaded_ = false, present_ = false, changed_ = false;
  std::vector<std::vector<BYTE>> aces_;
};

// The system's name of an object of a kind. A registry key is written as its root's name
// (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG,
// or their short forms), a backslash and the path: `root` receives the root and the result is
// the path, for a key opened in the registry view of the bitness mode (a name without a known
// root: no root, no path). Every other kind: `root` null, the name as it is.
std::wstring SecuredObjectName(SecuredKind kind, const std::string& name, HKEY& root);

// Reads the list of an object and the kind of its entries, for tests and checks: false when
// the object cannot be read; `present` false for no list.
bool ReadAccessEntries(SecuredKind kind, const std::string& name, bool& present, std::vector<AccessEntry>& entries);
// What the allowed entries of one account (identifier text) give on an object, together; 0
// when the object cannot be read or has none for it.
DWORD AllowedAccess(SecuredKind kind, const std::string& name, const std::string& sid);

// The security descriptor (self-relative) of the per-machine engine cache, given when an
// elevated run creates it: SYSTEM and Administrators full access, Users read and execute,
// every entry inherited by files and folders below, nothing inherited from the parent.
const std::vector<BYTE>& ProtectedCacheDescriptor();
// The descriptor's text form (security descriptor definition language); empty on failure.
std::string DescriptorText(const void* descriptor, SECURITY_INFORMATION parts);
// Gives an existing folder the protected list above (the parent's entries cut off).
bool ProtectFolder(const std::string& folder);
// The folder's owner is Administrators, SYSTEM, the process's own user (an elevated
// administrator) or a direct member of the local Administrators group (where an
// administrator's folders name the administrator as owner): someone an ordinary user cannot
// be. False when it cannot be read.
bool FolderOwnedByAdministrators(const std::string& folder);

// The process token is elevated (Windows Vista on).
bool TokenElevated();
// Administrators group membership, and an elevated token from Windows Vista on; asked once,
// fixed for the process.
bool IsAdministrator();

}  // namespace vornik

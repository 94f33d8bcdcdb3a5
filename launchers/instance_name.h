// The name of the instance mutex. The launcher and the running application (through
// hostbridge) must build exactly the same text, so both use this one implementation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornik {

// Bits of the flags of UniqueInstanceName; the parts always appear in the order desktop,
// session, domain and user, whatever the order of the bits.
enum InstanceNameFlags : unsigned {
  kInstanceBySession = 1,  // "-" + the logon-session identifier as sixteen hexadecimal digits
  kInstanceByDesktop = 2,  // "-" + the calling thread's desktop name
  kInstanceByUser = 4,     // "-" + USERDOMAIN + "-" + user name
};

// The prefix under which applaunch looks for a running application (session only).
inline constexpr wchar_t kMirrowenInstancePrefix[] = L"cf9ce5a2-921b-11db-96bb-005056c00008";

// The name never grows beyond this many characters.
inline constexpr size_t kInstanceNameMax = 259;

// What the name is made of; an empty optional is a part that could not be read.
struct InstanceNameParts {
  std::optional<std::wstring> desktop;
  std::optional<uint32_t> sessionHigh, sessionLow;
  std::optional<std::wstring> user;
  std::wstring domain;  // USERDOMAIN, empty when unset
};

// Reads the parts that `flags` asks for from the calling thread and process.
InstanceNameParts ReadInstanceNameParts(unsigned flags);

// Puts the name together: the prefix (cut to the limit), then each part asked for, as far
// as the room left allows.
std::wstring ComposeInstanceName(std::wstring_view prefix, unsigned flags, const InstanceNameParts& parts);

// UniqueInstanceName: ComposeInstanceName over the parts read from the system.
std::wstring UniqueInstanceName(std::wstring_view prefix, unsigned flags);

// Creates the named mutex (not owned) and keeps it for the rest of the process's life, so
// that later starts see this process. Returns true when another holder of the name exists
// (the name existed, or access to it was denied). Once this process holds a mutex, later
// calls return false at once. An empty name names nothing and returns false.
bool IsInstancePresent(const std::wstring& name);

}  // namespace vornik

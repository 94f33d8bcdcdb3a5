/*
 * Builds the instance mutex name and holds that mutex. ReadInstanceNameParts reads only the parts
 * the flags ask for: the thread's desktop name, the process token's logon session, and the user
 * name and USERDOMAIN. ComposeInstanceName joins them under kInstanceNameMax, and
 * UniqueInstanceName chains the two. IsInstancePresent keeps one process-wide handle behind a
 * static lock.
 */
#include "launchers/instance_name.h"

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include "engine/common/handles.h"

namespace vornik {

namespace {

std::optional<std::wstring> ThreadDesktopName() {
  HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
  DWORD needed = 0;
  // A call without a buffer only asks for the size in bytes; a size of 0 means the name cannot be
  // read.
  GetUserObjectInformationW(desktop, UOI_NAME, nullptr, 0, &needed);
  if (needed == 0) return std::nullopt;
  // One spare character keeps the text zero-terminated, whatever the byte count covers.
  std::vector<wchar_t> name(needed / sizeof(wchar_t) + 1, L'\0');
  if (!GetUserObjectInformationW(desktop, UOI_NAME, name.data(), DWORD(name.size() * sizeof(wchar_t)), &needed))
    return std::nullopt;
  return std::wstring(name.data());
}

bool ReadLogonSession(InstanceNameParts& parts) {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
  TOKEN_STATISTICS stats{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenStatistics, &stats, sizeof stats, &size)) return false;
  parts.sessionHigh = uint32_t(stats.AuthenticationId.HighPart);
  parts.sessionLow = stats.AuthenticationId.LowPart;
  return true;
}

}  // namespace

InstanceNameParts ReadInstanceNameParts(unsigned flags) {
  InstanceNameParts parts;
  if (flags & kInstanceByDesktop) parts.desktop = ThreadDesktopName();
  if (flags & kInstanceBySession) ReadLogonSession(parts);
  if (flags & kInstanceByUser) {
    wchar_t user[65] = {};  // at most 64 characters
    DWORD size = 65;
    if (GetUserNameW(user, &size)) parts.user = user;
    wchar_t domain[65] = {};
    DWORD length = GetEnvironmentVariableW(L"USERDOMAIN", domain, 65);
    if (length > 0 && length < 65) parts.domain.assign(domain, length);  // longer counts as unset
  }
  return parts;
}

std::wstring ComposeInstanceName(std::wstring_view prefix, unsigned flags, const InstanceNameParts& parts) {
  std::wstring name(prefix.substr(0, kInstanceNameMax));
  // Never negative: the prefix is cut to the limit and each part is cut to the room left.
  auto room = [&name] { return kInstanceNameMax - name.size(); };
  if (flags & kInstanceByDesktop) name += (L"-" + parts.desktop.value_or(L"Win9x")).substr(0, room());
  // The session text takes 17 characters; with 10 of room it is cut to "-1234abcd0", and with 9 or
  // fewer it is left out.
  if ((flags & kInstanceBySession) && parts.sessionHigh && parts.sessionLow && room() > 9) {
    wchar_t session[24];
    swprintf(session, 24, L"-%08x%08x", unsigned(*parts.sessionHigh), unsigned(*parts.sessionLow));
    name += std::wstring_view(session).substr(0, room());
  }
  // Domain and user come whole or not at all: a 7-character domain and a 5-character user need 16
  // of room.
  if ((flags & kInstanceByUser) && parts.user && parts.user->size() + parts.domain.size() + 3 < room())
    name += L"-" + parts.domain + L"-" + *parts.user;
  return name;
}

std::wstring UniqueInstanceName(std::wstring_view prefix, unsigned flags) {
  return ComposeInstanceName(prefix, flags, ReadInstanceNameParts(flags));
}

bool IsInstancePresent(const std::wstring& name) {
  static std::mutex lock;
  static HANDLE held = nullptr;  // never closed: the system frees the name when the process ends
  std::lock_guard<std::mutex> guard(lock);
  if (held || name.empty()) return false;
  // Clearing the error first keeps a stale code from being read as ERROR_ALREADY_EXISTS after a
  // fresh create.
  SetLastError(ERROR_SUCCESS);
  // A failed create leaves held null, so a later call tries again.
  held = CreateMutexW(nullptr, FALSE, name.c_str());
  DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
}

}  // namespace vornik

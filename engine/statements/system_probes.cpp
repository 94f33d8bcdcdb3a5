// Probes of the token, the processor and the virtual machine behind "Get System Settings".
#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/common/handles.h"
#include "engine/statements/system_info.h"

namespace vornik {

namespace {

// Always the process token, never a thread's. TokenAccount therefore names the process owner even
// when the thread impersonates. The handle is empty on failure.
UniqueHandle ProcessToken() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) token = nullptr;
  return UniqueHandle(token);
}

// The thread's token when it impersonates, else the process's.
UniqueHandle QueryToken() {
  HANDLE token = nullptr;
  // With OpenAsSelf set to TRUE, access is checked against the process. The call fails when the
  // thread has no token, and the process token is used instead.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    token = nullptr;
  return UniqueHandle(token);
}

// The first call only learns the size. A size of 0 means that call failed for another reason.
// Every failure returns an empty vector, which callers treat as no answer.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buf(size);
  if (!GetTokenInformation(token, what, buf.data(), size, &size)) return {};
  return buf;
}

// The vectored handler steps over the probe instruction when it faults: outside a virtual
// machine the backdoor instructions are privileged or undefined.
struct Probe {
  // When active is false, the handler ignores faults. It is set only around a probe, and
  // thread_local keeps other threads' faults out.
  bool active = false;
  bool faulted = false;
};
thread_local Probe t_probe;

const BYTE kVmwareIn[] = {0xED};                         // in eax, dx
const BYTE kVirtualPcCall[] = {0x0F, 0x3F, 0x07, 0x0B};  // the Virtual PC backdoor

LONG CALLBACK ProbeFaultHandler(EXCEPTION_POINTERS* info) {
  // Only privileged, illegal-instruction and access-violation faults at one of the two probe
  // instructions are handled. Every other fault continues the search and reaches its own handlers.
  if (!t_probe.active) return EXCEPTION_CONTINUE_SEARCH;
  DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION && code != EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_CONTINUE_SEARCH;
  const BYTE* at = static_cast<const BYTE*>(info->ExceptionRecord->ExceptionAddress);
  size_t length = 0;
  if (memcmp(at, kVirtualPcCall, sizeof kVirtualPcCall) == 0)
    length = sizeof kVirtualPcCall;
  else if (at[0] == kVmwareIn[0])
    length = sizeof kVmwareIn;
  else
    return EXCEPTION_CONTINUE_SEARCH;
  // Moving the instruction pointer past the instruction's length resumes the probe right after it.
  // The registers keep the values the probe loaded.
  t_probe.faulted = true;
#ifdef _WIN64
  info->ContextRecord->Rip += length;
#else
  info->ContextRecord->Eip += length;
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Runs `probe` with the fault handler installed; false when it faulted or no handler could
// be installed (Windows 95 family: then nothing is probed).
template <typename F>
bool RunProbe(F probe) {
  using AddFn = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
  using RemoveFn = ULONG(WINAPI*)(PVOID);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto add = reinterpret_cast<AddFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "AddVectoredExceptionHandler")));
  auto remove =
      reinterpret_cast<RemoveFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "RemoveVectoredExceptionHandler")));
  if (!add || !remove) return false;
  // A first argument of 1 places this handler ahead of those already installed.
  PVOID handler = add(1, ProbeFaultHandler);
  if (!handler) return false;
  // Marked active only after the handler is in place, and cleared before it is removed.
  t_probe = {true, false};
  bool answered = probe();
  t_probe.active = false;
  remove(handler);
  // Gives true only when the probe returned true and its instruction ran without a fault.
  return answered && !t_probe.faulted;
}

}  // namespace

bool TokenHasGroup(uint32_t aliasRid) {
  UniqueHandle token = QueryToken();
  if (!token) return false;
  std::vector<BYTE> buf = TokenInformation(token.get(), TokenGroups);
  if (buf.empty()) return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID group = nullptr;
  // Builds the SID of a built-in alias group, such as 544 for administrators. It is freed after
  // the loop, which stops at the first equal SID.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, aliasRid, 0, 0, 0, 0, 0, 0, &group)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
  bool found = false;
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i) found = EqualSid(groups->Groups[i].Sid, group) != FALSE;
  FreeSid(group);
  return found;
}

std::string TokenAccount(bool domain) {
  UniqueHandle token = ProcessToken();
  if (!token) return std::string();
  std::vector<BYTE> buf = TokenInformation(token.get(), TokenUser);
  if (buf.empty()) return std::string();
  PSID sid = reinterpret_cast<const TOKEN_USER*>(buf.data())->User.Sid;
  char name[256] = {}, dom[256] = {};
  DWORD nameSize = sizeof name, domSize = sizeof dom;
  SID_NAME_USE use;
  // Returns empty text when the lookup fails.
  if (!LookupAccountSidA(nullptr, sid, name, &nameSize, dom, &domSize, &use)) return std::string();
  return domain ? dom : name;
}

bool InsideVmware() {
  uint32_t answer = 0;
  bool ran = RunProbe([&] {
    uint32_t eax = 0x564D5868, ebx = 0, ecx = 10, edx = 0x5658;  // "VMXh", get version, port "VX"
    __asm__ __volatile__("inl %%dx, %%eax" : "+a"(eax), "+b"(ebx), "+c"(ecx), "+d"(edx) : : "memory");
    answer = ebx;
    return true;
  });
  // True only when the instruction ran without a fault and ebx came back holding the value first
  // placed in eax. Any other value gives false.
  return ran && answer == 0x564D5868;
}

bool InsideVirtualPc() {
  // No returned register is checked: the answer is true exactly when the instruction ran without a
  // fault.
  return RunProbe([] {
    uint32_t eax = 1, ebx = 0;
    __asm__ __volatile__(".byte 0x0F, 0x3F, 0x07, 0x0B" : "+a"(eax), "+b"(ebx) : : "memory");
    return true;
  });
}

std::string ProcessorArchitecture() {
  using Fn = void(WINAPI*)(SYSTEM_INFO*);
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
  // Falls back to "X86" when kernel32 lacks GetNativeSystemInfo. That call reports the machine's
  // native architecture, even for a 32-bit process running under WOW64.
  if (!fn) return "X86";
  SYSTEM_INFO info{};
  fn(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "X86";
    case PROCESSOR_ARCHITECTURE_IA64:
      return "IA64";
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "AMD64";
    default:
      return "UNKNOWN";
  }
}

}  // namespace vornik

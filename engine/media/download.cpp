/*
 * Downloads a URL to a file by one of two routes: the system's URL monikers through
 * MonikerDownload, or a WinINet client of its own in DownloadWithHttpClient. DownloadFile tries
 * the monikers first, and once urlmon or a needed function cannot be found it switches the whole
 * process to the HTTP client through g_monikerInUse. Both routes report a percentage and a status
 * text through the caller's progress function, wake the main window after each report, and accept
 * a result only when the announced length arrived whole. Redirections are bounded on both routes,
 * and the helpers at the end turn header text, URLs and byte counts into the numbers and texts the
 * routes need.
 */
#include "engine/media/download.h"

#include <urlmon.h>
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/system_library.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/ui/main_window.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Indexes into the engine's text table. EngineText(kTextStatusFirst + code) labels bind status
// codes up to kLastStatusWithText; the others serve ReceivedText and the check for transferring
// reports.
constexpr int kTextPercentComplete = 21, kTextBytesReceived = 22, kTextStatusFirst = 54, kTextTransferring = 59;
constexpr ULONG kLastStatusWithText = 33;
// Redirections followed before a request counts as a loop, on both routes.
constexpr int kMaxRedirects = 10;
// a resumed download starts this far before the end of the partial file: the last bytes
// written before a break may not be sound
constexpr uint64_t kResumeOverlap = 2048;
const char kUserAgent[] = "Mozilla/3.0 (compatible)";
const char kAcceptHeader[] = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n";
// Registry key under HKEY_CURRENT_USER whose ReceiveTimeout value ReceiveTimeoutOverride changes
// for one download.
const char kInternetSettings[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Starts true and is only ever set to false, so the switch to the HTTP client happens at most once
// per process.
std::atomic<bool> g_monikerInUse{true};
std::mutex g_cacheFileLock;
// Written from the moniker callback and read by DownloadFile, hence g_cacheFileLock.
std::string g_cacheFile;  // the download cache file the monikers last reported

// Posts an empty message to the main window, when there is one, so its message loop wakes after
// each progress report.
void WakeOwner() {
  if (HWND owner = MainWindowHandle()) PostMessageA(owner, WM_NULL, 0, 0);
}

// Accepts only 1 to 19 decimal digits with blanks around them. Nineteen digits stay below the
// uint64_t maximum, so the sum cannot overflow. Signs, empty text and any other character fail.
bool ParseUnsigned(const std::string& text, uint64_t& value) {
  std::string t = TrimBlanks(text);
  if (t.empty() || t.size() > 19) return false;
  value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint64_t(c - '0');
  }
  return true;
}

// ---- WinINet, the HTTP client -----------------------------------------------------------

// The download libraries stay loaded once loaded: an aborted transfer may still have work of
// theirs pending on their own threads, which an unloaded library would crash.
HMODULE KeptLibrary(const char* name) {
  // Modules are never freed, so an entry holds its module for the life of the process. A failed
  // load stores null, and the next call tries again.
  static std::mutex lock;
  static std::map<std::string, HMODULE> loaded;
  std::lock_guard<std::mutex> g(lock);
  HMODULE& module = loaded[name];
  if (!module) module = LoadSystemLibrary(name);
  return module;
}

// Entry points of wininet.dll, taken by name; Load returns true only when all ten are found.
struct WinInet {
  decltype(&InternetOpenA) open = nullptr;
  decltype(&InternetConnectA) connect = nullptr;
  decltype(&HttpOpenRequestA) openRequest = nullptr;
  decltype(&HttpSendRequestA) send = nullptr;
  decltype(&HttpQueryInfoA) query = nullptr;
  decltype(&InternetReadFile) read = nullptr;
  decltype(&InternetCloseHandle) close = nullptr;
  decltype(&InternetSetOptionA) setOption = nullptr;
  decltype(&InternetCrackUrlA) crack = nullptr;
  decltype(&InternetCombineUrlA) combine = nullptr;

  bool Load() {
    HMODULE m = KeptLibrary("wininet.dll");
    open = LibraryFunction<decltype(open)>(m, "InternetOpenA");
    connect = LibraryFunction<decltype(connect)>(m, "InternetConnectA");
    openRequest = LibraryFunction<decltype(openRequest)>(m, "HttpOpenRequestA");
    send = LibraryFunction<decltype(send)>(m, "HttpSendRequestA");
    query = LibraryFunction<decltype(query)>(m, "HttpQueryInfoA");
    read = LibraryFunction<decltype(read)>(m, "InternetReadFile");
    close = LibraryFunction<decltype(close)>(m, "InternetCloseHandle");
    setOption = LibraryFunction<decltype(setOption)>(m, "InternetSetOptionA");
    crack = LibraryFunction<decltype(crack)>(m, "InternetCrackUrlA");
    combine = LibraryFunction<decltype(combine)>(m, "InternetCombineUrlA");
    return open && connect && openRequest && send && query && read && close && setOption && crack && combine;
  }
};

// An open request and the connection it came through.
struct Response {
  // Must be set before either handle is, since Close calls through it.
  const WinInet* inet = nullptr;
  HINTERNET connection = nullptr, request = nullptr;
  int32_t status = 0;
  std::string headers;

  Response() = default;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response() { Close(); }
  // The request is closed before the connection it came through; calling Close again does nothing.
  void Close() {
    if (request) inet->close(request);
    if (connection) inet->close(connection);
    request = connection = nullptr;
  }
};

// Starts with 4096 bytes. When the answer does not fit, the buffer grows to the size the call asks
// for and the call is tried again, up to four tries in all. Any other failure, or four misses,
// gives an empty text.
std::string QueryText(const WinInet& w, HINTERNET request, DWORD what) {
  std::vector<char> buffer(4096);
  for (int tries = 0; tries < 4; ++tries) {
    DWORD size = DWORD(buffer.size()), index = 0;
    if (w.query(request, what, buffer.data(), &size, &index)) return std::string(buffer.data(), size);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
    buffer.resize(size_t(size) + 1);
  }
  return std::string();
}

// Every wait of the client is bounded by the time-out setting (set on the session and on
// each request: some clients read it from the one, some from the other).
void SetTimeouts(const WinInet& w, HINTERNET handle) {
  // Converts seconds to milliseconds. A negative setting counts as zero, and zero leaves the
  // client's own time-outs in place.
  DWORD timeout = DWORD(std::max(0, Engine().WebTimeoutSeconds)) * 1000;
  if (timeout == 0) return;
  for (DWORD option : {DWORD(INTERNET_OPTION_CONNECT_TIMEOUT), DWORD(INTERNET_OPTION_RECEIVE_TIMEOUT),
                       DWORD(INTERNET_OPTION_SEND_TIMEOUT), DWORD(INTERNET_OPTION_DATA_RECEIVE_TIMEOUT),
                       DWORD(INTERNET_OPTION_DATA_SEND_TIMEOUT)})
    w.setOption(handle, option, &timeout, sizeof timeout);
}

// Sends one request, following redirections by itself (WinINet's own following has no
// bound). False when the request could not be made; the status is then 0.
bool SendRequest(const WinInet& w, HINTERNET session, std::string url, const char* verb, const std::string& extra,
                 const ProxyFields& proxy, Response& r, bool* looped = nullptr) {
  // Makes at most kMaxRedirects + 1 requests: the first and up to ten redirections. Each hop first
  // closes the previous hop's handles.
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    r.Close();
    r.status = 0;
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {}, user[256] = {}, password[256] = {};
    // The path and extra-info parts cannot be longer than the URL itself, so these sizes always
    // suffice.
    std::vector<char> path(url.size() + 2), extraInfo(url.size() + 2);
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUserName = user;
    parts.dwUserNameLength = sizeof user;
    parts.lpszPassword = password;
    parts.dwPasswordLength = sizeof password;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = DWORD(path.size());
    parts.lpszExtraInfo = extraInfo.data();
    parts.dwExtraInfoLength = DWORD(extraInfo.size());
    // Anything InternetCrackUrlA cannot split, or a scheme other than HTTP or HTTPS, ends the
    // request without a status.
    if (!w.crack(url.c_str(), DWORD(url.size()), 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;
    // Set before the handles so that Close can release them on any later return.
    r.inet = &w;
    r.connection = w.connect(session, host, parts.nPort, user[0] ? user : nullptr, password[0] ? password : nullptr,
                             INTERNET_SERVICE_HTTP, 0, 0);
    if (!r.connection) return false;
    // The object is the path with its query part; an empty one becomes the root.
    std::string object = std::string(path.data()) + extraInfo.data();
    if (object.empty()) object = "/";
    // Automatic redirection stays off so this loop can count the hops; the cache, cookies and UI
    // are kept out of every request.
    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    r.request = w.openRequest(r.connection, verb, object.c_str(), "HTTP/1.0", nullptr, nullptr, flags, 0);
    if (!r.request) return false;
    SetTimeouts(w, r.request);
    // Proxy credentials are set per request, and only when the caller gave them.
    if (!proxy.user.empty())
      w.setOption(r.request, INTERNET_OPTION_PROXY_USERNAME, const_cast<char*>(proxy.user.c_str()),
                  DWORD(proxy.user.size()));
    if (!proxy.password.empty())
      w.setOption(r.request, INTERNET_OPTION_PROXY_PASSWORD, const_cast<char*>(proxy.password.c_str()),
                  DWORD(proxy.password.size()));
    // extra is appended after the accept header; the resumed GET passes its Range line here,
    // ending in CRLF as the accept header does.
    std::string headers = std::string(kAcceptHeader) + extra;
    if (!w.send(r.request, headers.c_str(), DWORD(headers.size()), nullptr, 0)) return false;
    DWORD status = 0, size = sizeof status, index = 0;
    if (!w.query(r.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, &index)) return false;
    r.status = int32_t(status);
    r.headers = QueryText(w, r.request, HTTP_QUERY_RAW_HEADERS_CRLF);
    // Any status other than these five redirection codes is the answer. A redirection without a
    // Location is also returned as it stands, with its 3xx status.
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return true;
    std::string location = QueryText(w, r.request, HTTP_QUERY_LOCATION);
    if (location.empty()) return true;
    std::vector<char> combined(INTERNET_MAX_URL_LENGTH + 1);
    DWORD length = DWORD(combined.size());
    // The Location may be relative, so it is resolved against the current URL before the next hop.
    if (!w.combine(url.c_str(), location.c_str(), combined.data(), &length, ICU_NO_ENCODE)) return false;
    url.assign(combined.data(), length);
    if (std::string(verb) == "GET" && status == 303) verb = "GET";
  }
  // Every hop was a redirection: the handles are closed and the status cleared, and looped tells
  // the caller this was the loop rather than a failed request.
  r.Close();
  r.status = 0;
  if (looped) *looped = true;
  return false;  // a redirection loop
}

// Whether the URL's redirections go on past the bound. The URL monikers follow them without
// one on some systems, and would wait for ever.
bool RedirectsWithoutEnd(const std::string& url) {
  // Any failure other than the loop answers false, so a moniker download still goes ahead when
  // this check cannot be made.
  WinInet w;
  if (!w.Load()) return false;
  // Uses the system's preconfigured proxy and no proxy credentials.
  HINTERNET session = w.open(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return false;
  SetTimeouts(w, session);
  bool looped = false;
  {
    Response r;
    SendRequest(w, session, url, "HEAD", "", ProxyFields{}, r, &looped);
  }
  w.close(session);
  return looped;
}

}  // namespace

// Opens a session, directly or through the caller's proxy, and stops early on a HEAD status of 400
// or more. It then truncates the target to the resume point, sends the GET and writes the body up
// to the announced total. Example: resuming a 10000-byte partial file starts at 7952 and asks for
// bytes=7952-; a 206 must start there, while a 200 truncates the file and starts over at 0.
bool DownloadWithHttpClient(const std::string& url, const std::string& target, const ProxyFields& proxy,
                            const DownloadProgress& progress, bool resume) {
  WinInet w;
  if (!w.Load()) return false;
  const std::string proxyText =
      proxy.server.empty() ? "" : proxy.server + ":" + (proxy.port.empty() ? "80" : proxy.port);
  HINTERNET session = w.open(kUserAgent, proxyText.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
                             proxyText.empty() ? nullptr : proxyText.c_str(), nullptr, 0);
  if (!session) return false;
  // Closes the session on every return, after the Response objects declared later have closed
  // their own handles.
  struct SessionCloser {
    const WinInet& w;
    HINTERNET h;
    ~SessionCloser() { w.close(h); }
  } closer{w, session};
  SetTimeouts(w, session);

  const int64_t existing = FileSize(target);
  Response head;
  // A HEAD request that could not be made is not a failure here; only a server answer of 400 or
  // more stops the download before the file is touched.
  if (SendRequest(w, session, url, "HEAD", "", proxy, head) && head.status >= 400) return false;
  head.Close();

  uint64_t start = 0;
  // A size not above the overlap, including any negative size, starts from 0.
  if (resume && existing > int64_t(kResumeOverlap)) start = uint64_t(existing) - kResumeOverlap;
  // OPEN_ALWAYS keeps an existing file so the part before start survives; cutAt then drops
  // whatever lies beyond it.
  UniqueFile file(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // Truncates the file at the given offset and leaves the file pointer there, so the following
  // writes continue from that point.
  auto cutAt = [&](uint64_t at) {
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(at);
    return SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
  };
  if (!cutAt(start)) return false;

  Response get;
  const std::string range = start ? "Range: bytes=" + std::to_string(start) + "-\r\n" : std::string();
  if (!SendRequest(w, session, url, "GET", range, proxy, get)) return false;
  if (get.status != 200 && get.status != 206) return false;
  uint64_t bodyStart = 0;
  // bodyStart receives the first byte of a 206 answer's range.
  const int64_t total = AnnouncedTotal(get.headers, get.status, bodyStart);
  if (total < 0) return false;  // a body without a length has no end to check (nor to wait for)
  // A partial answer must start at the byte asked for, or the file would end up with a gap or an
  // overlap.
  if (get.status == 206 && bodyStart != start) return false;
  if (get.status == 200 && start != 0) {
    start = 0;  // the server sends the whole file
    if (!cutAt(0)) return false;
  }
  uint64_t received = start;
  int32_t percent = 0;
  std::vector<char> buffer(256 * 1024);
  // Reads at most the bytes still announced. A read that returns nothing ends the loop early, and
  // the final check then fails.
  while (received < uint64_t(total)) {
    DWORD want = DWORD(std::min<uint64_t>(buffer.size(), uint64_t(total) - received)), got = 0;
    if (!w.read(get.request, buffer.data(), want, &got)) return false;
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) return false;
    received += got;
    percent = DownloadPercent(received, uint64_t(total), percent);
    // A progress function answering false stops the download and leaves the partial file in place.
    if (progress && !progress(percent, ReceivedText(received, uint64_t(total), percent))) return false;
    WakeOwner();
  }
  // Both the byte count and the file's size on disk must equal the announced total.
  return received == uint64_t(total) && FileSize(target) == total;
}

namespace {

// ---- URL monikers ---------------------------------------------------------------------

using URLDownloadToCacheFileAFn = HRESULT(WINAPI*)(LPUNKNOWN, LPCSTR, LPSTR, DWORD, DWORD, LPBINDSTATUSCALLBACK);
using InternetSetOptionAFn = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);

// Converts to the ANSI code page. The size from the first call includes the terminator, which the
// final resize drops.
std::string Narrow(LPCWSTR text) {
  if (!text || !*text) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(std::max(n, 1)), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, s.data(), n, nullptr, nullptr);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The bind status callback of a moniker download; it also hears the HTTP response code.
class StatusCallback final : public IBindStatusCallback, public IHttpNegotiate {
 public:
  // Keeps a reference to the caller's progress function, which is called only while the callback
  // is not detached.
  explicit StatusCallback(const DownloadProgress& progress) : progress_(progress) {}
  // Filled in by OnResponse and OnProgress, and read by MonikerDownload once the download returns.
  int32_t responseCode = 0;
  uint64_t announced = 0, received = 0;
  bool unbounded = false;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback))
      *out = static_cast<IBindStatusCallback*>(this);
    else if (IsEqualIID(riid, IID_IHttpNegotiate))
      *out = static_cast<IHttpNegotiate*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // The monikers may hold it, and call it, after the download returned (an aborted binding
  // ends on its own time): it lives until its last reference goes, and once detached it
  // answers every notification with an abort without touching the caller's progress.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes itself when the last reference, held either by MonikerDownload or by the monikers, is
  // released.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  void Detach() { detached_ = true; }
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
    if (additional) *additional = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnResponse(DWORD code, LPCWSTR, LPCWSTR, LPWSTR* additional) override {
    responseCode = int32_t(code);
    if (additional) *additional = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OnProgress(ULONG position, ULONG maximum, ULONG code, LPCWSTR extraWide) override {
    // After MonikerDownload has returned, the caller's progress function may be gone, so every
    // late notification is aborted.
    if (detached_) return E_ABORT;
    const std::string extra = Narrow(extraWide);
    // a redirection loop would go on for ever
    if (code == BINDSTATUS_REDIRECTING && ++redirects_ > kMaxRedirects) return E_ABORT;
    // Remembers the cache file so that a later fresh download can delete it first.
    if (code == BINDSTATUS_CACHEFILENAMEAVAILABLE) {
      std::lock_guard<std::mutex> g(g_cacheFileLock);
      g_cacheFile = extra;
    }
    if (code == BINDSTATUS_BEGINDOWNLOADDATA || code == BINDSTATUS_DOWNLOADINGDATA ||
        code == BINDSTATUS_ENDDOWNLOADDATA) {
      announced = maximum;
      received = position;
      // a body that announces no length has no end to check, nor to wait for
      if (maximum == 0 && position > 0) {
        unbounded = true;
        return E_ABORT;
      }
    }
    // Codes up to kLastStatusWithText have a label in the engine texts; when both exist, the label
    // and the moniker's own extra text are joined with a space.
    const std::string label = code <= kLastStatusWithText ? EngineText(kTextStatusFirst + int(code)) : std::string();
    std::string text = label.empty() ? extra : extra.empty() ? label : label + " " + extra;
    percent_ = DownloadPercent(position, maximum, percent_);
    // A report starting with the transferring label is replaced by the byte-count text, for
    // example "1,234,567" followed by the received text and the percentage.
    if (text.compare(0, EngineText(kTextTransferring).size(), EngineText(kTextTransferring)) == 0 &&
        !EngineText(kTextTransferring).empty())
      text = ReceivedText(position, maximum, percent_);
    if (progress_ && !progress_(percent_, text)) return E_ABORT;
    WakeOwner();
    return S_OK;
  }

 private:
  const DownloadProgress& progress_;
  // Starts at 1, the reference that MonikerDownload holds and drops with Release.
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> detached_{false};
  int32_t percent_ = 0;
  int redirects_ = 0;
};

// The user's "ReceiveTimeout" of the system's internet settings, set to the time-out
// setting for one download and put back afterwards.
class ReceiveTimeoutOverride {
 public:
  // A zero setting leaves the registry alone. Otherwise the previous DWORD value, if any, is kept,
  // and ReceiveTimeout is set to the setting in milliseconds.
  ReceiveTimeoutOverride() {
    const int32_t seconds = Engine().WebTimeoutSeconds;
    if (seconds == 0) return;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        key_.put(), nullptr) != ERROR_SUCCESS)
      return;
    DWORD type = 0, size = sizeof previous_;
    existed_ = RegQueryValueExA(key_.get(), "ReceiveTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&previous_),
                                &size) == ERROR_SUCCESS &&
               type == REG_DWORD;
    if (!existed_) previous_ = 2147483647;
    DWORD value = DWORD(seconds) * 1000;
    changed_ = RegSetValueExA(key_.get(), "ReceiveTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof value) == ERROR_SUCCESS;
  }
  // Undoes only what the constructor changed: it restores the previous value when there was one
  // and otherwise deletes the value.
  ~ReceiveTimeoutOverride() {
    if (!changed_) return;
    if (existed_)
      RegSetValueExA(key_.get(), "ReceiveTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_),
                     sizeof previous_);
    else
      RegDeleteValueA(key_.get(), "ReceiveTimeout");
  }

 private:
  UniqueKey key_;
  DWORD previous_ = 0;
  bool existed_ = false, changed_ = false;
};

enum class MonikerResult { kSucceeded, kFailed, kMissing };

// Overrides the receive time-out, joins a single-threaded COM apartment and suppresses
// critical-error boxes for the call, restoring all three before it returns. kMissing means urlmon
// or a needed function is absent, which makes DownloadFile fall back; every other outcome is
// kSucceeded or kFailed.
MonikerResult MonikerDownload(const std::string& url, const std::string& target, const DownloadProgress& progress) {
  ReceiveTimeoutOverride timeout;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  MonikerResult result = MonikerResult::kFailed;
  {
    HMODULE urlmon = KeptLibrary("urlmon.dll");
    auto toCache = LibraryFunction<URLDownloadToCacheFileAFn>(urlmon, "URLDownloadToCacheFileA");
    // Only looked up: both functions must exist, or the result is kMissing.
    auto toFile = LibraryFunction<void*>(urlmon, "URLDownloadToFileA");
    if (!toCache || !toFile) {
      result = MonikerResult::kMissing;
    } else {
      std::string user, password;
      // Credentials are taken out of the URL and given to WinINet process-wide, through a null
      // handle, instead.
      const std::string plain = SplitUrlCredentials(url, user, password);
      InternetSetOptionAFn setOption = nullptr;
      bool ready = true;
      if (!user.empty()) {
        setOption = LibraryFunction<InternetSetOptionAFn>(KeptLibrary("wininet.dll"), "InternetSetOptionA");
        if (!setOption) {
          result = MonikerResult::kMissing;
          ready = false;
        } else {
          setOption(nullptr, INTERNET_OPTION_USERNAME, user.data(), DWORD(user.size()));
          setOption(nullptr, INTERNET_OPTION_PASSWORD, password.data(), DWORD(password.size()));
        }
      }
      // A URL whose redirections never end gives kFailed, without falling back.
      if (ready && RedirectsWithoutEnd(plain)) ready = false;
      if (ready) {
        StatusCallback* status = new StatusCallback(progress);
        char cacheFile[MAX_PATH + 1] = {};
        // The callback's reference count starts at 1; the monikers take their own references.
        HRESULT hr = toCache(nullptr, plain.c_str(), cacheFile, MAX_PATH, 0, status);
        // Detached first, so that notifications arriving after this call abort instead of calling
        // progress.
        status->Detach();
        const StatusCallback& callback = *status;
        // The process-wide credentials are cleared again so they do not reach later downloads.
        if (setOption) {
          char empty[1] = {};
          setOption(nullptr, INTERNET_OPTION_USERNAME, empty, 0);
          setOption(nullptr, INTERNET_OPTION_PASSWORD, empty, 0);
        }
        // success is a 200 or 206 whose announced length arrived whole (the monikers report
        // success for an error page too)
        const bool answered = callback.responseCode == 200 || callback.responseCode == 206;
        const int64_t size = FileSize(cacheFile);
        if (hr == S_OK && answered && !callback.unbounded && size >= 0 && callback.announced > 0 &&
            uint64_t(size) == callback.announced) {
          // The target is deleted first unless it is the cache file itself, compared without
          // regard to case.
          if (!EqualsNoCase(cacheFile, target)) DeleteFileA(target.c_str());
          ForceDirectories(ExtractFileDir(target));
          if (CopyFileA(cacheFile, target.c_str(), FALSE)) result = MonikerResult::kSucceeded;
        }
        // Drops this function's reference; the callback lives on if the monikers still hold one.
        status->Release();
      }
    }
  }
  SetErrorMode(errorMode);
  // CoUninitialize is paired only with a successful CoInitializeEx, which includes S_FALSE when
  // COM was already set up on the thread.
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace

bool MonikerDownloaderInUse() { return g_monikerInUse; }

bool DownloadFile(const std::string& url, const std::string& target, const ProxyFields& proxy,
                  const DownloadProgress& progress, bool resume) {
  // On the moniker route, resume only decides whether the last reported cache file is deleted
  // first; a partial target is not continued.
  if (g_monikerInUse) {
    if (!resume) {
      std::string cached;
      {
        std::lock_guard<std::mutex> g(g_cacheFileLock);
        cached = g_cacheFile;
      }
      if (!cached.empty() && FileExists(cached)) DeleteFileA(cached.c_str());
    }
    MonikerResult r = MonikerDownload(url, target, progress);
    // Only kMissing falls through to the HTTP client; a moniker failure is final for this call.
    if (r != MonikerResult::kMissing) return r == MonikerResult::kSucceeded;
    g_monikerInUse = false;  // from now on the HTTP client, for the whole process
  }
  return DownloadWithHttpClient(url, target, proxy, progress, resume);
}

// Example: 1234567 has seven digits, and a comma goes before each index whose remaining digit
// count is a multiple of three, giving "1,234,567".
std::string GroupThousands(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

int32_t DownloadPercent(uint64_t received, uint64_t total, int32_t previous) {
  // Without a total, the value just counts up with each report and goes back to 0 after 100.
  if (total == 0) return previous >= 100 ? 0 : previous + 1;
  received = std::min(received, total);
  // Halving both keeps their ratio roughly the same while ensuring received * 100 can no longer
  // overflow.
  while (total > UINT64_MAX / 100) {
    received >>= 1;
    total >>= 1;
  }
  // The +1 makes any started download show at least 1%, capped at 100; for example, 50 of 200
  // gives 26 and 200 of 200 gives 100.
  return int32_t(std::min<uint64_t>(received * 100 / total + 1, 100));
}

std::string ReceivedText(uint64_t received, uint64_t total, int32_t percent) {
  std::string text = GroupThousands(received) + " " + EngineText(kTextBytesReceived);
  // The percentage is shown only when the total is known.
  if (total != 0) text += ", " + std::to_string(percent) + EngineText(kTextPercentComplete);
  return text;
}

std::string SplitUrlCredentials(const std::string& url, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  const std::string lower = ToLowerAZ(url.substr(0, 8));
  size_t restAt;
  if (lower.compare(0, 7, "http://") == 0)
    restAt = 7;
  else if (lower.compare(0, 8, "https://") == 0)
    restAt = 8;
  else
    return url;
  const std::string rest = url.substr(restAt);
  const size_t at = rest.find('@'), colon = rest.find(':'), slash = rest.find('/');
  if (at == std::string::npos || colon == std::string::npos || slash == std::string::npos) return url;
  if (!(colon < at && at < slash)) return url;
  const std::string credentials = rest.substr(0, at);
  const size_t split = credentials.find(':');
  user = credentials.substr(0, split);
  if (split != std::string::npos) password = credentials.substr(split + 1);
  return url.substr(0, restAt) + rest.substr(at + 1);
}

// Returns the full file size the answer announces, or -1 when it cannot be trusted: conflicting or
// malformed lengths, a range that does not reach the end, or a 206 without a matching
// Content-Range. Example: a 206 with "Content-Range: bytes 100-999/1000" and Content-Length 900
// gives rangeStart 100 and returns 1000.
int64_t AnnouncedTotal(const std::string& rawHeaders, int32_t status, uint64_t& rangeStart) {
  rangeStart = 0;
  int64_t length = -1, rangeTotal = -1;
  bool rangeSeen = false;
  for (const std::string& line : SplitLines(rawHeaders)) {
    const std::string lower = ToLowerAZ(line);
    uint64_t value = 0;
    if (lower.compare(0, 15, "content-length:") == 0) {
      // Repeated Content-Length lines must agree.
      if (!ParseUnsigned(line.substr(15), value) || (length >= 0 && int64_t(value) != length)) return -1;
      length = int64_t(value);
    } else if (lower.compare(0, 14, "content-range:") == 0) {
      // "bytes FIRST-LAST/TOTAL"
      std::string range = TrimBlanks(lower.substr(14));
      if (range.compare(0, 6, "bytes ") != 0) return -1;
      range = range.substr(6);
      const size_t dash = range.find('-'), slash = range.find('/');
      uint64_t first = 0, last = 0, total = 0;
      if (dash == std::string::npos || slash == std::string::npos || slash < dash ||
          !ParseUnsigned(range.substr(0, dash), first) ||
          !ParseUnsigned(range.substr(dash + 1, slash - dash - 1), last) ||
          !ParseUnsigned(range.substr(slash + 1), total) || last < first || last >= total)
        return -1;
      rangeStart = first;
      rangeTotal = int64_t(total);
      rangeSeen = true;
      // last must be total - 1; for example, "bytes 0-499/1000" is refused.
      if (last + 1 != total) return -1;  // only ranges that run to the end are asked for
    }
  }
  if (status == 206) {
    // The body length must equal the span from rangeStart to the end.
    if (!rangeSeen || (length >= 0 && uint64_t(length) != uint64_t(rangeTotal) - rangeStart)) return -1;
    return rangeTotal;
  }
  // For any other status the answer is the Content-Length, or -1 when there is none.
  return length;
}

}  // namespace vornik

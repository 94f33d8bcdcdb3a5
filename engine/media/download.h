// Downloading one file of web media: through the system's URL monikers into the download
// cache while they are there, else with WinINet as the HTTP client (HEAD, then a GET that
// resumes a partial file with a Range request). A download succeeds only when the server
// answered 200 or 206 and the file holds exactly the length it announced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vornik {

// Progress of a download: percent and text; answering false stops the download.
using DownloadProgress = std::function<bool(int32_t percent, const std::string& text)>;

struct ProxyFields {
  std::string server, port, user, password;
};

bool DownloadFile(const std::string& url, const std::string& target, const ProxyFields& proxy,
                  const DownloadProgress& progress, bool resume);

// Whether the URL-moniker functions are used (true until they are found missing; for the
// whole process).
bool MonikerDownloaderInUse();

// The HTTP client alone (what DownloadFile uses once the URL monikers are missing).
bool DownloadWithHttpClient(const std::string& url, const std::string& target, const ProxyFields& proxy,
                            const DownloadProgress& progress, bool resume);

// The parts, for tests.
std::string GroupThousands(uint64_t value);  // 1234567 -> "1,234,567"
// Percent of received bytes: received * 100 / total + 1, at most 100; with no total the
// previous percent advances by one and wraps from 100 to 0.
int32_t DownloadPercent(uint64_t received, uint64_t total, int32_t previous);
// "N bytes received[, P% complete]".
std::string ReceivedText(uint64_t received, uint64_t total, int32_t percent);
// A URL "scheme://user[:password]@host/..." without its credentials, which go to `user` and
// `password`; any other URL unchanged (and `user` empty).
std::string SplitUrlCredentials(const std::string& url, std::string& user, std::string& password);
// The total length a response announces: for 206 the total of "Content-Range", else
// "Content-Length"; -1 when it announces none. `rangeStart`: the first byte of the body.
int64_t AnnouncedTotal(const std::string& rawHeaders, int32_t status, uint64_t& rangeStart);

}  // namespace vornik

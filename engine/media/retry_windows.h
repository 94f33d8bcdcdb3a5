// The retry windows of web media: "Retry Download?" in its two forms (`TzelProxyEx` while
// the URL monikers download, `TzelProxy` with proxy fields once the HTTP client does) and
// "Retry Extraction?" (`TzelExtract`). Plain dialogs of their own, owned by the main window
// and centred on it, their texts taken from the engine texts each time they are shown; the
// taskbar alert is on in its paused form while one is open.
#pragma once

#include <windows.h>

#include "engine/media/download.h"

namespace vornik {

// Control identifiers, which the tests use as well.
enum RetryWindowControl : int {
  kRetryResumeOption = 101,
  kRetryNewCopyOption = 102,
  kRetryProxyServer = 111,
  kRetryProxyPort = 112,
  kRetryProxyUser = 113,
  kRetryProxyPassword = 114,
  kRetryDownloadOption = 121,
  kRetryExtractOption = 122,
};

// `TzelProxyEx`: OK (true) sets `resume` to the Resume option; Cancel gives false. Left alone
// for 60 seconds it closes with OK.
bool ShowRetryDownloadWindow(bool& resume);
// `TzelProxy`: Yes (true) takes the four boxes into `proxy`; No gives false.
bool ShowRetryProxyWindow(ProxyFields& proxy);

enum class RetryExtractAnswer { kCancel, kDownload, kExtract };
// `TzelExtract`: left alone for 60 seconds it chooses Download.
RetryExtractAnswer ShowRetryExtractWindow();

}  // namespace vornik

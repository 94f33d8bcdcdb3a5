// The operations of the IIS administration library pair on IIS 7 and later, over the
// writable administration object ("Microsoft.ApplicationHost.WritableAdminManager"). Each
// call opens the configuration, makes its change, commits it and lets go: nothing is kept
// between calls. Texts are ANSI. A site is named by its number (the "id" of its "site"
// element); a folder by its name below the site ("" for the site's root).
#pragma once

#include <cstdint>
#include <string>

namespace vornik::iis {

// The site names joined by "$NEWLINE$"; empty when nothing can be read.
std::string SiteList();
// The number of the first site whose name is `name` (exact comparison); 0 when none is.
int32_t SiteIndex(const std::string& name);
// A property by its metabase name (metabase_map.h) as text: Booleans "True"/"False",
// numbers in decimal, bindings as "address:port:host" joined by "$NEWLINE$". False for a
// name outside the table, an unknown site or folder, or any error. `extended` (the "ex"
// library) also takes an IIS 7 address "section@attribute" at the site's or folder's location.
bool GetProperty(int32_t site, const std::string& folder, const std::string& name, bool extended, std::string& value);
bool SetProperty(int32_t site, const std::string& folder, const std::string& name, bool extended,
                 const std::string& value);

struct SiteSettings {
  std::string name, number, address, host, port, securePort;
  int32_t timeout = 0;
  bool keepAlive = false, log = false, asp = false, exe = false, unlimited = false, autoStart = false;
  int32_t maxConnections = 0, size = 0;
};
// The site's number, 0 on failure. A number text that is not a number takes the first free one.
int32_t CreateSite(const SiteSettings& s);

struct FolderSettings {
  std::string name;
  int32_t site = 0;
  std::string path;
  bool source = false, read = false, write = false, browse = false, log = false, index = false;
  int32_t applicationMode = 0, execute = 0;
  bool defaultDocEnabled = false;
  std::string defaultDocs, footer;
  bool anonymous = false, windows = false, basic = false;
  std::string mimeTypes, pool;
};
int32_t CreateSiteFolder(const FolderSettings& f);  // 1, or 0 on failure
int32_t DeleteSite(int32_t site);
int32_t DeleteSiteFolder(int32_t site, const std::string& folder);
// 0 start, 1 stop, 2 pause, 3 continue; IIS 7 has no paused state: pause stops, continue starts.
int32_t ControlSite(int32_t site, int32_t operation);
// The anonymous account of the server's defaults; empty when it cannot be read.
std::string AnonymousUser();

}  // namespace vornik::iis

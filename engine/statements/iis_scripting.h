// The scripting back end of the IIS statements (IIS before 7): the server's automation
// objects, reached through the "IISNamespace" object as the web service "IIsWebService"
// named IisHost() + "/w3svc", its sites "IIsWebServer" named by number and their folders
// "IIsWebVirtualDir" named "Root" or "Root/" + name.
#pragma once

#include <cstdint>
#include <string>

namespace vornik::iis_scripting {

std::string SiteList();                      // names joined by "$NEWLINE$"
int32_t SiteIndex(const std::string& name);  // 0 when not found
int32_t NextFreeSiteIndex();                 // -1 when the web service cannot be reached
// "!ERROR!" on any error.
std::string GetProperty(bool ofSite, int32_t site, const std::string& folder, const std::string& name);
void SetProperty(bool ofSite, int32_t site, const std::string& folder, const std::string& name,
                 const std::string& value);

struct SiteSettings {
  std::string name, number, address, host, port, securePort;
  int32_t timeout = 0;
  bool keepAlive = false, log = false, asp = false, exe = false, unlimited = false;
  int32_t maxConnections = 0, size = 0;
};
void CreateSite(const SiteSettings& s);
void DeleteSite(int32_t site);
void ControlSite(int32_t site, int32_t operation);

struct FolderSettings {
  std::string name, path;
  bool source = false, read = false, write = false, browse = false, log = false, index = false;
  int32_t applicationMode = 0;
  std::string pool;
  int32_t execute = 0;
  bool defaultDocEnabled = false;
  std::string defaultDocs, footer;
  bool anonymous = false, windows = false, basic = false;
  std::string mimeTypes;
  int32_t site = 0;
};
bool CreateFolder(const FolderSettings& f);  // false on any error
void DeleteFolder(int32_t site, const std::string& folder);
std::string AnonymousUser();  // empty on any error

// The folder's object name: "Root" for an empty name, else "Root/" + name.
std::string FolderObjectName(const std::string& folder);

}  // namespace vornik::iis_scripting

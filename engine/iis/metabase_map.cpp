/*
 * Maps the IIS 6 metabase names that scripts use to the places where IIS 7 keeps each setting, and
 * finds an entry by name regardless of case. All entries live in one static array that ends with
 * an entry whose name is null. FindMetabaseProperty scans that array, and callers of
 * MetabaseProperties walk it, until they reach that end. The texts in the entries are string
 * literals, so the pointers that are returned stay valid for the whole run.
 */
#include "engine/iis/metabase_map.h"

#include <cstring>

namespace vornik::iis {

namespace {

// Section paths shared by several entries below, so that the entries for one section all name it
// the same way.
constexpr const char* kAnonymous = "system.webServer/security/authentication/anonymousAuthentication";
constexpr const char* kBasic = "system.webServer/security/authentication/basicAuthentication";
constexpr const char* kWindows = "system.webServer/security/authentication/windowsAuthentication";
// Used by the kAccess entries, whose attribute is a flag word of this section's access policy
// rather than an attribute name.
constexpr const char* kHandlers = "system.webServer/handlers";

// IIS 7 keeps the metabase's web settings in these sections (the configuration reference of
// each section names the metabase property it replaces).
const MetabaseProperty kTable[] = {
    {"ServerComment", Target::kSite, nullptr, nullptr, "name", Form::kText},
    {"ServerAutoStart", Target::kSite, nullptr, nullptr, "serverAutoStart", Form::kBool},
    {"ServerBindings", Target::kBindings, nullptr, "http", nullptr, Form::kText},
    {"SecureBindings", Target::kBindings, nullptr, "https", nullptr, Form::kText},
    {"ConnectionTimeout", Target::kSiteChild, nullptr, "limits", "connectionTimeout", Form::kSeconds},
    {"MaxConnections", Target::kSiteChild, nullptr, "limits", "maxConnections", Form::kNumber},
    {"MaxBandwidth", Target::kSiteChild, nullptr, "limits", "maxBandwidth", Form::kNumber},
    {"LogFileDirectory", Target::kSiteChild, nullptr, "logFile", "directory", Form::kText},
    {"DontLog", Target::kLocation, "system.webServer/httpLogging", nullptr, "dontLog", Form::kBool},
    {"AllowKeepAlive", Target::kLocation, "system.webServer/httpProtocol", nullptr, "allowKeepAlive", Form::kBool},
    {"EnableDirBrowsing", Target::kLocation, "system.webServer/directoryBrowse", nullptr, "enabled", Form::kBool},
    {"EnableDefaultDoc", Target::kLocation, "system.webServer/defaultDocument", nullptr, "enabled", Form::kBool},
    {"DefaultDoc", Target::kDefaultDocs, "system.webServer/defaultDocument", nullptr, nullptr, Form::kText},
    {"AuthAnonymous", Target::kLocation, kAnonymous, nullptr, "enabled", Form::kBool},
    {"AnonymousUserName", Target::kLocation, kAnonymous, nullptr, "userName", Form::kText},
    {"AnonymousUserPass", Target::kLocation, kAnonymous, nullptr, "password", Form::kText},
    {"AuthBasic", Target::kLocation, kBasic, nullptr, "enabled", Form::kBool},
    {"DefaultLogonDomain", Target::kLocation, kBasic, nullptr, "defaultLogonDomain", Form::kText},
    {"AuthNTLM", Target::kLocation, kWindows, nullptr, "enabled", Form::kBool},
    {"AspEnableParentPaths", Target::kLocation, "system.webServer/asp", nullptr, "enableParentPaths", Form::kBool},
    {"AspScriptLanguage", Target::kLocation, "system.webServer/asp", nullptr, "scriptLanguage", Form::kText},
    {"AccessRead", Target::kAccess, kHandlers, nullptr, "Read", Form::kBool},
    {"AccessWrite", Target::kAccess, kHandlers, nullptr, "Write", Form::kBool},
    {"AccessScript", Target::kAccess, kHandlers, nullptr, "Script", Form::kBool},
    {"AccessExecute", Target::kAccess, kHandlers, nullptr, "Execute", Form::kBool},
    {"AccessSource", Target::kAccess, kHandlers, nullptr, "Source", Form::kBool},
    {"Path", Target::kFolder, nullptr, nullptr, "physicalPath", Form::kText},
    {"UNCUserName", Target::kFolder, nullptr, nullptr, "userName", Form::kText},
    {"UNCPassword", Target::kFolder, nullptr, nullptr, "password", Form::kText},
    {"AppPoolId", Target::kApplication, nullptr, nullptr, "applicationPool", Form::kText},
    {nullptr, Target::kSite, nullptr, nullptr, nullptr, Form::kText},
};

// Case is ignored for ASCII letters only: a to z are raised by 32 to upper case, and every other
// byte is compared as it is, so "serverbindings" matches "ServerBindings".
bool SameName(const char* a, const std::string& b) {
  // The length test comes first, so a name that is only a prefix of a table name, such as "Access"
  // against "AccessRead", never matches.
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Linear scan in table order that stops at the entry with the null name; the first entry that
// matches is returned.
const MetabaseProperty* FindMetabaseProperty(const std::string& name) {
  for (const MetabaseProperty* p = kTable; p->name; ++p)
    if (SameName(p->name, name)) return p;
  return nullptr;
}

// The first entry of the array. Callers must stop at the entry whose name is null; only that null
// name marks the end.
const MetabaseProperty* MetabaseProperties() { return kTable; }

}  // namespace vornik::iis

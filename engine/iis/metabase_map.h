// The property names of the IIS 6 metabase that scripts use ("ServerComment", "AccessRead",
// ...) and where IIS 7 and later keep the same setting: a configuration section and one of
// its attributes, at the site's location, on the site's own element, or on the folder's
// application or virtual directory element. One table; docs/iis.md lists it.
#pragma once

#include <string>

namespace vornik::iis {

enum class Target {
  kSite,         // an attribute of the site element (system.applicationHost/sites, "site")
  kSiteChild,    // an attribute of a child element of the site ("limits", "logFile")
  kBindings,     // the site's bindings of one protocol ("bindings", "binding")
  kLocation,     // an attribute of a section at the site's or folder's location path
  kAccess,       // one flag of system.webServer/handlers' accessPolicy
  kDefaultDocs,  // the files collection of system.webServer/defaultDocument
  kFolder,       // an attribute of the folder's "virtualDirectory" element
  kApplication,  // an attribute of the folder's "application" element
};

enum class Form {
  kText,
  kBool,
  kNumber,
  kSeconds,  // a number of seconds, kept as a time span "hh:mm:ss"
};

struct MetabaseProperty {
  const char* name;  // the metabase name, compared without regard to case
  Target target;
  const char* section;    // kLocation, kAccess, kDefaultDocs
  const char* element;    // kSiteChild: the child element; kBindings: the protocol
  const char* attribute;  // the attribute; kAccess: the flag word
  Form form;
};

// The table's entry for a metabase name, or null for a name outside the table.
const MetabaseProperty* FindMetabaseProperty(const std::string& name);
// Every entry, ended by one whose name is null (for the documentation test).
const MetabaseProperty* MetabaseProperties();

}  // namespace vornik::iis

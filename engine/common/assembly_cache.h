// The .NET global assembly cache through the framework's own assembly-cache interface
// ("CreateAssemblyCache" of the framework folder's "Fusion.dll"), for "Install Assembly" and
// its undo entry "Remove Assembly".
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

// The framework folder (install root + "v4.0.30319\", "v2.0.50727\" or "v1.1.4322\", the
// newest whose policy key exists); empty without a framework. Read once per process.
std::string FrameworkFolder();
// The framework's install root (trailing backslash); empty without a framework.
std::string FrameworkInstallRoot();

class TAssemblyCacheInfo {
 public:
  // The interface of the framework folder; `folder` empty: FrameworkFolder().
  explicit TAssemblyCacheInfo(const std::string& folder = std::string());
  ~TAssemblyCacheInfo();
  TAssemblyCacheInfo(const TAssemblyCacheInfo&) = delete;
  TAssemblyCacheInfo& operator=(const TAssemblyCacheInfo&) = delete;

  // False when the framework's library or its function is missing.
  bool Available() const { return cache_ != nullptr; }
  // Installs the assembly file with the setup's install reference (identifier: the product
  // code); `force` refreshes even a newer copy. An HRESULT (E_NOINTERFACE without the cache).
  HRESULT Install(const std::string& path, bool force, const std::string& identifier);
  // Removes an assembly by display name, with the reference (none for an empty identifier).
  HRESULT Uninstall(const std::string& name, const std::string& identifier);

 private:
  HMODULE library_ = nullptr;
  void* cache_ = nullptr;  // the IAssemblyCache
};

}  // namespace vornik

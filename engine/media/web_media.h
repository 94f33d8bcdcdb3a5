// Web media: the setup's data in one archive per block on web servers, fetched when a
// statement needs its block: a copy beside the setup, else downloaded (resumed after a
// break, retried through the retry windows), extracted into the data folder and marked
// complete. The block "OFFLINE\" is copied from the folders "offline\" and "mergemod\"
// beside the setup instead.
#pragma once

#include <cstdint>
#include <string>

#include "engine/media/download.h"
#include "formats/text.h"

namespace vornik {

class CompiledScript;

// The web media state of a script run.
struct WebMediaState {
  TextList urls;
  std::string archivePath, password;
  bool resume = true;
  ProxyFields proxy;
};
WebMediaState& RunWebMedia();

// "Web Media Block": block name, URL list.
void WebMediaBlockStatement(const CompiledScript& script, int32_t index);

// Fetches block `block` (a name ending in a backslash). True when the block is complete;
// every failure raises a ScriptError with the engine text that says what failed.
bool FetchMediaBlock(const std::string& block, const TextList& urls, const std::string& archive, bool& resume,
                     ProxyFields& proxy, const std::string& password);

// What the statements that need a block do before they record anything: in a web-media
// setup, fetch the statement's block with the run's state. A failure is shown (unless
// silent), then ends the script after a rollback when ABORTONERROR is true, else sets
// ABORTEDONERROR. False when the statement must not go on.
bool FetchStatementBlock(const CompiledScript& script, int32_t index);
// The same for the block "OFFLINE\" (Windows Installer runs).
bool FetchOfflineBlock();

// The data folder that fetches place blocks into (trailing backslash).
std::string WebMediaFolder();

// Whether a block name (without its trailing backslash) names one folder inside the data folder.
bool IsSafeBlockName(const std::string& name);

void RegisterWebMediaStatements();

}  // namespace vornik

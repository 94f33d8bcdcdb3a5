// A web-media setup (zelbuild --web-media): the files of "Install Files" travel in one 7z
// archive per web media block instead of the data folder. A statement's block is the one
// the last "Web Media Block" statement before it names; the engine fetches the block before
// the statement records anything.
#pragma once

#include <string>
#include <vector>

#include "builder/install_files.h"
#include "builder/progress.h"
#include "formats/payload.h"

namespace vornik {

struct WebMediaBlock {
  std::string name;             // as "Web Media Block" names it (no backslash)
  std::vector<DataFile> files;  // their paths inside the archive start with the block's folder
};

// Turns a compiled setup into a web-media one: media mode 2, the media location of every
// "Install Files" (its block's name and a backslash), the file table's paths below the
// block's folder, and, with a password, each block's scrambled password in the web media
// table. Moves the data files into their blocks. Throws std::runtime_error naming the
// statement's source location when an "Install Files" has no block before it or a password
// cannot be carried.
std::vector<WebMediaBlock> AssignWebMediaBlocks(Payload& payload, std::vector<DataFile>& dataFiles,
                                                const std::string& password);

// The archive of each block, "<name>.7zip" in `folder` (made when missing, and only when
// there is a block): AES-256 encrypted with `password` when it is not empty, as one step of
// `progress` when given. Returns the file names written.
std::vector<std::string> WriteWebMediaArchives(const std::vector<WebMediaBlock>& blocks, const std::string& folder,
                                               const std::string& password, BuildProgress* progress = nullptr);

}  // namespace vornik

// Shell links (".lnk" files) through the shell's link object: created by the "Create
// Shortcut" change, decorated with Windows 7 properties by the pin step.
#pragma once

#include <windows.h>

#include <string>

#include "formats/text.h"

namespace vornik {

struct ShellLinkFields {
  std::string target, arguments, workingFolder, description, iconFile;
  int iconIndex = 0;
  int showCommand = SW_SHOWNORMAL;
};

// Writes the link file; S_OK or the failing call's result. COM is initialised for the
// calling thread for the length of the call.
HRESULT SaveShellLink(const std::string& path, const ShellLinkFields& fields);

// Sets a property of the link's property store (the application identity, identifier 5, as
// text; "not newly installed", identifier 8, as true) and saves the link.
HRESULT SetShellLinkAppId(const std::string& path, const std::string& appId);
HRESULT SetShellLinkNotNew(const std::string& path);

// Shortcut decorations collected by "Create Shortcut" and "Advertised Shortcut" for the pin
// step: application identities (pairs: link path, identity), not-new links, and pin entries
// ("link|pin text|target").
struct ShortcutDecorationLists {
  TextList appIds, notNew, pins;
};
ShortcutDecorationLists& ShortcutDecorations();
// The pin entries of the previous installation (its engine cache's ".lnk" file).
TextList& PreviousPinList();

// The pin step: application identities and not-new marks applied, then the pin or unpin
// phase over the old and the new pin entries.
void RunPinStep(bool pinPhase, const TextList& oldList, const TextList& newList);
// Pins or unpins a link to the taskbar and the Start menu through the shell's verbs, with
// the pinned-link folders as the fallback.
void PinShortcut(const std::string& shortcut, const std::string& target, bool pin, bool taskbar, bool startMenu);

}  // namespace vornik

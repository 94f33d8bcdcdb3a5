// What recording statements share: the command header and the Windows Installer
// properties they publish, and the hand-over of a native change.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

class CompiledScript;

// The command header of statement `index`; a runtime error "Unable to obtain command
// headers. Please rebuild your project." when the script has none for it.
std::string RequiredCommandHeader(int32_t index);

// Windows Installer mode: statement `index` ran (its entry of StatementStates and the
// property "A" + header are "TRUE"), and its parameter properties "P" + header + "_" + n.
// PublishRecordingStatement (installer_properties.h) does all of it for a plain list.
void PublishStatementRan(int32_t index, const std::string& header);
void PublishParameter(const std::string& header, int n, const std::string& value);

// Native mode: RecordChange with the prefix fields already filled; a change that could not
// be made ends the script.
void RecordOrEnd(const std::string& kind, const CompiledScript& script, int32_t index);

}  // namespace vornik

// Plug-in statements: statements that a library of the setup's author carries out. The
// library exports "RunTimeExecute"; it runs on a TScriptThread with the script's variables as
// comma text and returns the whole set, which replaces the engine's variables.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

class CompiledScript;

// Every statement named in the payload's plug-in list: parameter 1 the plug-in's own text,
// parameter 2 the library's file name, the media location the folder that holds it.
void PluginStatement(const CompiledScript& script, int32_t index);

// The call itself, as the worker makes it: loads the library by its full path, calls
// "RunTimeExecute" for the length and again for the text, unloads it. The variables text
// unchanged when anything fails (no library, no entry point, -1 from either call), and then
// `succeeded` (when given) false.
std::string CallPluginLibrary(const std::string& path, const std::string& variables, const std::string& parameter,
                              void* window, bool* succeeded = nullptr);

// Asks the running plug-in to stop: its progress callback answers 0 from now on.
void CancelPluginCall();

void RegisterPluginStatements();

}  // namespace vornik

// The statements that define and change components, and those that save and load a
// component selection to and from a file.
#pragma once

namespace vornik {

// They change the component table only.
void RegisterComponentStatements();
// "Save Feature Selections" and "Load Feature Selections": they write and read files.
void RegisterFeatureSelectionStatements();

}  // namespace vornik

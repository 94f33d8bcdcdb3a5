# Writes OUTPUT, a C++ source holding the text dialogs (*.zdf) of FOLDER and their rules
# (*.zelf) as DefaultDialogs(). Run at build time: cmake -DFOLDER=... -DOUTPUT=... -P EmbedDialogs.cmake
file(GLOB dialogs "${FOLDER}/*.zdf")
list(SORT dialogs)
set(body "")
foreach(path ${dialogs})
  get_filename_component(name "${path}" NAME_WE)
  file(READ "${path}" text)
  set(rules "")
  if(EXISTS "${FOLDER}/${name}.zelf")
    file(READ "${FOLDER}/${name}.zelf" rules)
  endif()
  string(APPEND body "      {\"${name}\", R\"zdf(${text})zdf\", R\"zdf(${rules})zdf\"},\n")
endforeach()
set(content "// Generated from the dialogs folder by cmake/EmbedDialogs.cmake; do not edit.
#include \"builder/default_dialogs.h\"

namespace vornik {

const std::vector<DefaultDialog>& DefaultDialogs() {
  static const std::vector<DefaultDialog> dialogs = {
${body}  };
  return dialogs;
}

}  // namespace vornik
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()

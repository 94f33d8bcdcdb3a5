# Writes OUTPUT, a C++ source holding the default wizard's translations (*.po of FOLDER) as
# DefaultTranslations(). Run at build time: cmake -DFOLDER=... -DOUTPUT=... -P EmbedTranslations.cmake
file(GLOB files "${FOLDER}/*.po")
list(SORT files)
set(body "")
foreach(path ${files})
  get_filename_component(name "${path}" NAME_WE)
  file(READ "${path}" text)
  string(APPEND body "      {\"${name}\", R\"zpo(${text})zpo\"},\n")
endforeach()
set(content "// Generated from dialogs/translations by cmake/EmbedTranslations.cmake; do not edit.
#include \"builder/translations.h\"

namespace vornik {

const std::vector<DefaultTranslation>& DefaultTranslations() {
  static const std::vector<DefaultTranslation> files = {
${body}  };
  return files;
}

}  // namespace vornik
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()

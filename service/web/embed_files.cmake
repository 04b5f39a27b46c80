# Writes OUTPUT, a C++ file that defines EmbeddedPageFile() over the FILES given
# (full paths; looked up by their file names). Run with cmake -P at build time.
set(cases "")
set(arrays "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND cases "    if (name == \"${name}\") return {kFile${index}, ${size}};\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}" "// Made by service/web/embed_files.cmake; do not edit.
#include \"service/web/embedded_page.h\"

namespace {
${arrays}}  // namespace

std::string_view EmbeddedPageFile(std::string_view name)
{
${cases}    return {};
}
")

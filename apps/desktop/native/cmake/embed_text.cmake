# Writes a C++ file that defines `const std::string_view kestrovale::shell::page_scripts::NAME`
# holding the text of INPUT. Run as: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_text.cmake
file(READ "${INPUT}" text)
string(FIND "${text}" ")KVTEXT\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )KVTEXT\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file instead.\n"
  "#include \"shell/plugins/page_scripts/page_scripts.h\"\n\n"
  "namespace kestrovale::shell::page_scripts {\n"
  "const std::string_view ${NAME} = R\"KVTEXT(${text})KVTEXT\";\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

# Writes OUTPUT, a C++ source that holds every messages/*.txt of FOLDER as it is, by file name:
#   cmake -DFOLDER=<messages folder> -DOUTPUT=<file.cpp> -P embed_messages.cmake
# so that pkgtool carries the default texts and every language, installed or not.
file(GLOB files LIST_DIRECTORIES false "${FOLDER}/*.txt")
list(SORT files)
set(text "// Generated from the messages folder by embed_messages.cmake; do not edit.\n")
string(APPEND text "#include \"message_files.h\"\n\nnamespace setup::pkgtool {\n\n")
string(APPEND text "const std::vector<MessageFile>& MessageFiles() {\n")
string(APPEND text "  static const std::vector<MessageFile> files = {\n")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  file(READ "${file}" content)
  if(content MATCHES "\\)setup_messages\"")
    message(FATAL_ERROR "${file} holds the raw string's delimiter")
  endif()
  string(APPEND text "      {\"${name}\", R\"setup_messages(${content})setup_messages\"},\n")
endforeach()
string(APPEND text "  };\n  return files;\n}\n\n} // namespace setup::pkgtool\n")
# Rewritten only when it changed, so that an unchanged tree rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

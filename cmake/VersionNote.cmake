# quellbar_version_note(TARGET [TYPE n] [FLAGS n] [TRANSLATION hex8] [STRINGS Key=Value ...])
#   Adds the version record to TARGET as an ELF note (section ".note.quellbar.version", owner
#   "Quellbar", type 1), read back by FileSysInfo. TYPE 2 is a library, 1 a program; FLAGS are the
#   file flags (0x1 debug, 0x2 pre-release, 0x4 patched, 0x8 private, 0x10 info inferred, 0x20 special).
#   The build time is QUELLBAR_BUILD_TIME: SOURCE_DATE_EPOCH when set, else the first configure's time.
set(QUELLBAR_VERSION_NOTE_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/VersionNote.cpp.in")

function(quellbar_version_note target)
  cmake_parse_arguments(Q "" "TYPE;FLAGS;TRANSLATION" "STRINGS" ${ARGN})
  if(NOT DEFINED Q_TYPE)
    set(Q_TYPE 2)
  endif()
  if(NOT DEFINED Q_FLAGS)
    set(Q_FLAGS 0)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
      set(Q_FLAGS 1)
    endif()
  endif()
  if(NOT Q_TRANSLATION)
    set(Q_TRANSLATION "041904E3")
  endif()
  # Fixed at the first configure of a build folder, so that a later configure relinks nothing.
  if(NOT QUELLBAR_BUILD_TIME)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
      set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    else()
      string(TIMESTAMP epoch "%s" UTC)
    endif()
    set(QUELLBAR_BUILD_TIME "${epoch}" CACHE STRING "Build time of the version notes (Unix seconds)")
  endif()
  set(epoch "${QUELLBAR_BUILD_TIME}")
  # a program's file carries its own name, a library's the shared-object name
  if(Q_TYPE EQUAL 1)
    set(original "${target}")
  else()
    set(original "lib${target}.so")
  endif()
  set(strings
    "CompanyName=Quellbar" "FileDescription=${target}" "FileVersion=${PROJECT_VERSION}.0.0"
    "InternalName=${target}" "LegalCopyright=Quellbar developers" "OriginalFilename=${original}"
    "ProductName=Quellbar" "ProductVersion=${PROJECT_VERSION}" ${Q_STRINGS})
  set(desc "\"Translation=${Q_TRANSLATION}\\0\" \"FileFlags=${Q_FLAGS}\\0\" \"FileType=${Q_TYPE}\\0\" \"BuildTime=${epoch}\\0\"")
  foreach(s IN LISTS strings)
    string(REPLACE "\\" "\\\\" s "${s}")
    string(REPLACE "\"" "\\\"" s "${s}")
    string(APPEND desc "\n  \"${Q_TRANSLATION}\\\\${s}\\0\"")
  endforeach()
  set(QUELLBAR_NOTE_DESCRIPTOR "${desc}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_VersionNote.cpp")
  configure_file("${QUELLBAR_VERSION_NOTE_TEMPLATE}" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

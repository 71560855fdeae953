# The web engine links a speech synthesizer: thirteen libraries of voices and lexicons,
# a quarter of a million relocations that each of its processes applies at start (about
# 35 ms and 5 MB apiece) for speech the program's pages never ask for. The stand-in is one
# library of empty functions under every name those libraries export, and a link under
# each of their names; the engine's processes load it instead (see speech_stand_in.hpp).
#
# The names are read at configure time from the libraries this build's engine links, and
# read again when the engine's library changes. No stand-in is built when the engine
# links no such library or the tools to read them are missing.
set(MEV_SPEECH_NAMES_FILE ${CMAKE_BINARY_DIR}/generated/speech_stand_in_names.inc)
set(MEV_SPEECH_STAND_IN_DIR ${CMAKE_BINARY_DIR}/no-speech)
set(MEV_SPEECH_LIBRARIES)
set(MEV_SPEECH_FUNCTIONS)

find_library(MEV_WEBKIT_LIBRARY NAMES webkitgtk-6.0 HINTS ${WEBKIT_LIBRARY_DIRS})
find_program(MEV_READELF NAMES readelf)
find_program(MEV_NM NAMES nm)
if(MEV_WEBKIT_LIBRARY AND MEV_READELF AND MEV_NM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MEV_WEBKIT_LIBRARY})
  execute_process(COMMAND ${MEV_READELF} -d ${MEV_WEBKIT_LIBRARY} OUTPUT_VARIABLE dynamic
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    string(REGEX MATCHALL "\\[libflite[^]]*\\]" needed "${dynamic}")
    get_filename_component(engine_dir ${MEV_WEBKIT_LIBRARY} DIRECTORY)
    foreach(entry ${needed})
      string(REGEX REPLACE "^\\[(.*)\\]$" "\\1" soname "${entry}")
      find_file(found_${soname} NAMES ${soname} NO_CACHE
                HINTS ${engine_dir} /lib/${CMAKE_LIBRARY_ARCHITECTURE} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
      if(NOT found_${soname})
        set(MEV_SPEECH_LIBRARIES)
        break()
      endif()
      list(APPEND MEV_SPEECH_LIBRARIES ${soname})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${found_${soname}})
      execute_process(COMMAND ${MEV_NM} -D --defined-only ${found_${soname}} OUTPUT_VARIABLE symbols ERROR_QUIET)
      # Functions only ("T", "W", "i"): the voices' data are what the stand-in leaves out.
      string(REGEX MATCHALL "[0-9a-f]+ [TWi] [A-Za-z_][A-Za-z0-9_]*" functions "${symbols}")
      foreach(line ${functions})
        string(REGEX REPLACE "^[0-9a-f]+ [TWi] " "" name "${line}")
        list(APPEND MEV_SPEECH_FUNCTIONS ${name})
      endforeach()
    endforeach()
  endif()
endif()
list(REMOVE_DUPLICATES MEV_SPEECH_FUNCTIONS)
list(SORT MEV_SPEECH_FUNCTIONS)

set(text "// Made by cmake/speech_stand_in.cmake from the libraries the web engine links.\n")
foreach(soname ${MEV_SPEECH_LIBRARIES})
  string(APPEND text "MEV_SPEECH_LIBRARY(\"${soname}\")\n")
endforeach()
foreach(name ${MEV_SPEECH_FUNCTIONS})
  string(APPEND text "MEV_SPEECH_FUNCTION(${name})\n")
endforeach()
file(CONFIGURE OUTPUT ${MEV_SPEECH_NAMES_FILE} CONTENT "${text}")

if(MEV_SPEECH_LIBRARIES AND MEV_SPEECH_FUNCTIONS)
  list(GET MEV_SPEECH_LIBRARIES 0 first)
  add_library(mev_speech_stand_in SHARED ${MEV_SOURCE_DIR}/src/speech_stand_in.c)
  target_include_directories(mev_speech_stand_in PRIVATE ${CMAKE_BINARY_DIR}/generated)
  # Never instrumented: the engine's processes that load it carry no sanitizer runtime.
  set_property(TARGET mev_speech_stand_in PROPERTY COMPILE_OPTIONS -Wall -Wextra)
  set_property(TARGET mev_speech_stand_in PROPERTY LINK_OPTIONS "")
  set_target_properties(mev_speech_stand_in PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${first}
                                                       NO_SONAME ON
                                                       LIBRARY_OUTPUT_DIRECTORY ${MEV_SPEECH_STAND_IN_DIR})
  # The C library is named though nothing of it is called, as every library names it.
  target_link_options(mev_speech_stand_in PRIVATE -Wl,-soname,${first} LINKER:--no-as-needed)
  set(MEV_SPEECH_LINKS)
  foreach(soname ${MEV_SPEECH_LIBRARIES})
    if(NOT soname STREQUAL first)
      add_custom_command(TARGET mev_speech_stand_in POST_BUILD
                         COMMAND ${CMAKE_COMMAND} -E create_symlink ${first} ${MEV_SPEECH_STAND_IN_DIR}/${soname}
                         VERBATIM)
      list(APPEND MEV_SPEECH_LINKS ${MEV_SPEECH_STAND_IN_DIR}/${soname})
    endif()
  endforeach()
  set(MEV_SPEECH_STAND_IN_BUILT ON)
else()
  set(MEV_SPEECH_STAND_IN_BUILT OFF)
endif()

# helper_debian_copyright(OUT): writes the package's machine-readable
# copyright file: the project's own paragraph, then one paragraph for each
# part of another project that is compiled into the program: the Wayland
# protocol descriptions the client code is generated from (their notice is
# taken from the <copyright> element, so a new protocol file is covered
# without an edit here) and the header-only JSON library.
function(helper_debian_copyright out)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/copyright.head ${out} @ONLY)

  file(GLOB_RECURSE protocols CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
       ${PROJECT_SOURCE_DIR}/helper/*.xml)
  list(FILTER protocols INCLUDE REGEX "/protocols/[^/]*\\.xml$")
  foreach(protocol IN LISTS protocols)
    file(READ ${PROJECT_SOURCE_DIR}/${protocol} xml)
    if(NOT xml MATCHES "<copyright>(.*)</copyright>")
      message(FATAL_ERROR "${protocol} has no <copyright> element")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" notice)
    # The holders' lines, then the licence text as a DEP-5 block: one leading
    # space on every line, an empty line written as " .".
    set(holders "")
    set(licence "")
    string(REPLACE "\n" ";" lines "${notice}")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line MATCHES "^Copyright (©|\\(c\\)|\\(C\\))? *(.*)")
        string(APPEND holders "\n ${CMAKE_MATCH_2}")
      elseif(line STREQUAL "")
        string(APPEND licence "\n .")
      else()
        string(APPEND licence "\n ${line}")
      endif()
    endforeach()
    string(REGEX REPLACE "^\n \\.(\n \\.)*" "" licence "${licence}")
    get_filename_component(name ${protocol} NAME_WE)
    file(APPEND ${out} "\nFiles: ${protocol}\n"
         "Comment: the program contains client code generated from this file.\n"
         "Copyright:${holders}\nLicense: ${name}-notice${licence}\n")
  endforeach()

  # The JSON library is compiled in from its headers; its holders are read
  # from the Debian package's own copyright file.
  set(json /usr/share/doc/nlohmann-json3-dev/copyright)
  if(EXISTS ${json})
    file(STRINGS ${json} lines)
    set(holders "")
    set(take FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^Files: (\\*|include/)")
        set(take TRUE)
      elseif(take AND line MATCHES "^Copyright: (.*)")
        string(APPEND holders "\n ${CMAKE_MATCH_1}")
        set(take FALSE)
      endif()
    endforeach()
    file(APPEND ${out} "\nFiles: /usr/include/nlohmann/*\n"
         "Comment: compiled into the program from the Debian package nlohmann-json3-dev.\n"
         "Copyright:${holders}\nLicense: Expat\n")
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/expat.txt expat)
    file(APPEND ${out} "${expat}")
  endif()
endfunction()

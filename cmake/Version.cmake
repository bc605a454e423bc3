# The version lives in plugin/version.h, the string the module's table
# carries; the project, and through it the host's --version, the Debian
# package and the Windows archive, take it from there. Run as a script
# (cmake -P cmake/Version.cmake) it prints the version.
set(corvane_version_header ${CMAKE_CURRENT_LIST_DIR}/../plugin/version.h)
file(STRINGS ${corvane_version_header} corvane_version_line REGEX "^#define CORVANE_VERSION ")
if(NOT corvane_version_line MATCHES "\"([0-9]+\\.[0-9]+\\.[0-9]+)\"")
  message(FATAL_ERROR "no CORVANE_VERSION \"X.Y.Z\" in ${corvane_version_header}")
endif()
set(CORVANE_VERSION ${CMAKE_MATCH_1})
foreach(part MAJOR MINOR PATCH)
  file(STRINGS ${corvane_version_header} line REGEX "^#define CORVANE_VERSION_${part} ")
  string(REGEX REPLACE "^#define CORVANE_VERSION_${part} +" "" number "${line}")
  list(APPEND corvane_version_numbers "${number}")
endforeach()
list(JOIN corvane_version_numbers "." corvane_version_joined)
if(NOT corvane_version_joined STREQUAL CORVANE_VERSION)
  message(FATAL_ERROR "the version numbers ${corvane_version_joined} in ${corvane_version_header} differ from CORVANE_VERSION ${CORVANE_VERSION}")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${CORVANE_VERSION})
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvane_version_header})
endif()

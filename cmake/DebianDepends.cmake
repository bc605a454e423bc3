# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): the
# package's Depends, from the libraries the shipped binaries link against as
# dpkg-shlibdeps finds them. CPack's own dpkg-shlibdeps step would also add
# ldconfig calls for any library below /usr/lib, which the module, a plug-in
# no program links against, does not need.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
set(binaries)
foreach(path IN LISTS staged)
  if(path MATCHES "/bin/corvane$|\\.auo$")
    list(APPEND binaries ${path})
  endif()
endforeach()
# dpkg-shlibdeps reads the package's name from a control file.
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O ${binaries}
                WORKING_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}
                OUTPUT_VARIABLE found RESULT_VARIABLE failed ERROR_VARIABLE said)
file(REMOVE_RECURSE ${CPACK_TEMPORARY_DIRECTORY}/debian)
if(failed OR NOT found MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${binaries}: ${said}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")

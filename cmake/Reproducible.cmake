# Builds that depend on neither the folders they ran in nor the time: two
# builds of one commit give the same bytes, so the Windows archive carries
# the very module the Windows tests passed and a published checksum can be
# checked against a rebuild. Debug information names the sources relative
# to the tree and the build folder as "build"; the later map, the build
# folder inside the tree, takes precedence.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
if(WIN32)
  # Otherwise the linker stamps the link's time into the PE headers.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

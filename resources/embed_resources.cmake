# Turns the compiled resources (INPUT, a .res file) into a C++ source
# (OUTPUT) defining them as bytes, for builds whose modules have no resource
# section. Run with cmake -P.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include <stddef.h>
extern const unsigned char corvane_resources[] = {
${bytes}
};
extern const size_t corvane_resources_size = sizeof corvane_resources;
")

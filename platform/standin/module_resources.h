// The module's compiled resources, as the resource compiler wrote them,
// linked into the module on platforms without resource sections.
#ifndef CORVANE_PLATFORM_STANDIN_MODULE_RESOURCES_H
#define CORVANE_PLATFORM_STANDIN_MODULE_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

#define RT_DIALOG_ID 5
#define RT_MANIFEST_ID 24

// Returns the bytes of the resource of numeric type `type` whose name is
// `name` (compared without regard to ASCII case, as Windows does) and their
// count in `*size`, or null. The bytes live as long as the module.
const unsigned char* FindModuleResource(uint16_t type, const char* name, size_t* size);

#endif

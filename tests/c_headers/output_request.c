/* plugin/interface/output_request.h alone, compiled as C99 with every warning an error. */
#include "plugin/interface/output_request.h"

int OutputRequestCompilesAsC(const OutputRequest* request);
int OutputRequestCompilesAsC(const OutputRequest* request) {
  GetFrameCallback get_frame = request->get_frame;
  return request->width + (get_frame != NULL);
}

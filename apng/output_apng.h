// The output routine: one export, frame by frame, into one APNG file.
#ifndef CORVANE_APNG_OUTPUT_APNG_H
#define CORVANE_APNG_OUTPUT_APNG_H

#include "plugin/interface/output_request.h"

extern "C" {
// Writes every frame of `request` to request->save_path as an APNG, front to
// back into whatever the path names (a file, a device, a pipe). Returns 1
// when the file is complete (also when the host stopped the export early: the
// file then holds the frames written so far; stopped before the first frame,
// a file this call created is removed); 0 when the request is unusable (no
// file is created then), the file cannot be written, or a frame cannot be
// encoded (the chunks written so far stay). The host keeps ownership of the
// request and the frames.
int OutputApng(OutputRequest* request);
}

#endif

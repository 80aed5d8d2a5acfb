// The DXVA2 module's messages go to FFmpeg's log: at verbose level when the record asks for
// automatic hardware acceleration (a failure only means software decoding), else as errors.
#pragma once

struct InputStream;

void Dxva2Log(const InputStream* record, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/*
 * Formats a printf-style message and hands it to FFmpeg's log with no logging context, at a level
 * chosen from the record.
 */
#include "dxva2_log.h"

#include <stdarg.h>

extern "C" {
#include <libavutil/log.h>
}

#include "input_stream.h"

void Dxva2Log(const InputStream* record, const char* format, ...) {
  // A null record, or any kind other than HWACCEL_AUTO, logs at error level.
  int level = record != nullptr && record->hwaccelKind == HWACCEL_AUTO ? AV_LOG_VERBOSE
                                                                       : AV_LOG_ERROR;
  va_list arguments;
  va_start(arguments, format);
  av_vlog(nullptr, level, format, arguments);
  va_end(arguments);
}

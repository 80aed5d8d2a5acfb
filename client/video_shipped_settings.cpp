// The video path of the program the build ships: the specified pauses, the platform's decoder
// service, no observer. No environment is read here.
#include "video_test_settings.h"

DWORD RebuildPauseMs(DWORD specifiedMs) { return specifiedMs; }

GetDecoderServiceFn DecoderServiceOverride(void) { return nullptr; }

void PictureShown(uint32_t) {}

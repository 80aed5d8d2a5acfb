// The streaming client's own readers of outside data: the audio path behind the core (its two
// rings and the decoder's step), "Kestrio.ini", and the side channels' replies (the server-
// operation poll, the cursor-push header and its PNG body).
#pragma once

#include "mutation_run.h"

extern const MutationReader kAudioRingReader;
extern const MutationReader kSettingsFileReader;
extern const MutationReader kServerOperationReader;
extern const MutationReader kCursorPushReader;

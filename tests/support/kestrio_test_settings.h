// The test build of the streaming client (the test programs, the benchmarks and the Kestrio.exe
// beside the tests): the settings of stream/test_settings.h and client/video_test_settings.h read
// from the process environment, and an observer of the pictures shown. The program the build
// ships has none of this.
//
// KESTRIO_TEST_ENET_WAIT_MS: a positive whole number of milliseconds that replaces the 10000-ms
// waits of the ENet channels, so that tests of silent or missing hosts finish quickly. Read at
// each wait. Unset, empty or not a positive number: 10000.
//
// KESTRIO_TEST_STATS_SECOND_MS: a positive whole number of milliseconds that the statistics
// threads take for one second in each of their pauses. Read at each pause. Unset, empty or not
// a positive number: 1000.
//
// KESTRIO_TEST_INPUT_SEND_PAUSE_MS: a positive whole number of milliseconds that the input
// sender pauses before each packet it sends, so that tests can keep input waiting in its queue.
// Read before each packet. Unset, empty or not a positive number: no pause.
//
// KESTRIO_TEST_REBUILD_PAUSE_MS: a whole number of milliseconds (0 allowed) that replaces each
// of the render thread's rebuild pauses (200, 2000 and 5000 ms). Read once, at the first pause.
//
// KESTRIO_TEST_DXVA2_SERVICE_DLL: the path of a DLL whose export "GetDecoderService" (a
// GetDecoderServiceFn, cdecl) replaces the platform's decoder service for the whole run. Read
// once, at the first request for a decoder service. A DLL that cannot be loaded, or lacks the
// export, leaves the platform's service in place.
//
// KESTRIO_TEST_TIMER_RECORD: the path of a file to which each timer-resolution request
// (client/timer_period.h) appends a line, "begin ms=M result=R us=N" or "end ms=M result=R
// us=N": the resolution asked for, the system's answer, and the performance counter in
// microseconds at the answer, as the stream-host double's record gives it ("us="), so that a test
// can tell which came first. Read at each request. Unset: nothing is noted.
//
// KESTRIO_TEST_END_RECORD: the path of a file to which the test build appends one line when the
// client reaches its own last step before it ends the process at once, and one when its crash
// filter is reached, before the dump:
//   end pid=N code=C
//   crash pid=N code=0xXXXXXXXX address=0xXXXXXXXX base=0xXXXXXXXX in-program=0|1
// base is where the module (or mapping) holding the faulting address begins; in-program tells
// whether the address lies in the program's own image, its code and the libraries linked into
// it. Read at each of these moments. Unset: nothing is written.
#pragma once

#include <stdint.h>

#define ENET_WAIT_ENV_VAR "KESTRIO_TEST_ENET_WAIT_MS"
#define STATS_SECOND_ENV_VAR "KESTRIO_TEST_STATS_SECOND_MS"
#define INPUT_SEND_PAUSE_ENV_VAR "KESTRIO_TEST_INPUT_SEND_PAUSE_MS"
#define REBUILD_PAUSE_ENV_VAR "KESTRIO_TEST_REBUILD_PAUSE_MS"
#define DXVA2_SERVICE_DLL_ENV_VAR "KESTRIO_TEST_DXVA2_SERVICE_DLL"
#define DXVA2_SERVICE_DLL_EXPORT "GetDecoderService"
#define TIMER_RECORD_ENV_VAR "KESTRIO_TEST_TIMER_RECORD"
#define END_RECORD_ENV_VAR "KESTRIO_TEST_END_RECORD"

// Called by PictureShown when set: a benchmark times the way from datagram to screen with it.
extern void (*g_pictureShownObserver)(uint32_t frameNumber);

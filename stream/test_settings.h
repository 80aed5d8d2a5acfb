// Settings that only tests use, each read in this one place.
//
// KESTRIO_TEST_ENET_WAIT_MS: a positive whole number of milliseconds that replaces the
// 10000-ms waits of the ENet channels (the connect waits of the control stream and of both
// side channels, and the control stream's reply wait), so that tests of silent or missing
// hosts finish quickly. Unset, empty or not a positive number: 10000.
//
// KESTRIO_TEST_STATS_SECOND_MS: a positive whole number of milliseconds that the statistics
// threads take for one second in each of their pauses (10 s, 5 s, 2 s and 1 s become 10, 5, 2
// and 1 times it), so that their reports come quickly. Unset, empty or not a positive number:
// 1000.
//
// KESTRIO_TEST_INPUT_SEND_PAUSE_MS: a positive whole number of milliseconds that the input
// sender pauses before each packet it sends, so that tests can keep input waiting in its queue
// as a loaded machine would. Unset, empty or not a positive number: no pause.
#pragma once

#include <windows.h>

enum {
  CONTROL_STREAM_WAIT_MS = 10000,
  STATISTICS_SECOND_MS = 1000,
};

// Read at each call, so a test may change the setting between waits.
DWORD ControlStreamWaitMs(void);
DWORD StatisticsSecondMs(void);
DWORD InputSendPauseMs(void);

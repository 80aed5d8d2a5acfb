#pragma once

#define LAYER_TEST_DIALOG 201
#define LAYER_TEST_UNKNOWN_CONTROL_DIALOG 202
#define LAYER_TEST_CONTROL_ID 1000
// The fake remote-desktop control, registered in the prefix of the run.
#define LAYER_TEST_CONTROL_CLASS "{54D38BF7-B1EF-4479-9674-1BD6EA465258}"
// A class id that nothing registers.
#define LAYER_TEST_UNKNOWN_CLASS "{11111111-2222-3333-4444-555555555555}"

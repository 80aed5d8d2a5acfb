#include <windows.h>

#include "connection.h"
#include "core_log.h"
#include "platform.h"

void TerminationThreadProc(void* context) {
  ConnListenerConnectionEnded callback = g_clientTerminatedCallback;
  if (callback != nullptr) {
    callback(g_terminationError);
  }
}

void InternalConnectionTerminated(int error) {
  // Test and set in one step: of many threads failing at once exactly one gets through.
  if (InterlockedCompareExchange(&g_connectionTerminating, CONNECTION_TERMINATING_BY_REPORT,
                                 CONNECTION_TERMINATING_CLEAR) != CONNECTION_TERMINATING_CLEAR) {
    return;
  }
  g_terminationError = error;

  // The reporting thread must never wait for the application, hence a thread of its own that
  // nobody joins.
  PltThread thread = {};
  if (PltStartThread(TerminationThreadProc, nullptr, &thread) != 0) {
    CoreLog("Failed to create termination thread: %d\n", -1);
    // The application has not been told: let a later report try again, unless the teardown
    // has marked the connection meanwhile.
    InterlockedCompareExchange(&g_connectionTerminating, CONNECTION_TERMINATING_CLEAR,
                               CONNECTION_TERMINATING_BY_REPORT);
    return;
  }
  CloseHandle(thread.handle);
}

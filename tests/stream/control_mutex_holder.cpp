/*
 * Takes g_controlEnetMutex on a worker thread, which sets a temporary event once it owns it and
 * releases it only after the destructor sets release_; the destructor then joins, since a Win32
 * mutex can only be released by its owning thread.
 */
#include "control_mutex_holder.h"

#include "control_stream.h"

ControlMutexHolder::ControlMutexHolder() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this, held] {
    WaitForSingleObject(g_controlEnetMutex, INFINITE);
    SetEvent(held);
    WaitForSingleObject(release_, INFINITE);
    ReleaseMutex(g_controlEnetMutex);
  });
  WaitForSingleObject(held, INFINITE);
  CloseHandle(held);
}

ControlMutexHolder::~ControlMutexHolder() {
  SetEvent(release_);
  thread_.join();
  CloseHandle(release_);
}

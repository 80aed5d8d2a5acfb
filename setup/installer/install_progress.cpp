/*
 * Pure arithmetic for the progress page: a capped percentage, a placeholder step, and the ending
 * chosen from the worker's result and its counters.
 */
#include "install_progress.h"

int InstallPercent(uint64_t copied, uint64_t total) {
  if (total == 0) return 0;
  uint64_t percent = copied * 100 / total;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

int NextPlaceholderPercent(int current) {
  int next = current + 20;
  return next > 99 ? 99 : next;
}

InstallEnd ChooseInstallEnd(bool workerCopied, uint64_t copied, uint64_t counted) {
  if (!workerCopied) return INSTALL_END_KEEP_SHOWING;
  return copied >= counted ? INSTALL_END_FINISH : INSTALL_END_FALL_BACK;
}

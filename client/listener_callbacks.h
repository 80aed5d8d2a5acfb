// The client's listener table: the core reports its stages and connection state here,
// and both halves of the program log through its log slot.
#pragma once

#include "callbacks.h"

void OnStageStarting(int stage);
void OnStageComplete(int stage);
void OnStageFailed(int stage, int error);
void OnConnectionStarted(void);
void OnConnectionTerminated(int error);
void OnListenerSlot5(void);
void OnListenerSlot6(void);

// A message box "出错:0x<code>。" titled "Error" for a non-zero code; nothing for 0.
void ShowErrorCode(int code);

// What WinMain points g_listenerTable at; the core copies it by value at start.
extern ConnectionListenerCallbacks g_clientListenerCallbacks;

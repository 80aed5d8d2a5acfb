/*
 * Binds a DispatchDriver to one hosted control of a dialog; Move finds the control's site again by
 * id on each call.
 */
#include "mstscax1.h"

#include "dialog_layer/dialog.h"

bool CMstscax1::Bind(const Dialog& dialog, int id) {
  ControlSite* site = dialog.Control(id);
  if (site == nullptr) return false;
  dialog_ = &dialog;
  id_ = id;
  window_ = site->Window();
  AttachDispatch(site->Dispatch());
  return true;
}

void CMstscax1::Move(const RECT& rect) {
  ControlSite* site = dialog_ != nullptr ? dialog_->Control(id_) : nullptr;
  if (site != nullptr) site->Move(rect);
}

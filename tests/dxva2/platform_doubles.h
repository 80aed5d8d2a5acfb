// Stand-ins for the platform calls of the DXVA2 module that the fake decoder service does not
// cover: a Direct3D object that keeps count of itself (so a test can tell that the module let go
// of it and of every device made from it) or that refuses to create devices, a device manager
// that refuses one step, and libraries or entry points that cannot be found.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <dxva2api.h>

#include <string>

// Where a scripted failure of the device set-up sits.
enum PlatformFailure {
  FAIL_NOTHING,
  FAIL_LOAD_D3D9,
  FAIL_LOAD_DXVA2,
  FAIL_FIND_DIRECT3DCREATE9,
  FAIL_FIND_DEVICE_MANAGER,
  FAIL_DIRECT3DCREATE9,
  FAIL_CREATE_DEVICE,
  FAIL_CREATE_DEVICE_MANAGER,
  FAIL_RESET_DEVICE,
  FAIL_OPEN_DEVICE_HANDLE,
};

// Points the module's loader, Direct3D and device-manager calls at the doubles with this failure.
// Every Direct3D object and device manager made from now on is tracked.
void UsePlatformDoubles(PlatformFailure failure);
// The module's platform calls as they were before any double.
void UseRealPlatform(void);

// Drop the doubles' own references to the device managers, and to the Direct3D objects, made
// since UsePlatformDoubles; true when each was the last one. Managers keep their device, and
// devices their Direct3D object, alive: release the managers first, then the fake decoder
// service's references, then the Direct3D objects.
bool ReleaseTrackedManagers(std::string* detail);
bool ReleaseTrackedD3DObjects(std::string* detail);

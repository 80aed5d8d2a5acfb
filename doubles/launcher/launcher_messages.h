// Window messages between the launcher and the streaming client, numbered where the client
// keeps them. The code travels in wParam, its value in lParam.
#pragma once

#include "../../stream/launcher_notice.h"

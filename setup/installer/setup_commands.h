// The commands the installer runs hidden (through the system's command interpreter), and the
// setup package's image names. The wildcards are the point: the launcher and the setup package
// carry version suffixes.
#pragma once

#define END_SPLASH_COMMAND L"cmd /c TASKKILL /F /IM Brimlo.exe"
#define END_LAUNCHER_COMMAND L"cmd /c taskkill /F /IM Halvane*"
#define END_SETUP_PACKAGE_COMMAND L"cmd /c taskkill /F /IM QuelinNorvex_setup*"
// Image names of the setup package start with this (any case).
#define SETUP_PACKAGE_IMAGE_PREFIX L"QuelinNorvex_setup"

// The one way the Windows backend includes the system's headers: wide-character calls, no
// min/max macros, and the macros that would rename our own functions taken away again.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
// After <windows.h>: the owner of a file (GetSecurityInfo).
#include <aclapi.h>
// After <windows.h>: the request for a reparse point's data (FSCTL_GET_REPARSE_POINT).
#include <winioctl.h>
// The common controls of the fatal box (comctl32 version 6, named by the manifest).
#include <commctrl.h>

// The status of the calling thread's last failed system call, finer than GetLastError's code
// (ntdll, every Windows has it).
extern "C" __declspec(dllimport) LONG NTAPI RtlGetLastNtStatus();

// <windows.h> maps these names onto its A/W functions (or, for Yield, onto nothing); the
// platform headers use them for functions and methods of their own.
#undef FindFirstFile
#undef GetClassName
#undef Yield

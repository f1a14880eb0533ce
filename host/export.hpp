// Symbol visibility of the host runtime library (duvak_host).
#pragma once

#if defined(DUVAK_HOST_STATIC)
#define DUVAK_HOST_API
#elif defined(_WIN32)
#if defined(DUVAK_HOST_BUILD)
#define DUVAK_HOST_API __declspec(dllexport)
#else
#define DUVAK_HOST_API __declspec(dllimport)
#endif
#else
#define DUVAK_HOST_API __attribute__((visibility("default")))
#endif

// Stop-gap Windows scalar types for the GDI+ half until the shared types header is merged.
#pragma once

#include <cstdint>

typedef int32_t INT;
typedef uint32_t UINT;
typedef uint32_t UINT32;
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef uintptr_t ULONG_PTR;
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID CLSID;
struct DvDC;
typedef DvDC *HDC;

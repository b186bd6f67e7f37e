// Basic types of the host SDK as the plug-in uses them.
#pragma once

#include <cstdint>

typedef int BOOL;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef uint32_t ULONG;  // 32 bits, as on the original platform
typedef wchar_t MCHAR;
typedef int TimeValue;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define HOST_EXPORT __attribute__((visibility("default")))

// One pixel as linear floats.
struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
    BMM_Color_fl() = default;
    BMM_Color_fl(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// One pixel as 16-bit unsigned values (0..65535).
struct BMM_Color_64 {
    WORD r = 0, g = 0, b = 0, a = 0;
};

// One pixel as bytes, in the order blue, green, red, alpha (a device-independent bitmap's order).
struct BMM_Color_32 {
    BYTE b = 0, g = 0, r = 0, a = 0;
};

struct Point2 {
    float x = 0, y = 0;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
};

// Basic types of the host SDK as the plug-in uses them; the Win32 types it
// shares with the system come from platform/win32/win32_types.h.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

typedef wchar_t MCHAR;
typedef int TimeValue;

#ifndef HOST_EXPORT
#define HOST_EXPORT __attribute__((visibility("default")))
#endif

// Class and interface identifiers: two 32-bit words.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0, b_ = 0;
};
typedef Class_ID Interface_ID;
typedef ULONG SClass_ID;

struct IPoint2 {
    int x = 0, y = 0;
};

// A colour as floats with alpha.
struct AColor {
    float r = 0, g = 0, b = 0, a = 1;
};

// A rectangle in pixels, edges included as the host keeps them.
struct Box2 {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Time: ticks, 4800 a second.
constexpr int TIME_TICKSPERSEC = 4800;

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

// Mouse-follow rendering, the user interface's side: whether the renderer
// supports it, whether the user switched it on, and the pointer's pixel sent
// to the library while a render runs.
#pragma once

#include <QPoint>

namespace Keldra2 {

class MouseTracking {
public:
    static bool Supported() { return supported; }
    // Tells the library first, then keeps the value.
    static void SetSupported(bool value);
    static bool Active() { return active; }
    static void SetActive(bool value);
    // The image-A pixel under the pointer (clamped to the image), on every move;
    // sent only while tracking is on and a render runs.
    static void Update(const QPoint& pixel);

private:
    static bool active;
    static bool supported;
};

}  // namespace Keldra2

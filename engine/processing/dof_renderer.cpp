#include "engine/processing/dof_renderer.h"

namespace Keldra2 {

DoFRenderer& DoFRenderer::Instance() {
    static DoFRenderer* renderer = new DoFRenderer;
    return *renderer;
}

}  // namespace Keldra2

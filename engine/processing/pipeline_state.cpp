#include "engine/processing/pipeline_state.h"

namespace Keldra2 {

PipelineState& Pipeline() {
    // Never destroyed: worker threads may still be winding down at exit.
    static PipelineState* state = new PipelineState;
    return *state;
}

std::mutex& ProcessingMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

}  // namespace Keldra2

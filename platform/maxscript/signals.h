// Control transfers of return, exit and continue: thrown to the function or
// loop they leave; never derived from std::exception, never seen by hosts.
#pragma once

#include "platform/maxscript/value.h"

namespace mxs {

struct ReturnSignal {
    Value value;
};
struct ExitSignal {
    Value value;
};
struct ContinueSignal {};

}  // namespace mxs

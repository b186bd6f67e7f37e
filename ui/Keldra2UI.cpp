// The module's shared object is built from the whole keldra_ui library; this
// file anchors the target.
#include "ui/Module.h"

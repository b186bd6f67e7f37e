// The plug-in's shared object is built from the whole engine library; this file
// only anchors the module target.
#include "engine/exports.h"

// Between MAXScript values and function-publishing values.
#pragma once

#include "platform/maxscript/value.h"
#include "platform/sdk/fp_value.h"

namespace mxs {

// Integers, floats, booleans, strings, names, points and colours become the
// plain FPValue types; an array of numbers a float table, of strings a string
// table; anything else TYPE_VALUE. The value itself always travels in `value`.
void ToFPValue(const Value& v, FPValue& out);
// The MAXScript value of an FPValue (the one it carries, when it came from MAXScript).
Value FromFPValue(const FPValue& fp);

}  // namespace mxs

#include "widgets/menu_text.h"

namespace tomeloom {

// Constant-initialised, so that a caller's own static initialisation may size
// it whatever the order in which the files are initialised.
constinit std::vector<ShortString> MenuText;

}  // namespace tomeloom

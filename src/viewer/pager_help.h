// The one text of tomeloom-view's keys: shown by h inside the pager and
// printed by --help; the README's key table says the same.
#pragma once

namespace tomeloom {

// Lines of at most 76 columns, ASCII only, each ending with LF.
extern const char kPagerKeysHelp[];

}  // namespace tomeloom

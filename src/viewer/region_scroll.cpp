#include "viewer/region_scroll.h"

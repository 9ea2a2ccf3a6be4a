#include "viewer/viewer_screen.h"

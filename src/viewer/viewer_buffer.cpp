#include "viewer/viewer_buffer.h"

#include "app/record_frame.h"

namespace tomeloom {

void ShowRecord(uint16_t) {}

void SaveLastSelection() {}

}  // namespace tomeloom

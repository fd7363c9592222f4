// The encoder's last-use pass: FLAG_LAST_USE on each tree's last Original
// record after which no record names its handle, so that the bridge hands
// the tree itself over instead of a copy.
#pragma once
#include "abi/wire.h"

namespace tf::wire {

// A record names a handle as an Original, as a span, as the group whose
// contents a Contents record stands for, or through a Rest inside it, whose
// trees the bridge takes from that group. One pass from the end.
void mark_last_uses(PodVector<Record>& records, const Request& request);

}  // namespace tf::wire

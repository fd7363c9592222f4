// The encoder's last step: the header, the records and the pool as one
// response buffer.
#pragma once
#include <string>

#include "abi/wire.h"

namespace tf::wire {

// The records' buffer becomes the response, so that they are not copied
// on their way out.
ResponseBytes pack_response(PodVector<Record>&& records, const std::string& pool);

}  // namespace tf::wire

#pragma once
// Backend requests complete engine tasks, on a later frame of the client that asked.
#include "platform/backend/Error.h"
#include "platform/engine/Task.h"

namespace backend {

using engine::Promise;
using engine::Task;
using engine::TaskState;

}  // namespace backend

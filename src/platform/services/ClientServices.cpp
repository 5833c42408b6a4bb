/*
 * Logs which service was asked for and on which phone, with "(none)" when no client is current.
 */
#include "platform/services/ClientServices.h"

#include "platform/engine/Log.h"

namespace services::detail {

void ReportMissing(const char* what) {
  engine::Client* c = engine::Client::currentOrNull();
  engine::LogError("No {0} is provided for phone '{1}'", what, c ? c->name() : std::string("(none)"));
}

}  // namespace services::detail

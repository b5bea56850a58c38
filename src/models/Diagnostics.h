#pragma once

#include <exception>

namespace lucivolt {

// Writes one diagnostic record of a failure to stderr: where it was caught, its kind and its
// text.
void reportFailure(const char* where, const std::exception& failure);
void reportUnknownFailure(const char* where);
// A lost link that the run tries to ride through: said as such, never as a failure of the run
// ("Lucivolt: Lifetime measurement: link lost, reconnecting: ConnectionFailure: ...").
void reportLinkLost(const char* where, const std::exception& failure);

} // namespace lucivolt

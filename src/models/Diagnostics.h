#pragma once

#include <exception>

namespace lucivolt {

// Writes one diagnostic record of a failure to stderr: where it was caught, its kind and its
// text.
void reportFailure(const char* where, const std::exception& failure);
void reportUnknownFailure(const char* where);

} // namespace lucivolt

/*
 * Writes caught failures to stderr as one record each, naming the kind from the program's own
 * Failure type where the cast succeeds and from the runtime type otherwise.
 */
#include "models/Diagnostics.h"

#include "core/Errors.h"

#include <cstdio>
#include <typeinfo>

namespace lucivolt {

void reportFailure(const char* where, const std::exception& failure) {
    const auto* known = dynamic_cast<const Failure*>(&failure);
    // typeid sees the object's dynamic type through the reference; the spelling of its name
    // depends on the compiler.
    const char* kind = known ? known->kind() : typeid(failure).name();
    std::fprintf(stderr, "Lucivolt: %s failed: %s: %s\n", where, kind, failure.what());
    std::fflush(stderr);
}

void reportLinkLost(const char* where, const std::exception& failure) {
    const auto* known = dynamic_cast<const Failure*>(&failure);
    const char* kind = known ? known->kind() : typeid(failure).name();
    std::fprintf(stderr, "Lucivolt: %s: link lost, reconnecting: %s: %s\n", where, kind,
                 failure.what());
    std::fflush(stderr);
}

void reportUnknownFailure(const char* where) {
    std::fprintf(stderr, "Lucivolt: %s failed: unknown failure\n", where);
    std::fflush(stderr);
}

} // namespace lucivolt

/*
 * Keeps a failure's message both as what() text and as QString.
 */
#include "core/Errors.h"

namespace lucivolt {

Failure::Failure(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

} // namespace lucivolt

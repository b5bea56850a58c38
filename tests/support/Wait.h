#pragma once

#include <QtCore/qtestsupport_core.h>
#include <functional>

namespace testsupport {

// The one way tests wait: processes the calling thread's events until `done` holds or
// `timeoutMs` pass, and answers `done()`. A time-out is a failure to reach the outcome, never a
// measurement: give it room for a loaded machine.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    return QTest::qWaitFor(done, timeoutMs);
}

} // namespace testsupport

// The system's part of the wait until written bytes have left a serial port, on Windows.
#include "quorbane/SerialLine.h"

#include <chrono>
#include <thread>
#include <windows.h>

namespace quorbane {

SendWait waitUntilSystemSent(QSerialPort& port, Clock::time_point deadline) {
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    if (handle == INVALID_HANDLE_VALUE)
        return SendWait::Failed;
    // The driver's output queue: polled, so that the wait keeps its deadline.
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(handle, &errors, &status))
            return SendWait::Failed;
        if (status.cbOutQue == 0)
            break;
        if (Clock::now() >= deadline)
            return SendWait::TimedOut;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return ::FlushFileBuffers(handle) != 0 ? SendWait::Sent : SendWait::Failed;
}

} // namespace quorbane

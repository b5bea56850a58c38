// The wait until written bytes have left a serial port, on Windows.
#include "quorbane/SerialLine.h"

#include <chrono>
#include <thread>
#include <windows.h>

namespace quorbane {

SendWait waitUntilSent(QSerialPort& port, Clock::time_point deadline) {
    while (port.bytesToWrite() > 0) {
        if (Clock::now() >= deadline)
            return SendWait::TimedOut;
        port.waitForBytesWritten(std::max(1, millisecondsUntil(deadline)));
        const auto error = port.error();
        if (error == QSerialPort::TimeoutError)
            port.clearError();
        else if (error != QSerialPort::NoError)
            return SendWait::Failed;
    }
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

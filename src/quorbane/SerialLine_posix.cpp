// The system's part of the wait until written bytes have left a serial port, on POSIX systems.
#include "quorbane/SerialLine.h"

#include <chrono>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace quorbane {

SendWait waitUntilSystemSent(QSerialPort& port, Clock::time_point deadline) {
    const int fd = static_cast<int>(port.handle());
    if (fd < 0)
        return SendWait::Failed;
    // The system's output queue: polled, so that the wait keeps its deadline. At 9600 baud a
    // byte takes about 1 ms, which is the polling step.
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0)
            return SendWait::Failed;
        if (queued <= 0)
            break;
        if (Clock::now() >= deadline)
            return SendWait::TimedOut;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // What is left is at most the line driver's own buffer: tcdrain waits for it to go out.
    return ::tcdrain(fd) == 0 ? SendWait::Sent : SendWait::Failed;
}

} // namespace quorbane

#pragma once

// Test-board operations. Every operation takes an open device and sends "smartio" commands
// through it; none opens or closes the link. A serial-link failure (SerialFailure) is caught
// where the comment says so; every other failure (a broken TCP link, a reply time-out) passes
// on to the caller.

#include "quorbane/Device.h"

#include <QList>

namespace lucivolt::Smartboardv2 {

// Board pins besides the pixel pins 0-11 (pixel p is pin p - 1).
inline constexpr int EXTERNAL = 12;        // external BNC output
inline constexpr int SMU_SWITCH = 13;      // 0: SMU 1 feeds the board, 1: SMU 2
inline constexpr int LUX_SENSOR = 14;      // external lux sensor, written inverted
inline constexpr int RISER_CONNECTED = 15; // 0: no device holder fitted

// Directions 0 for both pin ports, all pixels off, SMU 1 selected. False only when a direction
// command meets a serial failure (the rest is then skipped).
bool Initialise(quorbane::Device& dev);
// "smartio set value pin {pixel - 1} True|False". False on a serial failure.
bool Pixel(quorbane::Device& dev, int pixel, bool enable);
// Pixel() for each pixel in order; a serial failure ends the loop and gives false.
bool PixelMultiple(quorbane::Device& dev, const QList<int>& pixel_list, bool enable);
// Selects the sensor channel, enables, initialises and sets the resolution of one light sensor.
// Fails with LidOpenFailure when the channel command answers -1; serial failures pass on.
bool initLuxPixel(quorbane::Device& dev, int channel, int lux_sensor, int resolution);
bool ExternalBNC(quorbane::Device& dev, bool enable);
bool SwitchSMU(quorbane::Device& dev, int smu_no);
// Switches the external lux sensor; the pin is written inverted ("True" switches it off).
bool LuxSensor(quorbane::Device& dev, bool enable);
// The riser ID of the fitted device holder; 0 when none is reported or on a serial failure.
int getRiserType(quorbane::Device& dev);
// The riser pin read with both pin ports switched to input (0: no device holder). Every
// failure passes on, so that a broken link is told from a missing holder; a reply that is not
// a number fails with ValueFailure.
int getRiserConnected(quorbane::Device& dev);

// The riser ID read from a formatted "smartio get rbid" reply (exposed for tests).
int riserIdFromReply(const quorbane::Reply& reply);

// Single light-sensor commands. await_reply false sends without awaiting the reply (a switch-off
// after the instrument stopped answering in time); the reply is ignored either way.
// "smartio set channel {channel}"; its reply (-1: the sensor lid is open).
quorbane::Reply selectChannel(quorbane::Device& dev, int channel, bool await_reply = true);
// "smartio set luxenable {lux_sensor} 1|0".
void luxEnable(quorbane::Device& dev, int lux_sensor, bool enable, bool await_reply = true);
// "smartio get lux {lux_sensor}" and "smartio get white {lux_sensor}": the formatted replies.
quorbane::Reply getLux(quorbane::Device& dev, int lux_sensor);
quorbane::Reply getWhite(quorbane::Device& dev, int lux_sensor);

// The commands of Initialise, in order, each sent without awaiting a reply and followed by the
// setting pause: for a caller that sends them one by one and handles each failure itself.
QList<QList<quorbane::Item>> initialiseCommands();

} // namespace lucivolt::Smartboardv2

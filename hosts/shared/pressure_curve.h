// The pressure curve of the pens that report a pressure of their own (a touch,
// an XInput 2 pen, a pen device, the page's pen), never the serial tablet's,
// whose pressure the program's own cuts shape: a share of the device's full
// press in, a share out, through a table sampled from the curve at start; and
// a minimum share below which the tip does not touch the paper.
#pragma once
#include <string>

// The curve named by text: "linear" (the shares as they are), "soft" (light
// presses count for more), "firm" (for less), or points "x:y,x:y,..." from
// 0:... to 1:..., x rising and y never falling, each 0..1. False, with the
// reason in error, for anything else; the curve in use is then unchanged.
bool set_pressure_curve(const std::string& text, std::string& error);
// The share below which the tip does not touch, 0..1 as text ("0.05").
bool set_pressure_minimum(const std::string& text, std::string& error);

// A device's share of its full press, 0..1, through the curve; a negative
// value when it is below the minimum (the tip lifted). Linear with no minimum
// gives the share itself.
double curved_pressure(double share);
// The curve is the linear one (the shares are taken as they are).
bool pressure_curve_is_linear();

// Linear, no minimum.
void reset_pressure_curve();

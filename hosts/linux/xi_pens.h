// Pens of today's tablets on X11, read through XInput 2 beside SDL (which
// gives no pen pressure): pen and eraser devices with an absolute pressure
// axis. The decoding below takes plain device records and events, so it is
// checked without an X server; the X side only fills them in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct XiAxis {
    int number;        // the valuator's number in the device's events
    std::string label; // "Abs Pressure", "Abs X", ... as the server names it
    bool absolute;
    double min, max;
};

struct XiDevice {
    int id;
    std::string name;
    bool slave_pointer; // a physical pointing device (not a master, not a keyboard)
    std::vector<XiAxis> axes;
};

struct XiPen {
    int id;
    std::string name;
    bool eraser;
    int pressure_axis;
    double pressure_min, pressure_max;
};

// The devices that drive the pen: physical pointers with an absolute pressure
// axis whose range is not empty (a tablet's pen, eraser or other tool).
std::vector<XiPen> find_xi_pens(const std::vector<XiDevice>& devices);

enum class XiEventKind : uint8_t { motion, press, release };

struct XiPenEvent {
    XiEventKind kind;
    int device;    // the physical device that sent it
    double x, y;   // in window points
    int button;    // press and release: the button (1 the tip, 2 the first barrel button)
    uint32_t held; // buttons held as the event happened: bit n for button n
    struct Value {
        int axis;
        double value;
    };
    std::vector<Value> values; // the axes the event carries
};

// What the virtual pen is to do: the window point, the switches and the raw
// pressure the tablet's model is to send.
struct XiPenReport {
    double x, y;
    bool tip, side;
    int16_t pressure; // lowest..highest raw pressure while the tip is down, else 0
};

// Turns the pens' events into pen states. The pressure axis's whole range
// maps onto the model's raw pressures with the tip down, lowest to highest.
class XiPenDecoder {
  public:
    void set_pens(const std::vector<XiPen>& pens);
    void set_pressure_range(int16_t lowest, int16_t highest);
    const XiPen* pen(int device) const;
    // True, with the report, for an event of a pen.
    bool take(const XiPenEvent& event, XiPenReport& report);

  private:
    struct Held {
        int device;
        double pressure;
        bool tip, side;
    };
    std::vector<XiPen> pens;
    std::vector<Held> held; // per pen: what its last event left
    int16_t lowest = 0, highest = 255;
};

// The X side. Opens a connection of its own and selects the pens' events on
// the window (SDL's); false where XInput 2 is not there. The pressures go
// from lowest to highest raw pressure.
bool xi_pens_open(unsigned long window, int16_t lowest, int16_t highest);
void xi_pens_close();
// The connection's descriptor, to wait on; -1 when closed.
int xi_pens_fd();
// Whether events wait already read from the connection.
bool xi_pens_pending();

struct XiPenUpdate {
    bool mouse;         // another pointer moved: the mouse is the pen again
    std::string device; // else the pen's name,
    XiPenReport report; // and what it does
};
// Everything that has come, in order.
void xi_pens_read(std::vector<XiPenUpdate>& updates);

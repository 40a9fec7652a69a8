// The X side of the pens: a connection of its own beside SDL's, the pens'
// events selected on SDL's window, and the pointers' motions to tell when the
// mouse takes over again.
#include "linux/xi_pens.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace {

// Null while closed: the functions that can be called then test it first.
Display* display;
::Window target;
int xi_opcode;
XiPenDecoder decoder;

std::vector<XiDevice> query_devices() {
    std::vector<XiDevice> devices;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; info && i < count; ++i) {
        XiDevice d{
            info[i].deviceid, info[i].name ? info[i].name : "", info[i].use == XISlavePointer, {}};
        for (int c = 0; c < info[i].num_classes; ++c) {
            if (info[i].classes[c]->type != XIValuatorClass) continue;
            const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(info[i].classes[c]);
            // An axis without a label has atom 0, which is no valid atom to ask the server about.
            // The returned name is Xlib's memory, freed once the axis holds its own copy.
            char* label = v->label ? XGetAtomName(display, v->label) : nullptr;
            d.axes.push_back(
                {v->number, label ? label : "", v->mode == XIModeAbsolute, v->min, v->max});
            if (label) XFree(label);
        }
        devices.push_back(d);
    }
    if (info) XIFreeDeviceInfo(info);
    return devices;
}

void set_bits(unsigned char* mask, std::initializer_list<int> events) {
    for (int e : events) XISetMask(mask, e);
}

// The pens' own events, every master pointer's motion, and changes of the
// devices (a tablet plugged in, a tool seen for the first time).
void select_events(const std::vector<XiPen>& pens) {
    std::vector<XIEventMask> masks;
    // The masks hold bare pointers into these byte buffers, so the buffers must live until
    // XISelectEvents has read them.
    std::vector<std::vector<unsigned char>> bits;
    bits.reserve(pens.size() + 1);
    bits.emplace_back(XIMaskLen(XI_LASTEVENT), 0);
    set_bits(bits.back().data(), {XI_Motion});
    masks.push_back({XIAllMasterDevices, int(bits.back().size()), bits.back().data()});
    for (const XiPen& p : pens) {
        bits.emplace_back(XIMaskLen(XI_LASTEVENT), 0);
        set_bits(bits.back().data(), {XI_Motion, XI_ButtonPress, XI_ButtonRelease});
        masks.push_back({p.id, int(bits.back().size()), bits.back().data()});
    }
    XISelectEvents(display, target, masks.data(), int(masks.size()));
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask root_mask = {XIAllDevices, int(sizeof hierarchy), hierarchy};
    XISelectEvents(display, DefaultRootWindow(display), &root_mask, 1);
    // Requests wait in Xlib's output buffer; without the flush the selection might not reach the
    // server before the caller sleeps on the descriptor.
    XFlush(display);
}

// Runs at opening and again at each hierarchy change. set_pens replaces the list, so pointers got
// earlier from decoder.pen must not be used afterwards.
void rescan() {
    std::vector<XiPen> pens = find_xi_pens(query_devices());
    decoder.set_pens(pens);
    select_events(pens);
}

XiPenEvent to_pen_event(const XIDeviceEvent& ev) {
    XiPenEvent e;
    e.kind = ev.evtype == XI_ButtonPress     ? XiEventKind::press
             : ev.evtype == XI_ButtonRelease ? XiEventKind::release
                                             : XiEventKind::motion;
    e.device = ev.sourceid;
    e.x = ev.event_x, e.y = ev.event_y;
    e.button = ev.evtype == XI_Motion ? 0 : ev.detail;
    e.held = 0;
    // mask_len counts bytes, hence the 8; the cap of 32 is the width of held. Button 1 alone gives
    // held = 2.
    for (int b = 0; b < 32 && b < ev.buttons.mask_len * 8; ++b)
        if (XIMaskIsSet(ev.buttons.mask, b)) e.held |= 1u << b;
    const double* value = ev.valuators.values;
    // The values are packed: one for each bit set in the mask, none for the gaps. With bits 0, 1
    // and 3 set, the third value belongs to axis 3, so the pointer moves on only at a set bit.
    for (int a = 0; a < ev.valuators.mask_len * 8; ++a)
        if (XIMaskIsSet(ev.valuators.mask, a)) e.values.push_back({a, *value++});
    return e;
}

} // namespace

// Closes any earlier connection first, so it can be called again. The target window and the
// pressure range are set before rescan, which selects events on that window. If the extension is
// not usable the connection is closed again and the state is as before opening.
bool xi_pens_open(unsigned long window, int16_t lowest, int16_t highest) {
    xi_pens_close();
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    // Its loss is the window's too, which then ends the run (see window.cpp):
    // the process is not to end from inside Xlib.
    XSetIOErrorExitHandler(
        display, [](Display*, void*) {}, nullptr);
    int event, error, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
        xi_pens_close();
        return false;
    }
    target = window;
    decoder.set_pressure_range(lowest, highest);
    rescan();
    return true;
}

// Also serves as the clean-up of a failed opening and does nothing harmful when already closed.
// With display null, the descriptor is -1 and reading ends at once.
void xi_pens_close() {
    if (display) XCloseDisplay(display);
    display = nullptr;
    decoder.set_pens({});
}

int xi_pens_fd() {
    return display ? ConnectionNumber(display) : -1;
}

// Events that Xlib has already taken off the socket no longer make the descriptor readable, so a
// wait on the descriptor alone could sleep while they sit in the queue.
bool xi_pens_pending() {
    return display && XEventsQueued(display, QueuedAfterFlush) > 0;
}

void xi_pens_read(std::vector<XiPenUpdate>& updates) {
    // XPending is above zero only when an event is there, so XNextEvent does not block.
    while (display && XPending(display) > 0) {
        XEvent xe;
        XNextEvent(display, &xe);
        XGenericEventCookie* cookie = &xe.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != xi_opcode ||
            !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_HierarchyChanged) {
            rescan();
        } else {
            const auto* ev = static_cast<const XIDeviceEvent*>(cookie->data);
            const XiPen* pen = decoder.pen(ev->sourceid);
            // A pen's motion can come twice: from the pen itself, where both ids are equal, and
            // through its master pointer, where they differ. The first becomes a report; the
            // second is dropped because its source is a known pen. A master's motion from any
            // other source means the mouse.
            bool from_master = ev->deviceid != ev->sourceid;
            if (!(ev->flags & XIPointerEmulated)) {
                XiPenUpdate u = {};
                if (from_master) {
                    // Another pointer moved: the mouse is the pen again.
                    if (!pen) {
                        u.mouse = true;
                        updates.push_back(u);
                    }
                } else if (pen && decoder.take(to_pen_event(*ev), u.report)) {
                    u.device = pen->name;
                    updates.push_back(u);
                }
            }
        }
        // ev points into the cookie's data, so this comes after its last use.
        XFreeEventData(display, cookie);
    }
}

/*
 * Picks the pens out of plain device records and turns their events into pen reports, with no call
 * to X. find_xi_pens makes the list that set_pens stores, and take looks up each event's device in
 * it. The last pressure of each pen stays in held, in a record that take adds at the pen's first
 * event and set_pens discards.
 */
#include "linux/xi_pens.h"
#include "shared/pressure_curve.h"

#include <algorithm>
#include <cmath>

namespace {

bool has_word(std::string text, const char* word) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text.find(word) != std::string::npos;
}

} // namespace

std::vector<XiPen> find_xi_pens(const std::vector<XiDevice>& devices) {
    std::vector<XiPen> pens;
    for (const XiDevice& d : devices) {
        if (!d.slave_pointer) continue;
        for (const XiAxis& a : d.axes)
            if (a.label == "Abs Pressure" && a.absolute && a.max > a.min) {
                pens.push_back({d.id, d.name, has_word(d.name, "eraser"), a.number, a.min, a.max});
                // One entry per device, even if a second axis would match too.
                break;
            }
    }
    return pens;
}

void XiPenDecoder::set_pens(const std::vector<XiPen>& new_pens) {
    pens = new_pens;
    held.clear();
}

void XiPenDecoder::set_pressure_range(int16_t low, int16_t high) {
    lowest = low, highest = high;
}

const XiPen* XiPenDecoder::pen(int device) const {
    for (const XiPen& p : pens)
        if (p.id == device) return &p;
    return nullptr;
}

bool XiPenDecoder::take(const XiPenEvent& e, XiPenReport& report) {
    const XiPen* p = pen(e.device);
    if (!p) return false;
    auto h =
        std::find_if(held.begin(), held.end(), [&](const Held& x) { return x.device == p->id; });
    if (h == held.end()) {
        held.push_back({p->id, p->pressure_min, false, false});
        h = held.end() - 1;
    }
    // An event may carry only the axes that changed, so the stored pressure stays in force when
    // this one is missing.
    for (const XiPenEvent::Value& v : e.values)
        if (v.axis == p->pressure_axis) h->pressure = v.value;
    // The buttons held include the one an event presses or releases only
    // after it: the event's own button says which way it went.
    uint32_t buttons = e.held;
    if (e.kind == XiEventKind::press) buttons |= 1u << e.button;
    if (e.kind == XiEventKind::release) buttons &= ~(1u << e.button);
    h->tip = buttons & (1u << 1);
    h->side = buttons & (1u << 2);
    report.x = e.x, report.y = e.y;
    report.tip = h->tip, report.side = h->side;
    report.pressure = 0;
    if (h->tip) {
        // find_xi_pens admits only max > min, so the divisor is above zero. With raw pressures
        // 0..255, a curved value of 0.5 gives lround(127.5) = 128.
        double f = (h->pressure - p->pressure_min) / (p->pressure_max - p->pressure_min);
        f = curved_pressure(std::clamp(f, 0.0, 1.0));
        if (f < 0)
            report.tip = false; // too light to touch
        else
            report.pressure = int16_t(lowest + std::lround(f * (highest - lowest)));
    }
    return true;
}

/*
 * Turns a pen's raw share of the full press into a shaped one, through one curve shared by the
 * whole program. Text is parsed into points, the points are sampled into a table, and the finished
 * curve replaces the one in use only when the parsing succeeded. A lookup then blends two
 * neighbouring table entries instead of searching the points. The minimum is kept beside the table
 * and tested on the raw share, before the curve.
 */
#include "shared/pressure_curve.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int table_steps = 1024;

struct Curve {
    bool linear = true;
    double table[table_steps + 1] = {};
    double minimum = 0;
};
Curve curve;

struct Point {
    double x, y;
};

// A number 0..1: digits with at most one point, nothing else.
bool read_share(const std::string& text, double& value) {
    if (text.empty() || text.size() > 16) return false;
    int points = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c < '0' || c > '9')
            return false;
    }
    // Signs, exponents and letters are already refused, so strtod sees only digits and a point;
    // ".5" and "1." pass, a lone point has no digit to read.
    if (points > 1 || text == ".") return false;
    value = std::strtod(text.c_str(), nullptr);
    return value >= 0 && value <= 1;
}

bool read_points(const std::string& text, std::vector<Point>& points, std::string& error) {
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t colon = item.find(':');
        Point p;
        if (colon == std::string::npos || !read_share(item.substr(0, colon), p.x) ||
            !read_share(item.substr(colon + 1), p.y)) {
            error = "'" + item + "' is not a point x:y with x and y from 0 to 1";
            return false;
        }
        // Equal x is refused too, since sample() divides by the x distance between neighbours.
        if (!points.empty() && p.x <= points.back().x) {
            error = "the points' x must rise (" + item + ")";
            return false;
        }
        if (!points.empty() && p.y < points.back().y) {
            error = "the curve must never fall (" + item + ")";
            return false;
        }
        points.push_back(p);
        // A trailing comma leads to one more round with an empty item, which fails for want of a
        // colon.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (points.size() < 2 || points.front().x != 0 || points.back().x != 1) {
        error = "the points must run from x 0 to x 1";
        return false;
    }
    return true;
}

// Straight between the points, sampled at every step.
void sample(const std::vector<Point>& points, Curve& into) {
    size_t k = 0;
    for (int i = 0; i <= table_steps; ++i) {
        const double x = double(i) / table_steps;
        while (k + 2 < points.size() && x > points[k + 1].x) ++k;
        const Point &a = points[k], &b = points[k + 1];
        into.table[i] = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
    }
}

// Light presses count for more; the firm curve is its mirror.
const char soft_points[] = "0:0,0.1:0.25,0.25:0.45,0.5:0.7,0.75:0.87,1:1";
const char firm_points[] = "0:0,0.25:0.1,0.45:0.25,0.7:0.5,0.87:0.75,1:1";

} // namespace

bool set_pressure_curve(const std::string& text, std::string& error) {
    Curve made;
    // The minimum is carried over, so the two setters may be called in either order.
    made.minimum = curve.minimum;
    if (text == "linear") {
        curve = made;
        return true;
    }
    const std::string points_text = text == "soft"   ? soft_points
                                    : text == "firm" ? firm_points
                                                     : text;
    std::vector<Point> points;
    if (!read_points(points_text, points, error)) {
        error = "linear, soft, firm or points 0:0,...,1:1; " + error;
        return false;
    }
    made.linear = false;
    sample(points, made);
    curve = made;
    return true;
}

bool set_pressure_minimum(const std::string& text, std::string& error) {
    double value;
    if (!read_share(text, value) || value >= 1) {
        error = "a share of the full press from 0 to below 1, e.g. 0.05";
        return false;
    }
    curve.minimum = value;
    return true;
}

double curved_pressure(double share) {
    if (share < curve.minimum || (curve.minimum > 0 && share <= 0)) return -1;
    if (curve.linear) return share;
    // With the soft curve, 0.3 gives 307.2: entry 307 plus 0.2 of the step to entry 308, about
    // 0.5.
    const double at = share < 0 ? 0 : share > 1 ? table_steps : share * table_steps;
    const int i = int(at);
    // A full press lands on the last entry, which has no neighbour to blend with.
    if (i >= table_steps) return curve.table[table_steps];
    return curve.table[i] + (curve.table[i + 1] - curve.table[i]) * (at - i);
}

bool pressure_curve_is_linear() {
    return curve.linear && curve.minimum == 0;
}

void reset_pressure_curve() {
    curve = Curve{};
}

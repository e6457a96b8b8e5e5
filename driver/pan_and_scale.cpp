// One fixed step of the plot window. Steps are a tenth of the span (a division by 10) or,
// zooming out, an eighth (a division by 8), in single precision from the spans before the
// step.
#include "driver/pan_and_scale.h"

namespace raykite {

void pan_and_scale(float& xmin, float& xmax, float& tmin, float& tmax, std::int16_t move_code) {
    const float w = xmax - xmin;
    const float h = tmax - tmin;
    switch (move_code) {
        case 81: {  // later times
            const float d = h / 10.0f;
            tmin = tmin + d;
            tmax = tmax + d;
            break;
        }
        case 82: {  // smaller offsets
            const float d = w / 10.0f;
            xmin = xmin - d;
            xmax = xmax - d;
            break;
        }
        case 83: {  // earlier times
            const float d = h / 10.0f;
            tmin = tmin - d;
            tmax = tmax - d;
            break;
        }
        case 84: {  // larger offsets
            const float d = w / 10.0f;
            xmin = xmin + d;
            xmax = xmax + d;
            break;
        }
        case 85: {  // zoom in: the left edge stays
            const float dx = w / 10.0f;
            const float dt = h / 10.0f;
            xmax = xmax - (dx + dx);
            tmin = tmin + dt;
            tmax = tmax - dt;
            break;
        }
        case 86: {  // zoom out: every edge moves outward
            const float dx = -(w / 8.0f);
            const float dt = -(h / 8.0f);
            xmin = xmin + dx;
            xmax = xmax - dx;
            tmin = tmin + dt;
            tmax = tmax - dt;
            break;
        }
        default:
            break;
    }
}

}  // namespace raykite

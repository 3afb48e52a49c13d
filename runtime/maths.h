// The BASIC numeric functions: trigonometry in degrees, powers and roots,
// absolute value, integer remainder, random integers, rectangle overlap.
#pragma once

#include "runtime/number.h"

// 180 / pi: angles are divided by it before sin, cos and tan, and the results
// of asin, acos and atan2 multiplied by it.
constexpr Number kDegreesPerRadian = 57.29577951308232;

Number sin_degrees(Number x);
Number cos_degrees(Number x);
Number tan_degrees(Number x);
Number asin_degrees(Number x);   // 90 for x >= 1, -90 for x <= -1
Number acos_degrees(Number x);   // 0 for x >= 1, 180 for x <= -1
Number atan2_degrees(Number y, Number x);
Number power(Number x, Number y);
Number square_root(Number x);
// -x when x < 0, else x unchanged (-0 and NaN come back as they are).
Number abs_number(Number x);
// int(a) % int(b), truncating (the sign of a); 0 when int(b) is 0 or -1.
Number int_remainder(Number a, Number b);
// A random whole number from 0 to n inclusive (0 for n below 1 or NaN).
Number random_int(Number n);
// 1.0 when the rectangles overlap or touch, else 0.0; a negative width or
// height extends a rectangle to the left or upward; NaN anywhere gives 0.0.
Number rectangles_overlap(Number x1, Number y1, Number w1, Number h1, Number x2, Number y2,
                          Number w2, Number h2);

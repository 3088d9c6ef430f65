#pragma once

#include <QString>

namespace vesk::cformat {

// `value` with `decimals` digits after the point, exactly as C's printf "%.Nf" writes it in the
// "C" locale (ties of the exact binary value go to even: 2.25 gives "2.2"), whatever locale the
// process runs in. Not-finite values give "nan", "inf" or "-inf".
QString fixed(double value, int decimals);

// A whole number with at least `width` digits, zero-padded as "%0Nd" writes it.
QString zeroPadded(long long value, int width);

} // namespace vesk::cformat

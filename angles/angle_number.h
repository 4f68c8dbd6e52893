// Number readings inside angle texts, for dmctodeg.
//
//   read_angle_number(text, with_fraction)   one number and whether a minus stood before it
#pragma once

// One number read from the start of a text.
struct angle_number {
    float value; // single precision; beyond its range the value is infinite
    bool minus;  // a minus sign stood as the number's sign (also before no digits)
};

// Leading white space is skipped, then an optional sign and decimal digits;
// with `with_fraction` also an optional decimal point and fraction, where
// the digits on either side of the point may be absent. No exponent. The
// number ends at the first character that cannot continue it; a text
// without digits gives 0. Any number of digits is read without overflow.
angle_number read_angle_number(const char *text, bool with_fraction);

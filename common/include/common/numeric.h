#pragma once
#include <string>
#include <vector>

namespace ee {

// Rounds half-to-even to `ndigits` decimals on the exact binary value of x
// (so round_half_even(2.675, 2) is 2.67 because 2.675 is stored below it).
double round_half_even(double x, int ndigits);

// Base-10 integer with optional sign; white space around it allowed.
// Throws EngineError("...") naming `what` when the text is not one.
long long parse_int(const std::string& text, const std::string& what = "value");
// The same text rules, for a setting that only matters within lo..hi: the
// value is clamped there, and an integer too long for long long saturates
// instead of failing. Text that is no integer still throws.
long long parse_int_clamped(const std::string& text, long long lo, long long hi,
                            const std::string& what = "value");
// Decimal floating-point number (also inf / nan); white space around allowed.
double parse_double(const std::string& text, const std::string& what = "value");

// Linear-interpolation percentile (q in 0..100) of unsorted values.
double percentile(std::vector<double> values, double q);
// Median; the mean of the two middle values for an even count.
double median(std::vector<double> values);

}  // namespace ee

// The one summary line a benchmark prints for each of its side-by-side comparisons, beside its
// own detail; scripts/bench.sh gathers these lines from every benchmark into one table:
//   RATIO|<benchmark>|<what is compared, a / b>|<a> <unit>|<b> <unit>|<a / b>
// Both figures come from the same run of the program.
#pragma once

#include <stdio.h>

inline void PrintRatio(const char* benchmark, const char* compared, double a, double b,
                       const char* unit) {
  // Whole numbers read better for large figures, decimals for small ones.
  const char* format = (a >= 100 || b >= 100) ? "%.0f %s" : "%.2f %s";
  char first[64];
  char second[64];
  snprintf(first, sizeof(first), format, a, unit);
  snprintf(second, sizeof(second), format, b, unit);
  if (b > 0) {
    printf("RATIO|%s|%s|%s|%s|%.2f\n", benchmark, compared, first, second, a / b);
  } else {
    printf("RATIO|%s|%s|%s|%s|-\n", benchmark, compared, first, second);
  }
  fflush(stdout);
}

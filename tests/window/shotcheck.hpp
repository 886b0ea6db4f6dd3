#pragma once
// The picture checker: reads screenshots and tests what each must show. A check file has one check
// a line (`#` starts a comment); regions are in the 1920x1080 reference canvas, scaled to the
// picture:
//   FILE notblank                              many colours, not one flat fill
//   FILE color X0 Y0 X1 Y1 R G B TOL MINFRAC   at least MINFRAC of the region within TOL of R G B (0..255)
//   FILE nocolor X0 Y0 X1 Y1 R G B TOL MAXFRAC at most MAXFRAC of the region within TOL of R G B
//   FILE varied X0 Y0 X1 Y1 MINSTD             luminance spread of the region at least MINSTD (text, shapes)
//   FILE dark X0 Y0 X1 Y1 MAXLUM               mean luminance (0..255) of the region at most MAXLUM (dimmed)
//   FILE fill X0 Y0 X1 Y1 R G B TOL FRACTION SLACK   along the region's middle row, the share of columns
//                                              within TOL of R G B is FRACTION, give or take SLACK
//   FILE differs OTHER X0 Y0 X1 Y1 MINDIFF     mean channel difference from OTHER in the region at least
//   MINDIFF
#include <string>
#include <vector>

#include "platform/render/png.hpp"

namespace canopy::shotcheck {

struct Region {
    int x0, y0, x1, y1;  // pixels, clamped to the picture
};
Region scaleRegion(const png::Image& img, float x0, float y0, float x1, float y1);

bool notBlank(const png::Image& img, std::string& detail);
double colorFraction(const png::Image& img, Region r, int cr, int cg, int cb, int tol);
double luminanceStd(const png::Image& img, Region r);
double meanLuminance(const png::Image& img, Region r);
double rowFillFraction(const png::Image& img, Region r, int cr, int cg, int cb, int tol);
double meanDifference(const png::Image& a, const png::Image& b, Region r);

// Runs every check of a check file; prints one line per failure (and per pass when verbose).
// Returns the number of failures; `errors` gets malformed lines and unreadable pictures.
int runChecks(const std::string& checkFile, const std::string& dir, bool verbose, int& passed,
              std::vector<std::string>& errors);

}  // namespace canopy::shotcheck

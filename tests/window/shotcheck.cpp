/*
 * Measures regions of a decoded picture (share near a colour, luminance, difference from another
 * picture) and holds the results against limits read from a text file. runChecks drives it: each
 * line names a picture, loaded once per check file, then a kind that picks the measure. Rectangles
 * pass through scaleRegion before any pixel is read, and the measuring functions rely on its
 * clamping, as they test no bounds themselves. They return plain numbers which runChecks compares
 * with the line's limit; only notBlank has its limits built in.
 */
#include "shotcheck.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

namespace canopy::shotcheck {

// Each axis scales on its own, so 960 across becomes 640 in a picture 1280 wide. Clamping goes up
// to width and height themselves because x1 and y1 are exclusive ends. A rectangle wholly off the
// picture collapses to an empty one.
Region scaleRegion(const png::Image& img, float x0, float y0, float x1, float y1) {
    const float sx = img.width / 1920.f, sy = img.height / 1080.f;
    auto cx = [&](float v) { return std::clamp(static_cast<int>(std::lround(v * sx)), 0, img.width); };
    auto cy = [&](float v) { return std::clamp(static_cast<int>(std::lround(v * sy)), 0, img.height); };
    return {cx(x0), cy(y0), cx(x1), cy(y1)};
}

bool notBlank(const png::Image& img, std::string& detail) {
    std::set<uint32_t> colours;
    // Every third pixel each way is enough to count colours; the spread below still reads them
    // all.
    for (int y = 0; y < img.height; y += 3)
        for (int x = 0; x < img.width; x += 3) {
            const uint8_t* p = img.at(x, y);
            // Keeps the top five bits of each channel, so near shades count as one colour: 200 and
            // 207 both give 25.
            colours.insert((uint32_t(p[0] >> 3) << 10) | (uint32_t(p[1] >> 3) << 5) | uint32_t(p[2] >> 3));
        }
    double sd = luminanceStd(img, {0, 0, img.width, img.height});
    detail = std::to_string(colours.size()) + " colours, luminance spread " + std::to_string(sd);
    return colours.size() >= 24 && sd >= 6;
}

// The tolerance is inclusive and holds for each channel separately. An empty region gives 0, which
// fails a `color` check with a positive share but passes `nocolor`.
double colorFraction(const png::Image& img, Region r, int cr, int cg, int cb, int tol) {
    long hit = 0, total = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = img.at(x, y);
            total++;
            if (std::abs(p[0] - cr) <= tol && std::abs(p[1] - cg) <= tol && std::abs(p[2] - cb) <= tol) hit++;
        }
    return total ? static_cast<double>(hit) / total : 0;
}

namespace {
// Mean and standard deviation of the luminance in a region (0, 0 for an empty one).
std::pair<double, double> luminance(const png::Image& img, Region r) {
    double sum = 0, sq = 0;
    long n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = img.at(x, y);
            // The weights add up to 1, so luminance stays within 0..255 like the channels.
            double l = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            sum += l, sq += l * l, ++n;
        }
    if (!n) return {0, 0};
    double m = sum / n;
    // Variance is the mean square less the squared mean: values 10 and 20 give 250 - 225 = 25, a
    // spread of 5. On a flat region rounding can take it just below zero, and without the max the
    // root would be NaN.
    return {m, std::sqrt(std::max(0.0, sq / n - m * m))};
}
}  // namespace

double luminanceStd(const png::Image& img, Region r) { return luminance(img, r).second; }
double meanLuminance(const png::Image& img, Region r) { return luminance(img, r).first; }

double rowFillFraction(const png::Image& img, Region r, int cr, int cg, int cb, int tol) {
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return 0;
    // With y1 above y0 the middle always falls inside the region: rows 100 to 120 read row 110.
    // Matching columns count wherever they lie, not just as one run from the left.
    const int y = (r.y0 + r.y1) / 2;
    int hit = 0;
    for (int x = r.x0; x < r.x1; ++x) {
        const uint8_t* p = img.at(x, y);
        if (std::abs(p[0] - cr) <= tol && std::abs(p[1] - cg) <= tol && std::abs(p[2] - cb) <= tol) hit++;
    }
    return static_cast<double>(hit) / (r.x1 - r.x0);
}

double meanDifference(const png::Image& a, const png::Image& b, Region r) {
    // Pictures of unlike size count as wholly different, 255 being the top of the scale. Returning
    // here also keeps b from being read at a's coordinates.
    if (a.width != b.width || a.height != b.height) return 255;
    double sum = 0;
    long n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            sum += (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2])) / 3.0;
            ++n;
        }
    return n ? sum / n : 0;
}

// `passed` and `errors` are added to, never reset, so a caller can total several files. A check
// file that won't open returns 0 failures and shows only in `errors`.
int runChecks(const std::string& checkFile, const std::string& dir, bool verbose, int& passed,
              std::vector<std::string>& errors) {
    std::ifstream in(checkFile);
    if (!in) {
        errors.push_back("cannot open " + checkFile);
        return 0;
    }
    // Must stay a container that leaves its elements in place on insertion: a `differs` line holds
    // a pointer to its first picture while the second is loaded.
    std::map<std::string, png::Image> cache;
    auto picture = [&](const std::string& name, const png::Image*& out, std::string& err) {
        auto it = cache.find(name);
        if (it == cache.end()) {
            png::Image img;
            std::string path = (std::filesystem::path(dir) / name).string();
            // A failed read is not cached, so each line naming that picture tries again and
            // reports its own error.
            if (!png::read(path, img, err)) return false;
            it = cache.emplace(name, std::move(img)).first;
        }
        out = &it->second;
        return true;
    };
    int failures = 0, lineNo = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string file, kind;
        if (!(ls >> file)) continue;
        const std::string where = checkFile + ":" + std::to_string(lineNo);
        if (!(ls >> kind)) {
            errors.push_back(where + ": a check needs a kind after the picture name");
            continue;
        }
        const png::Image* img = nullptr;
        std::string err;
        if (!picture(file, img, err)) {
            errors.push_back(where + ": " + err);
            failures++;
            continue;
        }
        bool ok = false;
        std::string detail;
        auto bad = [&](const char* usage) {
            errors.push_back(where + ": malformed check, expected " + usage);
        };
        if (kind == "notblank") {
            ok = notBlank(*img, detail);
        } else if (kind == "color" || kind == "nocolor") {
            // Both kinds share one measure and differ in the side that passes; a share equal to
            // the limit passes either.
            const bool present = kind == "color";
            float x0, y0, x1, y1, frac;
            int r, g, b, tol;
            if (!(ls >> x0 >> y0 >> x1 >> y1 >> r >> g >> b >> tol >> frac)) {
                bad(present ? "color X0 Y0 X1 Y1 R G B TOL MINFRAC"
                            : "nocolor X0 Y0 X1 Y1 R G B TOL MAXFRAC");
                continue;
            }
            double f = colorFraction(*img, scaleRegion(*img, x0, y0, x1, y1), r, g, b, tol);
            ok = present ? f >= frac : f <= frac;
            detail = "share " + std::to_string(f);
        } else if (kind == "varied") {
            float x0, y0, x1, y1, minStd;
            if (!(ls >> x0 >> y0 >> x1 >> y1 >> minStd)) {
                bad("varied X0 Y0 X1 Y1 MINSTD");
                continue;
            }
            double sd = luminanceStd(*img, scaleRegion(*img, x0, y0, x1, y1));
            ok = sd >= minStd;
            detail = "spread " + std::to_string(sd);
        } else if (kind == "dark") {
            float x0, y0, x1, y1, maxLum;
            if (!(ls >> x0 >> y0 >> x1 >> y1 >> maxLum)) {
                bad("dark X0 Y0 X1 Y1 MAXLUM");
                continue;
            }
            double m = meanLuminance(*img, scaleRegion(*img, x0, y0, x1, y1));
            ok = m <= maxLum;
            detail = "mean luminance " + std::to_string(m);
        } else if (kind == "fill") {
            float x0, y0, x1, y1, frac, slack;
            int r, g, b, tol;
            if (!(ls >> x0 >> y0 >> x1 >> y1 >> r >> g >> b >> tol >> frac >> slack)) {
                bad("fill X0 Y0 X1 Y1 R G B TOL FRACTION SLACK");
                continue;
            }
            double f = rowFillFraction(*img, scaleRegion(*img, x0, y0, x1, y1), r, g, b, tol);
            // With FRACTION 0.5 and SLACK 0.03, a share of 0.52 passes and 0.46 fails.
            ok = std::fabs(f - frac) <= slack;
            detail = "filled " + std::to_string(f);
        } else if (kind == "differs") {
            std::string other;
            float x0, y0, x1, y1, minDiff;
            if (!(ls >> other >> x0 >> y0 >> x1 >> y1 >> minDiff)) {
                bad("differs OTHER X0 Y0 X1 Y1 MINDIFF");
                continue;
            }
            const png::Image* o = nullptr;
            if (!picture(other, o, err)) {
                errors.push_back(where + ": " + err);
                failures++;
                continue;
            }
            // The region is scaled by the first picture's size, which fits both since unlike sizes
            // return before any pixel is read.
            double d = meanDifference(*img, *o, scaleRegion(*img, x0, y0, x1, y1));
            ok = d >= minDiff;
            detail = "difference " + std::to_string(d);
        } else {
            errors.push_back(where + ": unknown check \"" + kind + "\"");
            continue;
        }
        if (ok) {
            passed++;
            if (verbose) std::printf("%s: PASS %s (%s)\n", where.c_str(), line.c_str(), detail.c_str());
        } else {
            failures++;
            std::printf("%s: FAIL %s (%s)\n", where.c_str(), line.c_str(), detail.c_str());
        }
    }
    return failures;
}

}  // namespace canopy::shotcheck

// Prints benchmark figures: a table of ns per call with each variant's ratio to TARVEK's function
// for the same input class, the same as JSON, or a plain SVG bar chart.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One timed case. Both benchmark programs fill a vector of these in suite order, and the printers
// take their rows, columns and bars in order of first appearance, so the order of the vector is
// the order of the output.
struct Figure {
  std::string function, input_class, variant;
  // Per input, not per round: the callers have already divided by the number of inputs of the
  // case.
  double ns;
  // Shown as a * in the table and the chart, and inverted as same_result in the JSON.
  bool differs;
};

// ns of TARVEK's function for the same function and class.
inline double Baseline(const std::vector<Figure>& figures, const Figure& f) {
  // The first match wins. Callers divide by the result, so every function and input class in the
  // figures needs a TARVEK figure with a time above 0.
  for (const Figure& g : figures) {
    if (g.function == f.function && g.input_class == f.input_class && g.variant == "TARVEK")
      return g.ns;
  }
  return 0;
}

inline void PrintTable(const std::vector<Figure>& figures, const char* title) {
  std::printf(
      "%s\nns per call (ratio to TARVEK's function on the same inputs; * gives other results)\n",
      title);
  std::vector<std::string> functions, classes, variants;
  // Appends only what is not yet listed, which keeps first-appearance order where a set would
  // sort.
  auto add = [](std::vector<std::string>& list, const std::string& s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  };
  for (const Figure& f : figures) add(functions, f.function);
  for (const std::string& function : functions) {
    // Gathered anew for each function, so that its block has only the classes and variants it was
    // timed with.
    classes.clear();
    variants.clear();
    for (const Figure& f : figures) {
      if (f.function == function) {
        add(classes, f.input_class);
        add(variants, f.variant);
      }
    }
    // 30 wide to match the two blanks and 28 characters that start each variant's row below.
    std::printf("\n%-30s", function.c_str());
    for (const std::string& c : classes) std::printf("%20s", c.c_str());
    std::printf("\n");
    for (const std::string& v : variants) {
      std::printf("  %-28s", v.c_str());
      for (const std::string& c : classes) {
        const auto it = std::find_if(figures.begin(), figures.end(), [&](const Figure& f) {
          return f.function == function && f.input_class == c && f.variant == v;
        });
        // A variant not timed on this class still takes its 20 columns, so later cells stay under
        // their headings.
        if (it == figures.end()) {
          std::printf("%20s", "");
          continue;
        }
        char cell[64];
        // 50 ns against a baseline of 20 gives "50.00 (2.50x)". The blank in place of the * keeps
        // the figures aligned, as cells are set flush right.
        std::snprintf(cell, sizeof cell, "%.2f (%.2fx)%s", it->ns, it->ns / Baseline(figures, *it),
                      it->differs ? "*" : " ");
        std::printf("%20s", cell);
      }
      std::printf("\n");
    }
  }
}

// Writes one object per line with no array around them, so the output is read line by line.
inline void PrintJson(const std::vector<Figure>& figures, const char* build) {
  for (const Figure& f : figures) {
    std::printf(
        "{\"build\":\"%s\",\"function\":\"%s\",\"class\":\"%s\",\"variant\":\"%s\","
        "\"ns_per_call\":%.3f,\"ratio\":%.3f,\"same_result\":%s}\n",
        build, f.function.c_str(), f.input_class.c_str(), f.variant.c_str(), f.ns,
        f.ns / Baseline(figures, f), f.differs ? "false" : "true");
  }
}

// A bar chart of DTSToDateTime's ns per call: one group of bars per input class, one bar per
// variant with its value, on a logarithmic scale so that the floor and the slowest peer both stay
// readable. `note` says where and how it was measured (machine, date, quick or full run); a *
// marks a bar whose route gives other results on those inputs.
inline bool WriteSvg(const std::vector<Figure>& figures, const char* title, const char* note,
                     const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return false;
  std::vector<std::string> classes, variants;
  // Starting at 1 keeps the scale valid when no figure matches or all are below 1 ns.
  double top = 1;
  for (const Figure& f : figures) {
    if (f.function != "DTSToDateTime") continue;
    if (std::find(classes.begin(), classes.end(), f.input_class) == classes.end())
      classes.push_back(f.input_class);
    if (std::find(variants.begin(), variants.end(), f.variant) == variants.end())
      variants.push_back(f.variant);
    top = std::max(top, f.ns);
  }
  static const char* kColours[] = {"#1b7837", "#762a83", "#c51b7d", "#e08214",
                                   "#2166ac", "#8c510a", "#999999"};
  const int bar = 14, gap = 30, left = 60, height = 260,
            legend = 20 * static_cast<int>(variants.size());
  // Each class takes a bar's width per variant plus one gap: 4 classes of 7 variants give 60 + 4 *
  // (98 + 30) + 20 = 592. The legend goes in the 220 added to the right of this.
  const int width =
      left + static_cast<int>(classes.size()) * (static_cast<int>(variants.size()) * bar + gap) +
      20;
  // Whole powers of ten that cover the slowest bar, at least one: 350 ns gives 3, exactly 100 ns
  // gives 2.
  double decades = 1;
  while (std::pow(10.0, decades) < top) decades += 1;
  // SVG's y grows downwards: 1 ns lies on the base line at 300 and the top decade at 40. With 3
  // decades, 10 ns lies at 300 - 260 / 3 = 213.3. Times below 1 ns are raised to 1, as their
  // logarithm would put the bar below the base line.
  auto y_of = [&](double ns) {
    return 40 + height - height * std::log10(std::max(ns, 1.0)) / decades;
  };
  std::fprintf(out,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
               "font-family=\"sans-serif\" font-size=\"11\">\n",
               width + 220, std::max(height + 80, 60 + legend));
  std::fprintf(out, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
  std::fprintf(out,
               "<text x=\"%d\" y=\"16\" font-size=\"13\">%s: DTSToDateTime, ns per call (log "
               "scale)</text>\n",
               left, title);
  std::fprintf(out, "<text x=\"%d\" y=\"31\" fill=\"#555\">%s; * gives other results</text>\n",
               left, note);
  for (int d = 0; d <= decades; ++d) {
    const double y = y_of(std::pow(10.0, d));
    std::fprintf(out, "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>\n", left,
                 width, y, y);
    std::fprintf(out, "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n", left - 5, y + 4,
                 std::pow(10.0, d));
  }
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const int x0 =
        left + 10 + static_cast<int>(c) * (static_cast<int>(variants.size()) * bar + gap);
    for (std::size_t v = 0; v < variants.size(); ++v) {
      // A variant missing from this class leaves its slot empty, so a variant keeps its place and
      // colour in every group.
      for (const Figure& f : figures) {
        if (f.function != "DTSToDateTime" || f.input_class != classes[c] ||
            f.variant != variants[v])
          continue;
        const double y = y_of(f.ns);
        std::fprintf(out,
                     "<rect x=\"%d\" y=\"%.1f\" width=\"%d\" height=\"%.1f\" fill=\"%s\"><title>%s "
                     "%s: %.2f ns</title></rect>\n",
                     x0 + static_cast<int>(v) * bar, y, bar - 2, 40 + height - y, kColours[v % 7],
                     f.variant.c_str(), f.input_class.c_str(), f.ns);
        // The label is turned about its own starting point, so the same x and y go into the
        // position and the rotation; it then reads upwards from 3 above the bar.
        const int x = x0 + static_cast<int>(v) * bar + bar / 2 + 3;
        std::fprintf(out,
                     "<text x=\"%d\" y=\"%.1f\" font-size=\"9\" transform=\"rotate(-90 %d "
                     "%.1f)\">%.*f%s</text>\n",
                     x, y - 3, x, y - 3, f.ns < 100 ? 1 : 0, f.ns, f.differs ? "*" : "");
      }
    }
    std::fprintf(out, "<text x=\"%d\" y=\"%d\">%s</text>\n", x0, height + 58, classes[c].c_str());
  }
  // Uses the same index into the colours as the bars, which ties names to bars; from the eighth
  // variant on colours repeat.
  for (std::size_t v = 0; v < variants.size(); ++v) {
    const int y = 40 + static_cast<int>(v) * 20;
    std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"12\" height=\"12\" fill=\"%s\"/>\n",
                 width + 10, y, kColours[v % 7]);
    std::fprintf(out, "<text x=\"%d\" y=\"%d\">%s</text>\n", width + 28, y + 10,
                 variants[v].c_str());
  }
  std::fprintf(out, "</svg>\n");
  // Closing writes out what is still buffered, so a failure there, such as a full disk, also gives
  // false.
  return std::fclose(out) == 0;
}

}  // namespace bench

// Text in the SVG drawings of noisefit-report: XML escaping to valid UTF-8,
// an estimate of how much room a label takes, and the boxes that let a
// drawing place its labels so that none covers another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/vocabulary/names.h"  // xml_text: character data and attribute values

namespace nf::report {

// The first characters of text (whole UTF-8 sequences) that fit in
// max_width pixels at font_px, with "..." at the end when cut.
std::string text_fitting(std::string_view text, double font_px, double max_width);

// An upper bound of the advance width of text in a sans-serif font of
// font_px pixels (DejaVu Sans, Liberation Sans, Arial and Helvetica all stay
// within it; a character beyond ASCII counts as the widest).
double text_width(std::string_view text, double font_px);

// A rectangle in drawing coordinates (y grows downwards).
struct Box {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// True when the two boxes share inner points (touching edges do not count).
bool boxes_overlap(const Box& a, const Box& b);
// True when box overlaps any of boxes.
bool overlaps_any(const Box& box, const std::vector<Box>& boxes);

enum class Anchor { start, middle, end };

// The box a <text> element at (x, baseline y) takes: its estimated width and
// the font's ascent and descent (0.95 and 0.25 of font_px).
Box text_box(double x, double y, std::string_view text, double font_px, Anchor anchor);

// A <text> element: the text escaped, the class and anchor given.
std::string svg_text_element(double x, double y, std::string_view text, const char* css_class,
                             Anchor anchor);

// A coordinate with two decimals.
std::string svg_number(double value);

}  // namespace nf::report

// Checks of the SVG drawings by independent tools: python3's expat parser
// (well-formed XML in UTF-8), headless Chromium (a screenshot, and the boxes
// its own font metrics give every <text> element).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report/output/svg_text.h"
#include "support/child_process.h"

namespace nf::testing {

using nf::testing::ChildResult;
using nf::testing::run_child;
using nf::testing::TempDir;

// Empty when expat parses the file as a whole, else its message.
inline std::string expat_error(const TempDir& dir, const std::string& name) {
  dir.write_file("parse.py",
                 "import sys, xml.parsers.expat\n"
                 "p = xml.parsers.expat.ParserCreate()\n"
                 "try:\n"
                 "    p.Parse(open(sys.argv[1], 'rb').read(), True)\n"
                 "except xml.parsers.expat.ExpatError as e:\n"
                 "    print(e); sys.exit(1)\n");
  const ChildResult r = nf::testing::run_python({"parse.py", name}, dir.path(), 60.0);
  return r.exit_status == 0 ? std::string() : r.out + r.err;
}

inline bool chromium_available() {
  return access("/usr/bin/chromium", X_OK) == 0;
}

inline std::vector<std::string> chromium_args(const TempDir& dir) {
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync"};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("--user-data-dir=" + dir.path() + "/profile");
  return args;
}

// A PNG of the SVG file at its size; the exit status of chromium.
inline ChildResult chromium_screenshot(const TempDir& dir, const std::string& svg_name,
                                       const std::string& png_name, int width, int height) {
  std::vector<std::string> args = chromium_args(dir);
  args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
  args.push_back("--screenshot=" + dir.path() + "/" + png_name);
  args.push_back("file://" + dir.path() + "/" + svg_name);
  return run_child("/usr/bin/chromium", args, "", dir.path(), 90.0);
}

struct RenderedText {
  nf::report::Box box;
  std::string text;
  std::string css_class;  // the element's class attribute, empty when it has none
};

// The boxes Chromium's layout gives the elements of an SVG that match a CSS
// selector (inline in a page, getBBox() in a script), in document order, each
// with its class and text content.
inline std::vector<RenderedText> chromium_boxes(const TempDir& dir, const std::string& svg,
                                                const std::string& selector) {
  std::string body = svg.substr(svg.find("<svg"));
  dir.write_file("boxes.html",
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                 "<body style=\"margin:0\">" +
                     body +
                     "<script>\n"
                     "const rows = [];\n"
                     "for (const t of document.querySelectorAll('" +
                     selector +
                     "')) {\n"
                     "  const b = t.getBBox();\n"
                     "  rows.push([b.x, b.y, b.x + b.width, b.y + b.height].map(v => "
                     "v.toFixed(3)).join(' ') + ' ' + (t.getAttribute('class') || '-') + ' ' + "
                     "t.textContent.replace(/\\s+/g, ' '));\n"
                     "}\n"
                     "const pre = document.createElement('pre');\n"
                     "pre.id = 'boxes';\n"
                     "pre.textContent = 'BOXES\\n' + rows.join('\\n') + '\\nEND';\n"
                     "document.body.appendChild(pre);\n"
                     "</script></body></html>\n");
  std::vector<std::string> args = chromium_args(dir);
  args.push_back("--dump-dom");
  args.push_back("file://" + dir.path() + "/boxes.html");
  const ChildResult r = run_child("/usr/bin/chromium", args, "", dir.path(), 90.0);
  std::vector<RenderedText> out;
  const std::size_t start = r.out.find("BOXES\n");
  const std::size_t end = r.out.find("\nEND");
  if (start == std::string::npos || end == std::string::npos) return out;
  std::istringstream lines(r.out.substr(start + 6, end - start - 6));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    RenderedText t;
    if (!(fields >> t.box.left >> t.box.top >> t.box.right >> t.box.bottom >> t.css_class)) {
      continue;
    }
    if (t.css_class == "-") t.css_class.clear();
    std::getline(fields >> std::ws, t.text);
    out.push_back(t);
  }
  return out;
}

// The boxes of the <text> elements.
inline std::vector<RenderedText> chromium_text_boxes(const TempDir& dir, const std::string& svg) {
  return chromium_boxes(dir, svg, "svg text");
}

// The marks of a Smith chart that no label may cover: the measurement
// points, the points of a sweep's trace, the --nf points, GAopt, the rings
// of frequencies off the trend and the legend's symbols.
inline constexpr const char* kSmithMarks =
    "circle.point, .gopt-trace circle, rect.prediction, path.optimum, "
    "circle[stroke=\"#e07000\"], .legendmark > *";

}  // namespace nf::testing

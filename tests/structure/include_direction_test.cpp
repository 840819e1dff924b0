// The layers of src/ only look down: every #include "layer/..." in a file of
// src/ names its own layer or one below it.
//
//   platform
//   services -> platform
//   textio   -> services, platform
//   noise    -> services
//   dialogue -> noise, textio, services (and platform, which textio shows)
//   report   -> noise, textio, services (and platform), in sub-layers that
//               only look down themselves:
//     report/vocabulary  the shared types, units, numbers and names
//     report/reading     -> vocabulary: the files read
//     report/computing   -> reading, vocabulary: fits, uncertainties, corrections
//     report/output      -> computing, reading, vocabulary: text, JSON, SVG, files
//     report/command     -> every sub-layer: options, the pipeline, the files written
//
// And no two files of src/ need each other: the graph of which file (a
// header with its source) includes which has no cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform", {"platform"}},
    {"services", {"services", "platform"}},
    {"textio", {"textio", "services", "platform"}},
    {"noise", {"noise", "services"}},
    {"dialogue", {"dialogue", "noise", "textio", "services", "platform"}},
    {"report/vocabulary", {"report/vocabulary", "noise", "textio", "services", "platform"}},
    {"report/reading",
     {"report/reading", "report/vocabulary", "noise", "textio", "services", "platform"}},
    {"report/computing",
     {"report/computing", "report/reading", "report/vocabulary", "noise", "textio", "services",
      "platform"}},
    {"report/output",
     {"report/output", "report/computing", "report/reading", "report/vocabulary", "noise", "textio",
      "services", "platform"}},
    {"report/command",
     {"report/command", "report/output", "report/computing", "report/reading", "report/vocabulary",
      "noise", "textio", "services", "platform"}},
};

struct Include {
  std::string file;
  int line = 0;
  std::string header;  // as included: "report/computing/fit.h"
  std::string target;  // the folder of the included header: "report/computing"
};

// The quoted includes of a source text whose path has a folder.
std::vector<Include> includes_of(const fs::path& path) {
  std::vector<Include> found;
  std::ifstream in(path);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const std::size_t hash = text.find_first_not_of(" \t");
    if (hash == std::string::npos || text.compare(hash, 1, "#") != 0) continue;
    const std::size_t word = text.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || text.compare(word, 7, "include") != 0) continue;
    const std::size_t open = text.find('"', word);
    if (open == std::string::npos) continue;
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) continue;
    const std::string header = text.substr(open + 1, close - open - 1);
    const std::size_t slash = header.rfind('/');
    if (slash == std::string::npos) continue;
    found.push_back({path.string(), number, header, header.substr(0, slash)});
  }
  return found;
}

// The folder of a file of src/, as includes name it: "report/computing".
std::string layer_of(const fs::path& file, const fs::path& src) {
  return fs::relative(file, src).parent_path().generic_string();
}

bool is_source(const fs::directory_entry& entry) {
  const std::string extension = entry.path().extension().string();
  return entry.is_regular_file() && (extension == ".h" || extension == ".cpp");
}

// Every include of src/ that goes against the layers, one line each.
std::vector<std::string> violations(const fs::path& src) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!is_source(entry)) continue;
    const std::string layer = layer_of(entry.path(), src);
    const auto allowed = kMayInclude.find(layer);
    if (allowed == kMayInclude.end()) {
      out.push_back(entry.path().string() + ": a folder that is no layer");
      continue;
    }
    for (const Include& include : includes_of(entry.path())) {
      const std::string top = include.target.substr(0, include.target.find('/'));
      const bool known = kMayInclude.count(include.target) != 0;
      if (!known && kMayInclude.count(top) == 0 && top != "report") continue;  // generated
      if (!known || allowed->second.count(include.target) == 0) {
        out.push_back(include.file + ":" + std::to_string(include.line) + ": " + layer +
                      " includes " + include.target);
      }
    }
  }
  return out;
}

// The cycles of the graph of src/'s files, a header and its source taken as
// one node ("report/computing/fit"): each as "a -> b -> a", one found from
// each node that starts one not yet seen.
std::vector<std::string> include_cycles(const fs::path& src) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!is_source(entry)) continue;
    fs::path node = fs::relative(entry.path(), src);
    node.replace_extension();
    std::set<std::string>& to = edges[node.generic_string()];
    for (const Include& include : includes_of(entry.path())) {
      fs::path target(include.header);
      target.replace_extension();
      if (target.generic_string() != node.generic_string()) to.insert(target.generic_string());
    }
  }
  std::vector<std::string> cycles;
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    state[node] = 1;
    path.push_back(node);
    const auto found = edges.find(node);
    if (found != edges.end()) {
      for (const std::string& next : found->second) {
        if (edges.count(next) == 0) continue;  // a header outside src/
        if (state[next] == 1) {
          std::string cycle;
          auto from = std::find(path.begin(), path.end(), next);
          for (; from != path.end(); ++from) cycle += *from + " -> ";
          cycles.push_back(cycle + next);
        } else if (state[next] == 0) {
          visit(next);
        }
      }
    }
    path.pop_back();
    state[node] = 2;
  };
  for (const auto& [node, to] : edges) {
    if (state[node] == 0) visit(node);
  }
  return cycles;
}

std::string lines_of(const std::vector<std::string>& found) {
  std::string listed;
  for (const std::string& line : found) listed += line + "\n";
  return listed;
}

TEST(Layers, EveryIncludeOfSrcLooksDown) {
  const fs::path src = fs::path(NOISEFIT_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  const std::vector<std::string> found = violations(src);
  EXPECT_TRUE(found.empty()) << lines_of(found);
}

TEST(Layers, NoTwoFilesOfSrcNeedEachOther) {
  const fs::path src = fs::path(NOISEFIT_SOURCE_DIR) / "src";
  const std::vector<std::string> found = include_cycles(src);
  EXPECT_TRUE(found.empty()) << lines_of(found);
}

// The checks themselves find an include that goes up, one between the
// companion's sub-layers, one from a folder that is no layer, and a cycle.
TEST(Layers, AnIncludeThatGoesUpIsFound) {
  const fs::path root = fs::temp_directory_path() / ("nf-layers-" + std::to_string(::getpid()));
  fs::create_directories(root / "services");
  fs::create_directories(root / "noise");
  fs::create_directories(root / "extra");
  fs::create_directories(root / "report" / "reading");
  fs::create_directories(root / "report" / "output");
  std::ofstream(root / "services" / "a.cpp") << "#include \"services/real.h\"\n"
                                             << "#include \"textio/units.h\"\n";
  std::ofstream(root / "noise" / "b.h") << "  #  include \"dialogue/driver.h\"\n"
                                        << "#include <vector>\n";
  std::ofstream(root / "extra" / "c.cpp") << "\n";
  std::ofstream(root / "report" / "reading" / "d.cpp") << "#include \"report/output/e.h\"\n"
                                                       << "#include \"report/d.h\"\n";
  std::ofstream(root / "report" / "output" / "e.h") << "#include \"report/reading/d.h\"\n";
  std::ofstream(root / "report" / "reading" / "d.h") << "\n";
  const std::vector<std::string> found = violations(root);
  const std::vector<std::string> cycles = include_cycles(root);
  fs::remove_all(root);
  ASSERT_EQ(found.size(), 5u) << lines_of(found);
  const std::string all = lines_of(found);
  EXPECT_NE(all.find("a.cpp:2: services includes textio"), std::string::npos) << all;
  EXPECT_NE(all.find("b.h:1: noise includes dialogue"), std::string::npos) << all;
  EXPECT_NE(all.find("a folder that is no layer"), std::string::npos) << all;
  EXPECT_NE(all.find("d.cpp:1: report/reading includes report/output"), std::string::npos) << all;
  EXPECT_NE(all.find("d.cpp:2: report/reading includes report"), std::string::npos) << all;
  ASSERT_EQ(cycles.size(), 1u) << lines_of(cycles);
  EXPECT_EQ(cycles[0], "report/output/e -> report/reading/d -> report/output/e");
}

}  // namespace

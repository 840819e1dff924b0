// The layers of src/ only look down: every #include "layer/..." in a file of
// src/ names its own layer or one below it.
//
//   platform
//   services -> platform
//   textio   -> services, platform
//   noise    -> services
//   dialogue -> noise, textio, services (and platform, which textio shows)
//   report   -> noise, textio, services (and platform)
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    {"report", {"report", "noise", "textio", "services", "platform"}},
};

struct Include {
  std::string file;
  int line = 0;
  std::string target;  // the folder of the included header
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
    const std::size_t slash = text.find('/', open);
    const std::size_t close = text.find('"', open + 1);
    if (slash == std::string::npos || close == std::string::npos || slash > close) continue;
    found.push_back({path.string(), number, text.substr(open + 1, slash - open - 1)});
  }
  return found;
}

// Every include of src/ that goes against the layers, one line each.
std::vector<std::string> violations(const fs::path& src) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    const std::string layer = fs::relative(entry.path(), src).begin()->string();
    const auto allowed = kMayInclude.find(layer);
    if (allowed == kMayInclude.end()) {
      out.push_back(entry.path().string() + ": a folder that is no layer");
      continue;
    }
    for (const Include& include : includes_of(entry.path())) {
      if (kMayInclude.count(include.target) == 0) continue;  // generated headers
      if (allowed->second.count(include.target) == 0) {
        out.push_back(include.file + ":" + std::to_string(include.line) + ": " + layer +
                      " includes " + include.target);
      }
    }
  }
  return out;
}

TEST(Layers, EveryIncludeOfSrcLooksDown) {
  const fs::path src = fs::path(NOISEFIT_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  const std::vector<std::string> found = violations(src);
  std::string listed;
  for (const std::string& line : found) listed += line + "\n";
  EXPECT_TRUE(found.empty()) << listed;
}

// The check itself finds an include that goes up, and one from a folder
// that is no layer.
TEST(Layers, AnIncludeThatGoesUpIsFound) {
  const fs::path root = fs::temp_directory_path() / ("nf-layers-" + std::to_string(::getpid()));
  fs::create_directories(root / "services");
  fs::create_directories(root / "noise");
  fs::create_directories(root / "extra");
  std::ofstream(root / "services" / "a.cpp") << "#include \"services/real.h\"\n"
                                             << "#include \"textio/units.h\"\n";
  std::ofstream(root / "noise" / "b.h") << "  #  include \"dialogue/driver.h\"\n"
                                        << "#include <vector>\n";
  std::ofstream(root / "extra" / "c.cpp") << "\n";
  const std::vector<std::string> found = violations(root);
  fs::remove_all(root);
  ASSERT_EQ(found.size(), 3u);
  std::string all;
  for (const std::string& line : found) all += line + "\n";
  EXPECT_NE(all.find("a.cpp:2: services includes textio"), std::string::npos) << all;
  EXPECT_NE(all.find("b.h:1: noise includes dialogue"), std::string::npos) << all;
  EXPECT_NE(all.find("a folder that is no layer"), std::string::npos) << all;
}

}  // namespace

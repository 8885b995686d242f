// The player's guide keeps up with the panel: each option the panel draws is
// in README.md's table of the panel's options, under the label the panel
// draws and with the default it shows at the start, and the table names no
// option the panel lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/gui/panel_harness.h"

namespace norvex::test {
namespace {

using Options = std::map<std::string, std::string>;  // label: default as the table writes it

// The option rows of a frame ("Label [x]", "Label [ ]", "Label { 25 % }",
// "Label [ G ]"), with their values written as the table writes them.
void addDrawnOptions(const std::vector<std::string>& rows, Options& options) {
  const std::regex option(R"((.+?) (?:\[(x| )\]|\{ (.+) \}|\[ (.+) \]))");
  for (const std::string& row : rows) {
    std::smatch match;
    if (!std::regex_match(row, match, option)) continue;
    std::string value = match[2].matched   ? (match[2] == "x" ? "ticked" : "unticked")
                        : match[3].matched ? match[3].str()
                                           : match[4].str();
    options.emplace(match[1], value);  // the first frame's value is the default
  }
}

// The rows of the table under "The panel's options": | "Label" | default | ... |
Options documentedOptions(std::string& why) {
  std::ifstream in(NORVEX_README);
  if (!in) {
    why = "cannot read " + std::string(NORVEX_README);
    return {};
  }
  Options options;
  bool inSection = false;
  const std::regex row(R"re(\| "([^"]+)" \| ([^|]+?) \|.*)re");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) inSection = line.find("The panel's options") != std::string::npos;
    std::smatch match;
    if (inSection && std::regex_match(line, match, row)) options.emplace(match[1], match[2]);
  }
  if (options.empty()) why = "no table of the panel's options in README.md";
  return options;
}

TEST(PlayersGuide, TheOptionsTableHasEveryOptionThePanelDrawsWithItsDefault) {
  Options drawn;
  {
    PanelHarness atStart;
    addDrawnOptions(atStart.rows(), drawn);
  }
  {
    // The rows that show only under a ticked box, with their own defaults.
    PanelHarness everyRow;
    everyRow.state.blockhit = true;
    everyRow.state.jitterSimulation = true;
    addDrawnOptions(everyRow.rows(), drawn);
  }
  ASSERT_TRUE(drawn.count("Only Minecraft")) << "the panel's rows were not read";

  std::string why;
  const Options documented = documentedOptions(why);
  ASSERT_FALSE(documented.empty()) << why;
  for (const auto& [label, value] : drawn) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(documented.count(label)) << "not in README.md's table of the panel's options";
    EXPECT_EQ(documented.at(label), value) << "another default in README.md";
  }
  for (const auto& [label, value] : documented)
    EXPECT_TRUE(drawn.count(label)) << "README.md names \"" << label << "\", which the panel lacks";
}

}  // namespace
}  // namespace norvex::test

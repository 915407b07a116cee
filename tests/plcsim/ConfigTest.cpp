// The JSON description: mistakes are reported with where they are, and the request log file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "SimTestSupport.h"

using namespace plcsim_test;

// Each case is a JSON text that FromJsonText must reject by returning null, with an error text
// that contains the case's expected piece. Matching a piece rather than the whole message lets the
// wording around it change without breaking the test.
TEST(Config, MistakesAreReported) {
  struct Case {
    const char* what;
    const char* json;
    const char* expected;  // part of the error text
  };
  // The cases run from text that is not JSON at all, through unknown keys reported with their full
  // path such as config.controllers[0].nmae, wrong types and ranges, and clashes between
  // controllers or with series rules, to an image file that cannot be read.
  const std::vector<Case> cases = {
      {"not JSON", "{", "JSON error"},
      {"no controllers", R"({"controllers":[]})", "non-empty"},
      {"misspelt key", R"({"controllers":[{"nmae":"x"}]})",
       "config.controllers[0].nmae is not a known setting"},
      {"misspelt nested key", R"({"controllers":[{"memory":{"programbase":1}}]})", "programbase"},
      {"series of two letters", R"({"controllers":[{"series":"KK"}]})", "series"},
      {"number text", R"({"controllers":[{"port":"61x"}]})", "not a number"},
      {"port out of range", R"({"controllers":[{"port":70000}]})", "port"},
      {"duplicate names", R"({"controllers":[{"name":"a"},{"name":"a"}]})", "used twice"},
      {"overlapping memory", R"({"controllers":[{"memory":{"memorySizes":"0x100000"}}]})", "overlaps"},
      {"program name too long", R"({"controllers":[{"program":{"name":"ABCDEFGHIJKLMNOPQ"}}]})", "name"},
      {"program larger than memory", R"({"controllers":[{"series":"A","program":{"codeSize":70000}}]})",
       "codeSize"},
      {"tables on a series without", R"({"controllers":[{"series":"A","program":{"tableSize":10}}]})",
       "table"},
      {"register kB rule", R"({"controllers":[{"series":"K","registerBytes":1000}]})", "1024"},
      {"remanent beyond registers",
       R"({"controllers":[{"registerBytes":1024,"program":{"remanentSize":2048}}]})", "remanentSize"},
      {"bad interface address", R"({"controllers":[{"network":{"interfaces":[{"address":"10.1"}]}}]})",
       "interface"},
      {"unknown answer fault", R"({"controllers":[{"faults":{"discoveryAnswer":"odd"}}]})", "odd"},
      {"missing image", R"({"controllers":[{"program":{"image":"/nonexistent/prog.70K"}}]})", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // Both checks run for every case, and the error text is printed on a miss so a failing case
    // shows what was actually reported.
    EXPECT_EQ(plcsim::Simulator::FromJsonText(c.json, error), nullptr);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// The image and table paths in the config are relative, and the test expects them to be found next
// to the config file, since the loader is given only the config's full path.
TEST(Config, ProgramFromImageFiles) {
  TempDir dir;
  Bytes image(5000);
  // The pattern i * 7 wraps at 256, so i = 37 gives 259, stored as 3; neighbouring bytes differ,
  // so an image placed at the wrong offset would not compare equal.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  std::ofstream(dir.path() / "p.70K", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), 5000);
  std::ofstream(dir.path() / "config.json") << R"({"controllers":[{"name":"img","port":0,
      "program":{"image":"p.70K","tables":"p.TAB"}}]})";
  std::ofstream(dir.path() / "p.TAB") << "tables";
  std::string error;
  auto sim = plcsim::Simulator::FromFile((dir.path() / "config.json").string(), error);
  ASSERT_TRUE(sim) << error;
  plcsim::Controller& c = sim->controller(0);
  Bytes back;
  // PeekMemory reads controller memory directly, not over the network, at the program base taken
  // from the loaded config.
  ASSERT_TRUE(c.PeekMemory(c.config().memory.programBase, 5000, back));
  EXPECT_EQ(back, image);
  ASSERT_TRUE(c.PeekMemory(c.config().memory.tableBase, 6, back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "tables");
  EXPECT_FALSE(c.ProgramValid());  // arbitrary bytes make no valid header
}

TEST(Config, RequestLogIsWrittenAsJsonLines) {
  TempDir dir;
  auto config = ExampleConfig("series-k.json");
  config.requestLog = (dir.path() / "requests.jsonl").string();
  auto sim = StartSimulator(config);
  ASSERT_TRUE(sim);
  RawClient client(sim->Port(0));
  // This read is logged with data "0400100000": the count byte 4 followed by the four address
  // bytes, five bytes in all, as the checks below expect.
  client.Exchange(2, ReadMem(0x00100000, 4));
  client.Exchange(40, {1, 0});
  // Three loose bytes get no reply, so they are sent raw; they still make one log line, with
  // service -1 and outcome "ignored", which is why four sends give four lines.
  client.SendRaw({1, 2, 3});
  client.Exchange(255);
  // Stopping first means the simulator is done with the log before it is read back.
  sim->Stop();

  std::ifstream in(config.requestLog);
  std::vector<nlohmann::json> lines;
  // Each line is parsed on its own, so a line that is not complete JSON makes parse throw and the
  // test fail.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["service"], 2);
  EXPECT_EQ(lines[0]["data"], "0400100000");
  EXPECT_EQ(lines[0]["length"], 5);
  EXPECT_EQ(lines[0]["outcome"], "reply");
  EXPECT_EQ(lines[0]["controller"], "K64-demo");
  EXPECT_EQ(lines[0]["peer"], client.Peer());
  EXPECT_FALSE(lines[0].contains("subCommand"));
  EXPECT_EQ(lines[1]["subCommand"], 1);
  EXPECT_EQ(lines[2]["outcome"], "ignored");
  EXPECT_EQ(lines[2]["service"], -1);
  for (const auto& line : lines) EXPECT_TRUE(line.contains("time") && line.contains("sequence"));
}

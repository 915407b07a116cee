// corvane-plant run as a user runs it, against scratch data folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "PlantTestSupport.h"
#ifdef PLCSIM_EXAMPLES
#include <map>
#include <set>
#include <sstream>

#include "SimSupport.h"
#endif

namespace corvane::plant {
namespace {

using corvane::test::ReadText;
using corvane::test::ScratchFolder;
using corvane::test::WriteText;
namespace fs = std::filesystem;

// `lines` ("NAME=value") and then this process's environment, each variable once, made before a
// fork so that the child only has to hand them to exec.
std::vector<std::string> WithEnvironment(const std::vector<std::string>& lines) {
  // The requested lines go in first, and the loop below adds only inherited variables they do not
  // set, so a test's HOME replaces the inherited HOME instead of appearing twice.
  std::vector<std::string> variables(lines);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so "HOME=" does not match an inherited "HOMEDIR=...". For an entry
    // without '=', find returns npos and npos + 1 wraps to 0, which gives an empty name that
    // matches any line, so such an entry is dropped whenever `lines` is non-empty.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool set = false;
    // With lines {"HOME=/tmp/x"}, an inherited "HOME=/root" gives set == true and is left out,
    // while "PATH=..." is kept.
    for (const std::string& v : lines) set = set || v.compare(0, name.size(), name) == 0;
    if (!set) variables.push_back(entry);
  }
  return variables;
}

// The argv/envp form of `words`, which must outlive it.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> raw;
  // Each pointer points into a string held in `words`, so the caller must keep `words` alive and
  // unchanged until exec.
  for (std::string& w : words) raw.push_back(w.data());
  // exec expects argv and envp to end with a null pointer.
  raw.push_back(nullptr);
  return raw;
}

// status stays -1 when the child did not exit normally, for example when it was killed by a
// signal.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool with `arguments`, its output in files of `folder`; `environment` lines are set in the
// child. With `prefix`, that command runs the tool (the tool's path and arguments after it).
ToolRun Plant(const ScratchFolder& folder, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment = {}, const std::vector<std::string>& prefix = {}) {
  // With a prefix such as {"unshare", ..., "sh", dir}, the prefix becomes the program and the
  // tool's path and arguments follow as its trailing words.
  std::vector<std::string> argv = prefix;
  argv.push_back(CORVANE_PLANT_TOOL);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Output goes to files instead of pipes, so the parent can wait for the child without reading
  // while it waits, and large output cannot block the child.
  const std::string outFile = folder / "stdout.txt";
  const std::string errFile = folder / "stderr.txt";
  std::vector<std::string> variables = WithEnvironment(environment);
  std::vector<char*> envp = Pointers(variables);
  // `argv` and `variables` live on the parent's stack, and the fork copies them, so the pointers
  // stay valid in the child up to exec.
  std::vector<char*> words = Pointers(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    // Nothing that allocates after the fork: another thread may hold the allocator's lock.
    if (chdir(folder.Path().c_str()) != 0) _exit(127);
    // Stdout and stderr are replaced by the two files. Relative arguments such as "plant.csv" or
    // "pw" resolve against the scratch folder because of the chdir above.
    dup2(open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // execvpe searches PATH when words[0] has no slash, which lets a prefix name "unshare" without
    // its full path.
    execvpe(words[0], words.data(), envp.data());
    // This is reached only when exec fails. _exit does not run the parent's atexit handlers or
    // flush its copied stdio buffers.
    _exit(126);
  }
  int raw = 0;
  // The files are read only after the child has ended, so they hold the complete output.
  waitpid(pid, &raw, 0);
  // WEXITSTATUS is meaningful only when WIFEXITED is true. A child killed by a signal gives -1,
  // which no test expects.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(outFile), ReadText(errFile)};
}

std::vector<std::string> With(const ScratchFolder& data, std::vector<std::string> arguments) {
  // Example: {"list"} becomes {"--data", "<scratch>/data", "list"}, with the global option ahead
  // of the subcommand.
  arguments.insert(arguments.begin(), {"--data", data / "data"});
  return arguments;
}

// A scratch folder with an empty data folder "data/" in it.
struct PlantFolder : ScratchFolder {
  // Data() ends in '/', so callers append file names such as "Plant.db" directly.
  PlantFolder() : ScratchFolder("corvane-plant-tool") { fs::create_directory(Path() + "data"); }
  std::string Data() const { return Path() + "data/"; }
};

TEST(PlantTool, VersionHelpAndUsageErrors) {
  PlantFolder folder;
  ToolRun run = Plant(folder, {"--version"});
  EXPECT_EQ(run.status, 0);
  // The whole version text is compared, including the license line and the final newline.
  EXPECT_EQ(run.out, std::string("corvane-plant ") + CORVANE_VERSION +
                         "\nLicensed under the Apache License, Version 2.0.\n");
  run = Plant(folder, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("rebuild"), std::string::npos);
  // Each list is malformed: no command, an unknown command, add without an address, --stale on
  // list, two tags on list, a non-numeric --stale, both password sources, rename without a new
  // name, and --data without its value.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frob"},
      {"add", "Press"},
      {"list", "--stale", "3"},
      {"list", "--tag", "a", "--tag", "b"},
      {"status", "--stale", "zero"},
      {"add", "A", "10.0.0.1", "--password-env", "V", "--password-file", "F"},
      {"rename", "A"},
      {"list", "--data"},
  };
  for (const auto& arguments : wrong) {
    // The empty list and the dangling "--data" are passed as they stand, because prepending
    // "--data" would change the very mistake being tested.
    run = Plant(folder,
                arguments.empty() || arguments.back() == "--data" ? arguments : With(folder, arguments));
    // Streaming the first word and the error text names the case that failed.
    EXPECT_EQ(run.status, 64) << (arguments.empty() ? "" : arguments[0]) << run.err;
    EXPECT_NE(run.err.find("usage: corvane-plant"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(folder.Data() + "Plant.db")) << "a usage error touches nothing";
}

TEST(PlantTool, ImportListRenameRetireAndExport) {
  PlantFolder folder;
  // The file uses CRLF line ends, a quoted name holding a comma and doubled quotes, an empty port
  // and empty optional fields.
  WriteText(folder / "plant.csv",
            "name,address,port,site,tags,user,passwordEnv\r\n"
            "\"Press, \"\"big\"\"\",10.0.0.1,40001,North,line1;hot,service,PRESS_PW\r\n"
            "Pump 2,10.0.0.2,,North,line1,,\r\n"
            "Oven,10.0.0.3,40003,South,,,\r\n");
  ToolRun run = Plant(folder, With(folder, {"import", "plant.csv"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "imported plant.csv: 3 added, 0 changed\n");

  // The site and tag filters combine: only the first row is both in North and tagged "hot".
  run = Plant(folder, With(folder, {"list", "--site", "North", "--tag", "hot", "--json"}));
  ASSERT_EQ(run.status, 0) << run.err;
  nlohmann::json rows = nlohmann::json::parse(run.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "Press, \"big\"");
  EXPECT_EQ(rows[0]["port"], 40001);
  EXPECT_EQ(rows[0]["passwordEnv"], "PRESS_PW");
  rows = nlohmann::json::parse(Plant(folder, With(folder, {"list", "--json"})).out);
  ASSERT_EQ(rows.size(), 3u);
  // rows[1] has to be Pump 2, the only row with an empty port, so list keeps these rows in import
  // order and not in name order.
  EXPECT_EQ(rows[1]["port"], 61682) << "no port: the default";

  EXPECT_EQ(Plant(folder, With(folder, {"rename", "Pump 2", "Pump 3"})).status, 0);
  run = Plant(folder, With(folder, {"rename", "Oven", "Pump 3", "--site", "South"}));
  // Names are unique per site: Oven in South may become "Pump 3" even though North already has a
  // Pump 3.
  EXPECT_EQ(run.status, 0) << "another site may have the name";
  run = Plant(folder, With(folder, {"rename", "Pump 3", "Press, \"big\"", "--site", "North"}));
  // Renaming into a name that is taken in the same site fails with 65, and the error names the
  // clash.
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find("Press, \"big\""), std::string::npos) << run.err;
  run = Plant(folder, With(folder, {"retire", "Nobody"}));
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find("no controller named Nobody"), std::string::npos) << run.err;
  // Two rows are now called "Pump 3", and --site picks the South one, the former Oven.
  EXPECT_EQ(Plant(folder, With(folder, {"retire", "Pump 3", "--site", "South"})).status, 0);

  // A faulty file changes nothing; a missing one is missing input.
  WriteText(folder / "bad.csv",
            "name,address,port,site,tags,user,passwordEnv\nNew,10.0.0.9,,,,,\nX,10.0.0,,,,,\n");
  run = Plant(folder, With(folder, {"import", "bad.csv"}));
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find("bad.csv line 3"), std::string::npos) << run.err;
  // A missing input file gives 66, which differs from the 65 given for a faulty file.
  EXPECT_EQ(Plant(folder, With(folder, {"import", "none.csv"})).status, 66);

  EXPECT_EQ(Plant(folder, With(folder, {"export", "out.csv"})).status, 0);
  // The export sorts tags ("line1;hot" becomes "hot;line1"), writes the default port explicitly,
  // keeps CRLF, and leaves out the retired South row and the refused "New".
  const std::string expected =
      "name,address,port,site,tags,user,passwordEnv\r\n"
      "\"Press, \"\"big\"\"\",10.0.0.1,40001,North,hot;line1,service,PRESS_PW\r\n"
      "Pump 3,10.0.0.2,61682,North,line1,,\r\n";
  EXPECT_EQ(ReadText(folder / "out.csv"), expected);
  // Without a file name, the same CSV goes to stdout.
  EXPECT_EQ(Plant(folder, With(folder, {"export"})).out, expected);
  // A destination folder that does not exist gives 73.
  EXPECT_EQ(Plant(folder, With(folder, {"export", "no/such/folder/out.csv"})).status, 73);
}

TEST(PlantTool, StatusExitsZeroOnlyWhenEveryControllerIsFresh) {
  PlantFolder folder;
  // Real time is used because the tool judges freshness by its own clock: Backup(now - 3600) is
  // one hour old.
  const std::int64_t now = std::time(nullptr);
  std::int64_t press = 0;
  {
    // The inventory is scoped so that it is destroyed before the tool process opens the same
    // folder.
    Inventory inventory(folder.Data());
    press = inventory.Add(test::Controller("Press 1", "10.0.0.1"), now).id;
    inventory.RecordJob(press, test::Backup(now - 3600));
  }
  ToolRun run = Plant(folder, With(folder, {"status"}));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Press 1 (10.0.0.1:61682): fresh"), std::string::npos) << run.out;

  {
    Inventory inventory(folder.Data());
    inventory.Add(test::Controller("Never", "10.0.0.2"), now);
    const std::int64_t old = inventory.Add(test::Controller("Old", "10.0.0.3"), now).id;
    // A backup ten days old is stale under the default threshold but fresh under --stale 30, so
    // the default lies between one hour and ten days.
    inventory.RecordJob(old, test::Backup(now - 10 * 86400));
  }
  run = Plant(folder, With(folder, {"status", "--json"}));
  EXPECT_EQ(run.status, 1);
  const nlohmann::json status = nlohmann::json::parse(run.out);
  // "stale" counts both Never and Old, while "neverBackedUp" counts only Never.
  EXPECT_EQ(status["summary"]["stale"], 2);
  EXPECT_EQ(status["summary"]["neverBackedUp"], 1);
  // The order is Never, Old, Press 1, which is not the order in which they were added.
  EXPECT_EQ(status["controllers"][0]["name"], "Never");
  EXPECT_EQ(status["controllers"][0]["lastBackup"], nullptr);
  EXPECT_EQ(status["controllers"][1]["stale"], true);
  EXPECT_EQ(status["controllers"][2]["stale"], false);
  // A longer stale time forgives the old one, not the one never backed up.
  EXPECT_EQ(Plant(folder, With(folder, {"status", "--stale", "30", "--site", "", "--tag", "none"})).status,
            0);
  // Without the filters, the never-backed-up row alone keeps the exit status at 1. With --tag
  // "none" above, no controller was selected and the status was 0.
  run = Plant(folder, With(folder, {"status", "--stale", "30"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Never (10.0.0.2:61682): NEVER BACKED UP"), std::string::npos) << run.out;

  // A failed last job is not fresh either, however recent the backup.
  {
    Inventory inventory(folder.Data());
    // After retiring the two, only Press 1 decides the next status.
    inventory.Retire("Never");
    inventory.Retire("Old");
    // A backup whose outcome is not "succeeded" has backedUp false and no archive, so the last
    // successful backup stays the one from an hour ago.
    inventory.RecordJob(press, test::Backup(now - 60, "access refused"));
  }
  run = Plant(folder, With(folder, {"status"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Press 1 (10.0.0.1:61682): FAILED"), std::string::npos) << run.out;
}

TEST(PlantTool, ADamagedNewerOrUnreachableDatabaseIsAClearError) {
  PlantFolder folder;
  const std::string db = folder.Data() + "Plant.db";
  // 5000 'z' bytes are not a SQLite database, and the error must name the file.
  WriteText(db, std::string(5000, 'z'));
  ToolRun run = Plant(folder, With(folder, {"list"}));
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find(db + " is damaged"), std::string::npos) << run.err;

  WriteText(folder.Data() + "JOBS.JSONL",
            R"({"started":"2026-12-01T06:00:00Z","ended":"2026-12-01T06:00:09Z","name":"Press 1",)"
            R"("address":"127.0.0.1","port":40001,"action":"backup","outcome":"succeeded",)"
            R"("steps":[{"step":"backup","outcome":"succeeded","message":""}],"archive":{"path":"/a.zip"}})"
            "\n");
  // rebuild builds a new Plant.db from JOBS.JSONL. The single history line yields one controller
  // and one job record, and list works again afterwards.
  run = Plant(folder, With(folder, {"rebuild"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("1 controllers, 1 job records"), std::string::npos) << run.out;
  run = Plant(folder, With(folder, {"list", "--json"}));
  EXPECT_EQ(run.status, 0) << run.err;
  // lastBackup is the job's "ended" time, not its "started" time.
  EXPECT_EQ(nlohmann::json::parse(run.out)[0]["lastBackup"], "2026-12-01T06:00:09Z");

  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
  // A user_version above what the tool knows makes it refuse with 65 and give the schema version
  // in the message.
  ASSERT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(handle);
  run = Plant(folder, With(folder, {"add", "Press 2", "10.0.0.2"}));
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find(db + " was written by a newer Corvane (its schema is version 99"), std::string::npos)
      << run.err;

  // A --data folder that does not exist gives 66, is named in the error, and is not created.
  run = Plant(folder, {"--data", folder / "missing", "list"});
  EXPECT_EQ(run.status, 66);
  EXPECT_NE(run.err.find(folder / "missing"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST(PlantTool, AReadOnlyDataFolderIsNamed) {
  PlantFolder folder;
  ASSERT_EQ(Plant(folder, With(folder, {"add", "Press 1", "10.0.0.1"})).status, 0);
  ToolRun run;
  // Root ignores permission bits, so chmod alone would not make the folder read-only for it.
  if (geteuid() == 0) {
    // Root writes every folder whatever its mode: the data folder is mounted read-only in a mount
    // namespace of the child instead.
    const std::string command =
        "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99; shift; exec \"$@\"";
    // unshare gives the child a private mount namespace. "sh" becomes $0 and the data folder $1;
    // after the shift, "$@" is the tool and its arguments, which exec runs in place of the shell.
    run = Plant(folder, With(folder, {"add", "Press 2", "10.0.0.2"}), {},
                {"unshare", "--mount", "--propagation", "private", "sh", "-c", command, "sh", folder.Data()});
    // Exit 99 comes only from the command's own "|| exit 99", that is, when the mounts fail.
    if (run.status == 99) GTEST_SKIP() << "no mount namespace here: " << run.err;
  } else {
    // The owner keeps read and search but loses write, so nothing can be created inside the data
    // folder.
    fs::permissions(folder.Data(), fs::perms::owner_read | fs::perms::owner_exec);
    run = Plant(folder, With(folder, {"add", "Press 2", "10.0.0.2"}));
  }
  // A data folder that cannot be written gives 73, and the error names the folder.
  EXPECT_EQ(run.status, 73) << run.err;
  EXPECT_NE(run.err.find(folder.Data()), std::string::npos) << run.err;
}

TEST(PlantTool, APasswordFileOthersCanReadIsRefusedAndNoPasswordIsStored) {
  PlantFolder folder;
  WriteText(folder / "pw", "s3cret-word\n");
  // Mode 0644 lets group and others read the file, so the tool refuses it and suggests chmod 600.
  chmod((folder / "pw").c_str(), 0644);
  ToolRun run = Plant(folder, With(folder, {"add", "Press 1", "10.0.0.1", "--password-file", "pw"}));
  EXPECT_EQ(run.status, 65);
  EXPECT_NE(run.err.find("chmod 600"), std::string::npos) << run.err;

  chmod((folder / "pw").c_str(), 0600);
  run = Plant(folder,
              With(folder, {"add", "Press 1", "10.0.0.1", "--user", "service", "--password-file", "pw"}));
  ASSERT_EQ(run.status, 0) << run.err;
  run = Plant(folder, With(folder, {"add", "Press 2", "10.0.0.2", "--password-env", "PRESS_PW"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json rows = nlohmann::json::parse(Plant(folder, With(folder, {"list", "--json"})).out);
  // The relative "pw" is resolved against the working directory, the scratch folder, and stored as
  // an absolute path.
  EXPECT_EQ(rows[0]["passwordFile"], folder / "pw") << "kept as an absolute path";
  EXPECT_EQ(rows[1]["passwordEnv"], "PRESS_PW");
  // The WAL may not exist, so only the files present are searched for the secret text.
  for (const char* file : {"Plant.db", "Plant.db-wal"}) {
    if (fs::exists(folder.Data() + file)) {
      EXPECT_EQ(ReadText(folder.Data() + file).find("s3cret"), std::string::npos) << file;
    }
  }
}

TEST(PlantTool, WithoutDataTheFolderCorvaneUsesIsTaken) {
  PlantFolder folder;
  const std::vector<std::string> environment = {"HOME=" + folder.Path(),
                                                "XDG_CONFIG_HOME=" + folder / ".config",
                                                "XDG_DATA_HOME=" + folder / ".local/share"};
  // No --data is given; the scratch HOME and XDG folders keep the default data folder out of the
  // real user's home.
  const ToolRun run = Plant(folder, {"add", "Press 1", "10.0.0.1"}, environment);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(folder / "Documents/Kelo Utils/Corvane/Plant.db"));
}

#ifdef PLCSIM_EXAMPLES
// A scratch HOME for the tool, so that the settings and folders corvane would use are the test's.
std::vector<std::string> HomeIn(const PlantFolder& folder) {
  // These are the same three variables as in the test above, so a fleet run finds its settings and
  // folders under the scratch HOME.
  return {"HOME=" + folder.Path(), "XDG_CONFIG_HOME=" + folder / ".config",
          "XDG_DATA_HOME=" + folder / ".local/share"};
}

// The run folders below the data folder's Fleet/, oldest first.
std::vector<std::string> RunFolders(const PlantFolder& folder) {
  // The set orders the folder names by their text, and the trailing '/' lets callers append file
  // names.
  std::set<std::string> runs;
  if (fs::exists(folder.Data() + "Fleet"))
    for (const auto& e : fs::directory_iterator(folder.Data() + "Fleet"))
      runs.insert(e.path().string() + "/");
  return {runs.begin(), runs.end()};
}

std::map<std::string, nlohmann::json> ResultsOf(const std::string& runFolder) {
  std::map<std::string, nlohmann::json> lines;
  std::istringstream in(ReadText(runFolder + "results.jsonl"));
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json parsed = nlohmann::json::parse(line);
    // Lines are keyed by "name", so a later line for the same controller replaces an earlier one.
    // A malformed line makes parse throw and fails the test.
    lines[parsed["name"].get<std::string>()] = parsed;
  }
  return lines;
}

// The plant's list goes in as CSV and its controllers are backed up by site and tags, with the fleet
// run's folder, records and exit statuses; retired rows and other sites are left alone.
TEST(PlantTool, ImportThenRunBySiteAndTagsThenStatus) {
  PlantFolder folder;
  plcsim::SimulatorConfig config;
  std::string error;
  ASSERT_TRUE(plcsim::ReadConfigFile(corvane::test::ExamplePath("series-k.json"), config, error)) << error;
  // The first example controller is copied to make three, and the names PLC1 to PLC3 are what
  // sim->Requests() reports.
  config.controllers.resize(3, config.controllers.at(0));
  for (std::size_t i = 0; i < 3; ++i) config.controllers[i].name = "PLC" + std::to_string(i + 1);
  auto sim = corvane::test::StartSimulator(config);
  ASSERT_TRUE(sim);
  const auto port = [&sim](int i) { return std::to_string(sim->Port(static_cast<std::size_t>(i))); };
  // Press and Pump are North and nightly, Oven is South, and Spare is North and nightly on another
  // address. Spare is retired right after the import, so only Press and Pump should be contacted.
  WriteText(folder / "plant.csv",
            "name,address,port,site,tags,user,passwordEnv\n"
            "Press,127.0.0.1," +
                port(0) +
                ",North,line1;nightly,,\n"
                "Pump,127.0.0.1," +
                port(1) +
                ",North,nightly,,\n"
                "Oven,127.0.0.1," +
                port(2) +
                ",South,nightly,,\n"
                "Spare,127.0.0.2," +
                port(2) + ",North,nightly,,\n");
  ASSERT_EQ(Plant(folder, With(folder, {"import", "plant.csv"})).status, 0);
  ASSERT_EQ(Plant(folder, With(folder, {"retire", "Spare"})).status, 0);

  ToolRun run =
      Plant(folder, With(folder, {"run", "backup", "--site", "North", "--tag", "nightly", "--parallel", "2"}),
            HomeIn(folder));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Two controllers are counted: the retired Spare and South's Oven are not selected.
  EXPECT_NE(run.err.find("backup of 2 controllers, 2 at a time"), std::string::npos) << run.err;
  std::vector<std::string> runs = RunFolders(folder);
  ASSERT_EQ(runs.size(), 1u);
  const auto results = ResultsOf(runs[0]);
  ASSERT_EQ(results.size(), 2u);
  for (const char* name : {"Press", "Pump"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(results.at(name)["status"], "succeeded");
    EXPECT_TRUE(fs::exists(runs[0] + name + ".log"));
  }
  EXPECT_TRUE(fs::exists(runs[0] + "summary.csv"));
  // run.json names Plant.db as the job file, so the fleet run records its jobs in the inventory's
  // database.
  EXPECT_EQ(nlohmann::json::parse(ReadText(runs[0] + "run.json"))["jobFile"], folder.Data() + "Plant.db");
  std::map<std::string, int> asked;
  // Requests are counted per simulated controller, so a controller that was never contacted has no
  // key.
  for (const auto& request : sim->Requests()) ++asked[request.controller];
  EXPECT_GT(asked["PLC1"], 0);
  EXPECT_GT(asked["PLC2"], 0);
  EXPECT_EQ(asked.count("PLC3"), 0u) << "another site's controller is left alone";

  // Both tags: the one row that has them. A plan looks and changes nothing.
  run = Plant(
      folder,
      With(folder, {"run", "restart", "--restart", "cold", "--tag", "line1", "--tag", "nightly", "--plan"}),
      HomeIn(folder));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // A plan still makes a run folder, whose only line is marked "plan".
  runs = RunFolders(folder);
  ASSERT_EQ(runs.size(), 2u);
  const auto planned = ResultsOf(runs[1]);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_TRUE(planned.at("Press")["plan"].get<bool>());

  // What cannot run is the fleet run's usage error, naming why; no run folder is made.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"run", "backup", "--site", "Nowhere"}, "selects no controller of site \"Nowhere\""},
      {{"run", "load"}, "needs a \"project\""},
      {{"run", "restart"}, "needs \"restart\""},
      {{"run", "dance"}, "\"dance\" is no action"},
  };
  for (const auto& [arguments, message] : refused) {
    run = Plant(folder, With(folder, arguments), HomeIn(folder));
    // A refused run is a usage error, 64, and the check below also shows that no run folder is
    // made.
    EXPECT_EQ(run.status, 64) << arguments[1];
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunFolders(folder).size(), 2u);

  run = Plant(folder, With(folder, {"status", "--json"}));
  const nlohmann::json status = nlohmann::json::parse(run.out);
  // The count is three, Press, Pump and Oven: Spare is retired.
  EXPECT_EQ(status["summary"]["controllers"], 3) << "the retired row is left out";

  // The job records lost: rebuild takes the controllers and their backups from the history.
  fs::remove(folder.Data() + "JOBS.JSONL");
  // With JOBS.JSONL gone, rebuild uses the fleet run folders under the scratch HOME's settings.
  run = Plant(folder, With(folder, {"rebuild"}), HomeIn(folder));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" and 2 versions of "), std::string::npos) << run.out;
  const nlohmann::json rows = nlohmann::json::parse(Plant(folder, With(folder, {"list", "--json"})).out);
  // Only Press and Pump were backed up, so only they come back. Oven and the retired Spare are not
  // in the history.
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  for (const nlohmann::json& row : rows) {
    SCOPED_TRACE(row.dump());
    EXPECT_TRUE(row["name"] == "Press" || row["name"] == "Pump");
    EXPECT_EQ(row["address"], "127.0.0.1");
    EXPECT_TRUE(row["lastBackup"].is_string());
  }
}
#ifdef CORVANE_EXECUTABLE
// Two fleet runs over the inventory (corvane /FLEET with "inventory", corvane-plant run) and a
// third process importing rows, all at once against one data folder: every run ends with all its
// controllers, every job is recorded, every row is there and the database is whole.
TEST(PlantTool, TwoFleetRunsAndAnImportAtOnceLoseNothing) {
  PlantFolder folder;
  // This is the default data folder under the scratch HOME. corvane /FLEET gets no --data, so it
  // uses the same folder that the plant tool is given explicitly.
  const std::string data = folder.Path() + "Documents/Kelo Utils/Corvane/";
  fs::create_directories(data);
  plcsim::SimulatorConfig config;
  std::string error;
  ASSERT_TRUE(plcsim::ReadConfigFile(corvane::test::ExamplePath("series-k.json"), config, error)) << error;
  constexpr int kControllers = 6;
  config.controllers.resize(kControllers, config.controllers.at(0));
  for (int i = 0; i < kControllers; ++i) {
    config.controllers[static_cast<std::size_t>(i)].name = "PLC" + std::to_string(i + 1);
    config.controllers[static_cast<std::size_t>(i)].databoxBytes = 4096;
  }
  auto sim = corvane::test::StartSimulator(config);
  ASSERT_TRUE(sim);
  std::string csv = "name,address,port,site,tags,user,passwordEnv\n";
  // Even indexes are East and odd ones West: PLC 1, 3 and 5 against PLC 2, 4 and 6, three for each
  // run.
  for (int i = 0; i < kControllers; ++i)
    csv += "PLC " + std::to_string(i + 1) + ",127.0.0.1," +
           std::to_string(sim->Port(static_cast<std::size_t>(i))) + "," + (i % 2 == 0 ? "East" : "West") +
           ",,,\n";
  WriteText(folder / "plant.csv", csv);
  ASSERT_EQ(Plant(folder, {"--data", data, "import", "plant.csv"}).status, 0);
  std::string more = "name,address,port,site,tags,user,passwordEnv\n";
  for (int i = 0; i < 300; ++i)
    more += "Spare " + std::to_string(i) + ",10.9." + std::to_string(i / 200) + "." +
            std::to_string(i % 200 + 1) + ",,Store,,,\n";
  WriteText(folder / "more.csv", more);
  // The East run takes its controllers from the inventory by site, with a 500 ms timeout.
  WriteText(folder / "east.json", R"({"action": "backup", "timeoutMs": 500, "inventory": {"site": "East"}})");

  // Each process with its own output files; all three started before any is waited for.
  const auto start = [&](const std::vector<std::string>& argv, const std::string& name) {
    const std::string out = folder / (name + ".out");
    const std::string err = folder / (name + ".err");
    std::vector<std::string> variables = WithEnvironment(HomeIn(folder));
    std::vector<char*> envp = Pointers(variables);
    std::vector<std::string> words = argv;
    std::vector<char*> raw = Pointers(words);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.Path().c_str()) != 0) _exit(127);
      dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      // execve does no PATH search, so argv[0] must be a full path, as both executable paths are.
      execve(raw[0], raw.data(), envp.data());
      _exit(126);
    }
    return pid;
  };
  const auto wait = [](pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  const pid_t east = start({CORVANE_EXECUTABLE, "/FLEET", folder / "east.json", "/PARALLEL", "3"}, "east");
  const pid_t west = start(
      {CORVANE_PLANT_TOOL, "--data", data, "run", "backup", "--site", "West", "--parallel", "3"}, "west");
  const pid_t import = start({CORVANE_PLANT_TOOL, "--data", data, "import", "more.csv"}, "import");
  // All three processes are already running, so the order of the waits does not change how they
  // overlap.
  EXPECT_EQ(wait(import), 0) << ReadText(folder / "import.err");
  EXPECT_EQ(wait(east), 0) << ReadText(folder / "east.err");
  EXPECT_EQ(wait(west), 0) << ReadText(folder / "west.err");

  std::size_t results = 0;
  for (const auto& run : fs::directory_iterator(data + "Fleet"))
    results += ResultsOf(run.path().string() + "/").size();
  EXPECT_EQ(results, static_cast<std::size_t>(kControllers))
      << "every controller ran once, in one run or the other";
  std::size_t records = 0;
  std::istringstream lines(ReadText(data + "JOBS.JSONL"));
  for (std::string line; std::getline(lines, line);)
    if (nlohmann::json::parse(line).value("outcome", "") == "succeeded") ++records;
  EXPECT_EQ(records, static_cast<std::size_t>(kControllers)) << "every job is recorded";
  // The list must hold all 306 rows: six from the first import and 300 from the concurrent one.
  EXPECT_EQ(Inventory(data).List().size(), static_cast<std::size_t>(kControllers + 300));
  sqlite3* db = nullptr;
  // The database is opened read-only so the check writes nothing. integrity_check returns the
  // single row "ok" when it finds no problem.
  ASSERT_EQ(sqlite3_open_v2((data + "Plant.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}
#endif
#endif

}  // namespace
}  // namespace corvane::plant

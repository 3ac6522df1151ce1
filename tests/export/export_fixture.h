// The command fixture with a private temporary folder (TMPDIR), a private PATH of fake
// programs that record how they were run, and readers for what they recorded.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "workspace/fixture.h"

namespace mendrel::exporting::testing {

// One recorded run of a fake program: its working folder and arguments.
struct RecordedRun {
  std::string folder;
  std::vector<std::string> arguments;
};

// Keeps an environment variable as the test set it and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

using Json = nlohmann::json;

class ExportTest : public workspace::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    temp = make_folder("tmp");
    bin = make_folder("bin");
    records = make_folder("records");
    out = make_folder("out");
    tmpdir.emplace("TMPDIR", temp.string());
    record_dir.emplace("RECORD_DIR", records.string());
  }
  void TearDown() override {
    for (const char* name : kExportVariables) ::unsetenv(name);
  }

  // Only the fake programs are on PATH.
  void use_private_path() { path.emplace("PATH", bin.string()); }

  // A program that records its folder and arguments in "{records}/{name}.log", copies the
  // file after --lua-filter and the first argument to "{name}.filter" and "{name}.input",
  // then runs `body` (a shell snippet; it may use $out, the value after --output).
  void fake_program(const std::string& name, const std::string& body = "exit 0") {
    const auto program = bin / name;
    write(program.lexically_relative(root).string(),
          "#!/bin/sh\n"
          "log=\"$RECORD_DIR/" +
              name +
              ".log\"\n"
              "echo \"run $(pwd)\" >> \"$log\"\n"
              "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$log\"; done\n"
              "previous=''; out=''\n"
              "for a in \"$@\"; do\n"
              "  [ \"$previous\" = --lua-filter ] && /bin/cp \"$a\" \"$RECORD_DIR/" +
              name +
              ".filter\"\n"
              "  [ \"$previous\" = --output ] && out=\"$a\"\n"
              "  previous=\"$a\"\n"
              "done\n"
              "[ -f \"$1\" ] && /bin/cp \"$1\" \"$RECORD_DIR/" +
              name + ".input\"\n" + body + "\n");
    ::chmod(program.c_str(), 0755);
  }

  // The runs a fake program recorded, in order.
  std::vector<RecordedRun> runs_of(const std::string& name) {
    std::vector<RecordedRun> runs;
    std::istringstream log(read(records / (name + ".log")));
    for (std::string line; std::getline(log, line);) {
      if (line.starts_with("run ")) runs.push_back({line.substr(4), {}});
      if (line.starts_with("arg ") && !runs.empty())
        runs.back().arguments.push_back(line.substr(4));
    }
    return runs;
  }

  // Runs that were not probes (`--version`, `--list-extensions`).
  std::vector<RecordedRun> work_runs_of(const std::string& name) {
    std::vector<RecordedRun> work;
    for (auto& run : runs_of(name)) {
      if (!run.arguments.empty() && run.arguments[0].starts_with("--")) continue;
      work.push_back(std::move(run));
    }
    return work;
  }

  // What is left in the private temporary folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Json request(const std::string& format, const std::string& file, Json extra = Json::object()) {
    Json body = {{"format", format}, {"filePath", file}, {"markdown", "# Title\n\nText.\n"}};
    body.update(extra);
    return {{"request", body}};
  }

  static constexpr const char* kExportVariables[] = {
      "MENDREL_PANDOC_PATH",      "MENDREL_PANDOC_PDF_ENGINE", "MENDREL_PDF_ENGINE",
      "MENDREL_PDF_BROWSER_PATH", "MENDREL_CHROME_PATH",       "MENDREL_EDGE_PATH"};

  std::filesystem::path temp, bin, records, out;
  std::optional<ScopedVariable> tmpdir, record_dir, path;
};

}  // namespace mendrel::exporting::testing

// Commands that wait run on the application's worker set: while one waits on a
// server that never answers or on a child program that never ends, the window's
// other commands answer, and the exit hook stops and joins it within its bound.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/endpoints.h"
#include "base/unique_fd.h"
#include "config/app_config.h"
#include "main/startup.h"
#include "platform/headless/shell_headless.h"
#include "platform/worker_set.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mendrel::startup {
namespace {

using platform::Json;

// A listener whose connections wait in its backlog: nothing is ever answered.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket_.get(), 8);
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // True once a connection waits.
  bool reached() {
    pollfd waiting{socket_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 10000) == 1;
  }

 private:
  base::UniqueFd socket_;
  std::uint16_t port_ = 0;
};

class WorkerCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    endpoints::RemoteEndpoints loopback;
    loopback.allow_loopback = true;
    endpoints::replace(loopback);
  }
  static void TearDownTestSuite() { endpoints::replace({}); }

  std::unique_ptr<platform::HeadlessApp> start_app() {
    const config::EmbeddedAssetTable no_assets;
    auto context = config::shell_context(config::build_generated_context(no_assets));
    auto app = std::make_unique<platform::HeadlessApp>(
        std::move(context),
        build_app_builder(std::make_shared<main_window::WindowMaximizedStates>()),
        temp_.path() / "data");
    EXPECT_TRUE(app->start());
    return app;
  }

  testing::TempDir temp_;
};

TEST_F(WorkerCommands, OneWaitingDelaysNoOtherCommandAndExitEndsItWithinItsBound) {
  SilentServer silent;
  const auto pandoc = temp_.path() / "pandoc";
  const auto pandoc_started = temp_.path() / "pandoc-started";
  std::ofstream(pandoc) << "#!/bin/sh\ntouch '" << pandoc_started.string() << "'\nexec sleep 600\n";
  std::filesystem::permissions(pandoc, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(temp_.path() / "out");
  struct Case {
    std::string name;
    std::string command;
    Json args;
    std::function<bool()> waiting;
  };
  const Case cases[] = {
      {"the update check on a silent feed", "app_check_for_updates", Json::object(),
       [&] { return silent.reached(); }},
      {"a Word export on a pandoc that never ends", "workspace_export_markdown",
       Json{{"request",
             {{"filePath", (temp_.path() / "out" / "long.docx").string()},
              {"format", "docx"},
              {"markdown", "# Long\n"}}}},
       [&] {
         for (int tries = 0; tries < 1000 && !std::filesystem::exists(pandoc_started); ++tries) {
           std::this_thread::sleep_for(std::chrono::milliseconds(10));
         }
         return std::filesystem::exists(pandoc_started);
       }},
  };
  const testing::ScopedEnv feed("MENDREL_UPDATE_RELEASE_API_URL", silent.url("/feed"));
  const testing::ScopedEnv pandoc_path("MENDREL_PANDOC_PATH", pandoc.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = start_app();
    auto waiting = app->begin_invoke(c.command, c.args);
    ASSERT_TRUE(c.waiting());
    EXPECT_TRUE(app->invoke("app_get_info", Json::object()).ok);
    EXPECT_FALSE(waiting->outcome());

    const auto exit_began = std::chrono::steady_clock::now();
    on_run_event(*app, platform::RunEventKind::Exit);
    EXPECT_LT(std::chrono::steady_clock::now() - exit_began, platform::kWorkerExitLimit);
    EXPECT_EQ(app->try_state<platform::WorkerSet>()->running(), 0u);
  }
}

}  // namespace
}  // namespace mendrel::startup

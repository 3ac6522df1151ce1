// The commands that hand work to the desktop, against a fake default handler, a
// fake file manager on the session bus and the X clipboard of the test display.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <thread>

#include "base/url.h"
#include "database/database.h"
#include "main/shell_open.h"
#include "platform/desktop.h"
#include "support/fake_desktop.h"
#include "support/headless_app.h"
#include "workspace/folders.h"

namespace mendrel::commands {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary folder, database and app, with one workspace folder on disk
// holding drafts/a.md and one workspace kept in the database. Tests run a command through answer()
// and then look at what reached the fake desktop.
class ShellCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake desktop is one instance shared by the tests of this process, so records of an
    // earlier test have to go first.
    desktop.clear();
    auto state = initialize_database(dir.path() / "data" / "mendrel.sqlite");
    ASSERT_TRUE(state) << state.error();
    app->manage(std::make_shared<AppState>(*state));
    // The folder and its document are on disk before the folder is added as a workspace.
    fs::create_directories(workspace_folder / "drafts");
    std::ofstream(workspace_folder / "drafts" / "a.md") << "# a";
    ASSERT_TRUE(workspace::workspace_add_folders(*state, {workspace_folder.string()}));
    auto created = workspace::create_database_workspace(*state, "Notes");
    ASSERT_TRUE(created) << created.error();
    // Serves the tests as a workspace path that has no place on disk.
    database_root = created->path;
  }

  // Folds success and failure into one comparable string: the JSON text of the result, or
  // "rejected " and the error. So null means success without a value, while a pair of quotes means
  // success with an empty string.
  std::string answer(const std::string& command, Json args = Json::object()) {
    auto outcome = app->invoke(command, std::move(args));
    return outcome.ok ? outcome.json_text : "rejected " + outcome.error.get<std::string>();
  }
  // Gives the encoded form a file manager receives, where the blank in "report one.pdf" is
  // escaped.
  std::string uri_of(const fs::path& path) {
    return url::file_url_from_path(path.string())->href();
  }

  testing::FakeDesktop& desktop = testing::FakeDesktop::instance();
  testing::TempDir dir;
  // Has to stay below dir, whose path its initialiser uses. Members are destroyed in reverse
  // order, so the app is gone before its folder is.
  std::unique_ptr<platform::HeadlessApp> app = testing::make_headless_app(dir.path());
  // Made canonical because the commands answer with resolved paths; a temporary folder reached
  // through a symlink would otherwise not compare equal.
  fs::path workspace_folder = fs::canonical(dir.path()) / "ws";
  std::string database_root;
};

TEST_F(ShellCommands, OpenWithShellHandsOverFoldersAndLinksOnly) {
  fs::create_directories(dir.path() / "notes folder");
  std::ofstream(dir.path() / "a.md") << "# a";
  const fs::path program = dir.path() / "run.sh";
  std::ofstream(program) << "#!/bin/sh\ntouch ran\n";
  // The script is executable, so the refusal below cannot come from missing permissions.
  fs::permissions(program, fs::perms::owner_all);

  EXPECT_TRUE(open_with_shell((dir.path() / "notes folder").string()));
  EXPECT_TRUE(open_with_shell("https://example.com/a?b#c"));
  struct Refused {
    std::string target;
    std::string text;
  };
  // The file URL of the script gets the same answer as its plain path, so the scheme is no way
  // round the folder rule. A missing path reports the system error instead.
  const Refused refused[] = {
      {(dir.path() / "a.md").string(), "Mendrel only opens folders."},
      {program.string(), "Mendrel only opens folders."},
      {"file://" + program.string(), "Mendrel only opens folders."},
      {(dir.path() / "missing").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& test : refused) {
    auto opened = open_with_shell(test.target);
    // Stops here on an unexpected success, since there would be no error to read on the next line.
    ASSERT_FALSE(opened.has_value()) << test.target;
    EXPECT_EQ(opened.error(), test.text);
  }
  // Just the failure is checked, as its wording is not part of the expectation.
  EXPECT_FALSE(open_with_shell("mendrel-unknown-scheme://x").has_value());
  // The handler is given a local folder by its path.
  EXPECT_EQ(desktop.opened(2), (std::vector<std::string>{(dir.path() / "notes folder").string(),
                                                         "https://example.com/a?b#c"}));
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

TEST_F(ShellCommands, OpenExternalOpensSecureLinksOnly) {
  struct Case {
    std::string url;
    std::string answer;
  };
  const std::string insecure = "rejected Mendrel only opens secure external links.";
  const std::string relative = "rejected relative URL without a base";
  // The URL is trimmed and parsed first, so malformed input reports the parser's error, and text
  // without a scheme counts as relative. Then the scheme and host decide: https passes with any
  // host tried here, http just for the local machine. The short loopback form 127.1 is expanded
  // before that check and passes, while another address of the loopback block is refused. Port
  // 99999 exceeds the limit of 65535.
  const Case cases[] = {
      {"  https://Example.com \n", "null"},
      {"https://user:pw@example.com/a b?q=1#f", "null"},
      {"HTTP://LOCALHOST:8080/x", "null"},
      {"http://127.1/", "null"},
      {"http://[::1]:3000/", "null"},
      {"http://example.com/", insecure},
      {"http://127.0.0.2/", insecure},
      {"mailto:someone@example.com", insecure},
      {"file:///usr/bin/xterm", insecure},
      {"ftp://example.com/", insecure},
      {"javascript:alert(1)", insecure},
      {"example.com", relative},
      {"", relative},
      {"   ", relative},
      {"https://", "rejected empty host"},
      {"http://[::1/", "rejected invalid IPv6 address"},
      {"https://example.com:99999/", "rejected invalid port number"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(answer("app_open_external", {{"url", test.url}}), test.answer) << test.url;
  }
  // Opened in their serialised form, credentials kept.
  EXPECT_EQ(desktop.opened(5),
            (std::vector<std::string>{"http://127.0.0.1/", "http://[::1]:3000/",
                                      "http://localhost:8080/x", "https://example.com/",
                                      "https://user:pw@example.com/a%20b?q=1#f"}));
}

TEST_F(ShellCommands, WorkspacePathsMustResolveInsideTheWorkspace) {
  const std::string outside = "rejected Path is outside the current workspace.";
  // The name begins with that of the workspace folder, so a check that merely compared the start
  // of the path strings would let it in. The second call below reaches the same folder by climbing
  // out of the workspace with "..".
  fs::create_directories(dir.path() / "ws2");
  for (const char* command : {"workspace_open_path", "workspace_reveal", "workspace_copy_path"}) {
    EXPECT_EQ(answer(command, {{"filePath", (dir.path() / "ws2").string()}}), outside) << command;
    EXPECT_EQ(answer(command, {{"filePath", (workspace_folder / ".." / "ws2").string()}}), outside);
    // A value of the wrong type fails while the arguments are decoded, and the message names both
    // the argument and the command.
    EXPECT_EQ(answer(command, {{"filePath", 7}}),
              "rejected invalid args `filePath` for command `" + std::string(command) +
                  "`: invalid type: integer `7`, expected a string");
  }
  // The file manager shows disk paths only; the page offers this for disk entries.
  EXPECT_EQ(answer("workspace_reveal", {{"filePath", database_root}}),
            "rejected Only paths on disk can be revealed.");
  EXPECT_TRUE(desktop.opened(0, {}).empty());
}

TEST_F(ShellCommands, OpenPathAnswersTheEmptyTextOrTheFailure) {
  // This command reports trouble in its result and not as a rejection. The empty string means the
  // folder was handed over; any other text is the failure, so a caller has to look at the value.
  EXPECT_EQ(answer("workspace_open_path", {{"filePath", workspace_folder.string()}}), R"("")");
  EXPECT_EQ(answer("workspace_open_path", {{"filePath", (workspace_folder / "drafts").string()}}),
            R"("")");
  // Only folders are handed over; a document is not opened with whatever handles it.
  EXPECT_EQ(answer("workspace_open_path",
                   {{"filePath", (workspace_folder / "drafts" / "a.md").string()}}),
            R"("Mendrel only opens folders.")");
  const auto database = answer("workspace_open_path", {{"filePath", database_root}});
  // The wording is left open. A leading quote rules out a rejection, and more than two characters
  // means the text between the quotes is not empty.
  EXPECT_TRUE(database.starts_with("\"") && database.size() > 2) << database;
  // Two entries for four calls: neither the document nor the database path was handed over.
  EXPECT_EQ(desktop.opened(2), (std::vector<std::string>{workspace_folder.string(),
                                                         (workspace_folder / "drafts").string()}));
}

TEST_F(ShellCommands, RevealPathChecksThePathFirst) {
  // The path is trimmed before the test for emptiness, so blanks alone count as no path.
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", " \t "}}), "rejected Path is required.");
  // Here a database address is taken as an ordinary disk path and is simply not found, unlike in
  // workspace_reveal, which recognises it.
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", "mendrel-db://root/x"}}),
            "rejected No such file or directory (os error 2)");
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", (dir.path() / "missing.pdf").string()}}),
            "rejected No such file or directory (os error 2)");
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", 1}}),
            "rejected invalid args `filePath` for command `app_reveal_path`: invalid type: "
            "integer `1`, expected a string");
  // Each path above failed its checks before anything was sent to the desktop.
  EXPECT_TRUE(desktop.opened(0, {}).empty());
}

// org.freedesktop.FileManager1 on its own connection and thread, recording ShowItems.
class FakeFileManager {
 public:
  // Blocks until the thread has asked the bus for the name, so a test can call the service as soon
  // as the object exists. The thread uses the local promise by reference, and get() holds the
  // constructor here until its value is set.
  FakeFileManager() {
    std::promise<bool> ready;
    auto owned = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    owned_name_ = owned.get();
  }
  // The loop has to be told to stop before the join, since run() returns just after its loop ends.
  ~FakeFileManager() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owns_name() const { return owned_name_; }
  // Returns a copy taken under the lock, because handle() appends on the other thread.
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  static void handle(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const gchar** uris = nullptr;
    const gchar* startup_id = nullptr;
    // This format allocates the array alone; the strings still belong to parameters. That is why
    // the array is released with a plain g_free and the URIs are copied into std::string.
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup_id);
    {
      auto* manager = static_cast<FakeFileManager*>(self);
      // The inner block releases the lock before the reply goes out. As the URIs are stored by
      // then, a caller that waited for the reply finds them in shown().
      std::lock_guard lock(manager->mutex_);
      for (auto uri = uris; *uri != nullptr; ++uri) manager->shown_.emplace_back(*uri);
    }
    g_free(uris);
    // A null value stands for an empty reply. The call also consumes the invocation, so it is not
    // released here.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run(std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers method calls to the context that is the thread's default at registration.
    // This must therefore come before the object is registered, or the calls would go to a loop
    // this thread does not run.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // A private connection instead of the shared session one, so the fake is a bus client of its
    // own although it lives in the test process. Without an address there is no connection, and
    // the name stays unowned.
    GDBusConnection* connection =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, nullptr);
    g_free(address);
    bool owned = false;
    if (connection != nullptr) {
      // The two argument types declared here must agree with the format string that handle()
      // unpacks.
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface>"
          "</node>",
          nullptr);
      static const GDBusInterfaceVTable vtable = {handle, nullptr, nullptr, {}};
      g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                        info->interfaces[0], &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(info);
      // The name is requested after the object is registered, so nobody can find the name while
      // there is nothing behind it.
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        // Any other code means the name is not held by this connection, for example because a real
        // file manager has it; owns_name() is then false and the test stops.
        owned = code == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    // Reached on failure too, since the constructor would otherwise wait for ever. loop_ is
    // already set at this point, which the destructor relies on.
    ready.set_value(owned);
    // Runs even without a connection, so the destructor can end the thread the same way in both
    // cases.
    g_main_loop_run(loop_);
    if (connection != nullptr) {
      // Closing the connection also gives up the bus name.
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  // Written by the thread before the promise is fulfilled and read by the destructor after that,
  // so it needs no lock.
  GMainLoop* loop_ = nullptr;
  bool owned_name_ = false;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST_F(ShellCommands, RevealShowsTheItemInTheFileManagerElseOpensItsFolder) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "no session bus; run the tests under dbus-run-session";
  }
  const fs::path folder = fs::canonical(dir.path()) / "exports";
  fs::create_directories(folder);
  std::ofstream(folder / "report one.pdf") << "%PDF";
  const std::string file = (folder / "report one.pdf").string();

  // No file manager on the bus: the parent folder opens.
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", "  " + file + "\n"}}), "null");
  EXPECT_EQ(desktop.opened(1), std::vector<std::string>{folder.string()});

  // Forgets the folder opened above, so the last check sees just what happens while the file
  // manager is present.
  desktop.clear();
  FakeFileManager manager;
  ASSERT_TRUE(manager.owns_name());
  // The "." here and the ".." in the next call are resolved before the URI is made, so the manager
  // receives the clean paths in call order.
  EXPECT_EQ(answer("app_reveal_path", {{"filePath", (folder / "." / "report one.pdf").string()}}),
            "null");
  const auto document = workspace_folder / "drafts" / "a.md";
  EXPECT_EQ(
      answer("workspace_reveal",
             {{"filePath", (workspace_folder / "drafts" / ".." / "drafts" / "a.md").string()}}),
      "null");
  EXPECT_EQ(manager.shown(), (std::vector<std::string>{uri_of(file), uri_of(document)}));
  // The manager took both items, so the fallback to the parent folder must not run as well.
  EXPECT_TRUE(desktop.opened(1, std::chrono::milliseconds(300)).empty());
}

// Offers the clipboard with the given text and image (either may be absent),
// as another program would.
void offer_clipboard(std::optional<std::string> text, GdkPixbuf* image) {
  // Lives on the heap because GTK asks for the data later, after this function has returned.
  struct Offer {
    std::optional<std::string> text;
    GdkPixbuf* image;
  };
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  // The numbers 1, 2 and 3 given to the targets come back as info in the callback and select the
  // branch there. A target is listed just when its data exists, so the text branch can dereference
  // its optional.
  if (text) gtk_target_list_add_text_targets(list, 1);
  // TRUE limits the list to formats GTK can encode a pixbuf into, which the callback has to do.
  if (image) gtk_target_list_add_image_targets(list, 2, TRUE);
  // Something that is neither text nor image, so the clipboard is never unowned.
  gtk_target_list_add(list, gdk_atom_intern_static_string("application/x-mendrel-test"), 0, 3);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  // Takes its own reference to the image, so the caller may drop its reference while the offer is
  // still on the clipboard.
  auto* offer = new Offer{std::move(text), image ? GDK_PIXBUF(g_object_ref(image)) : nullptr};
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, count,
      [](GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
        auto* offer = static_cast<Offer*>(user);
        if (info == 1) gtk_selection_data_set_text(data, offer->text->c_str(), -1);
        if (info == 2) gtk_selection_data_set_pixbuf(data, offer->image);
        if (info == 3)
          gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                 reinterpret_cast<const guchar*>("x"), 1);
      },
      [](GtkClipboard*, gpointer user) {
        // Runs when other content replaces the offer, and frees what the offer owns.
        auto* offer = static_cast<Offer*>(user);
        if (offer->image) g_object_unref(offer->image);
        delete offer;
      },
      offer);
  // The clipboard keeps its own copy of the targets, so both can be released at once.
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
}

// Every clipboard case in one test: the display's clipboard is shared by the
// test processes that run at the same time.
TEST_F(ShellCommands, ClipboardTextAndImage) {
  // Unlike gtk_init, this returns false without a display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    GTEST_SKIP() << "no display for the clipboard; run the tests under xvfb-run";
  }
  // Leaves just the private target, so both commands have to answer null although the clipboard
  // has an owner.
  offer_clipboard(std::nullopt, nullptr);
  EXPECT_EQ(answer("clipboard_read_text"), "null");
  EXPECT_EQ(answer("clipboard_read_content"), R"({"image":null,"text":null})");

  // Covers a multi-byte character and a line break; in the JSON answer the break appears as the
  // two characters \n.
  offer_clipboard("héllo\nworld", nullptr);
  EXPECT_EQ(answer("clipboard_read_text"), R"("héllo\nworld")");
  EXPECT_EQ(answer("clipboard_read_content"), R"({"image":null,"text":"héllo\nworld"})");

  // 2 x 1 pixels: opaque red, then half-transparent blue.
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
  guchar* pixels = gdk_pixbuf_get_pixels(image);
  const guchar values[] = {255, 0, 0, 255, 0, 0, 255, 128};
  // A flat copy fits because there is a single row of 2 x 4 = 8 bytes; with more rows the row
  // stride would matter.
  std::copy(std::begin(values), std::end(values), pixels);
  offer_clipboard(std::nullopt, image);
  EXPECT_EQ(answer("clipboard_read_text"), "null");
  // Each pixel gives four numbers, and the blue stays 255 at alpha 128, so colours are not
  // multiplied by alpha.
  EXPECT_EQ(answer("clipboard_read_content"),
            R"({"image":{"height":1,"rgba":[255,0,0,255,0,0,255,128],"width":2},"text":null})");

  // Empty text that is offered reads as an empty string, not as null as in the case before.
  offer_clipboard("", image);
  EXPECT_EQ(answer("clipboard_read_text"), R"("")");
  EXPECT_EQ(answer("clipboard_read_content"),
            R"({"image":{"height":1,"rgba":[255,0,0,255,0,0,255,128],"width":2},"text":""})");
  g_object_unref(image);

  ASSERT_TRUE(platform::clipboard_write_text("/ws/a b.md"));
  EXPECT_EQ(answer("clipboard_read_text"), R"("/ws/a b.md")");

  const auto document = workspace_folder / "drafts" / "a.md";
  // The copied text is the resolved path, without the detour through "..".
  EXPECT_EQ(
      answer("workspace_copy_path",
             {{"filePath", (workspace_folder / "drafts" / ".." / "drafts" / "a.md").string()}}),
      "null");
  EXPECT_EQ(answer("clipboard_read_text"), Json(document.string()).dump());
  // A database path can be copied although it cannot be revealed.
  EXPECT_EQ(answer("workspace_copy_path", {{"filePath", database_root}}), "null");
  EXPECT_EQ(answer("clipboard_read_text"), Json(database_root).dump());
}

}  // namespace
}  // namespace mendrel::commands

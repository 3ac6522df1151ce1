// A real <video> element in WebKitGTK plays and seeks media stored for a disk
// document and for a database document, loaded from the asset URL, that is
// from the loopback listener running the asset handler. The web view needs a
// display: the outer test runs this program again under Xvfb for the inner one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "main/asset_scheme.h"
#include "platform/headless/shell_headless.h"
#include "workspace/fixture.h"
#include "workspace/folders.h"
#include "workspace/media_storage.h"

namespace mendrel {
namespace {

// Tells the two runs of this program apart. The outer test sets it for the child, and each test
// skips itself in the run it is not meant for.
constexpr const char* kChildVariable = "MENDREL_MEDIA_PLAYER_CHILD";

// The page plays the clip, seeks to 3 s once it plays, and reports in its title.
std::string player_page(const std::string& source) {
  // The title is the only way back to the test. A good run goes from play to the playing event,
  // then a jump to 3 s, then the seeked event, and reports "seeked 3.0 of 4.0" for a clip of four
  // seconds. Playback resumes after the jump and can fire playing again, so that listener runs
  // once. A media error or a refused play is reported as well, which ends the wait early.
  return "<!doctype html><video id=v muted preload=auto src='" + source +
         "'></video><script>"
         "const v = document.getElementById('v');"
         "const report = (text) => { document.title = text; };"
         "v.addEventListener('error', () => report('error ' + (v.error && v.error.code)));"
         "v.addEventListener('playing', () => { if (v.currentTime < 2) v.currentTime = 3; },"
         " { once: true });"
         "v.addEventListener('seeked', () => report('seeked ' + v.currentTime.toFixed(1) +"
         " ' of ' + v.duration.toFixed(1)));"
         "v.play().catch((e) => report('refused ' + e));"
         "</script>";
}

// Loads the page at the application's own kind of origin and answers its report.
std::string play_in_web_view(const std::string& page) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // The scheme handler may run at any time while the context lives, so it gets a copy of its own
  // on the heap. The last argument of the registration deletes that copy.
  auto* served_page = new std::string(page);
  webkit_web_context_register_uri_scheme(
      context, "mendrel",
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* text = static_cast<std::string*>(data);
        // The stream only borrows the bytes, as no free function is given, so the text has to
        // outlive it.
        GInputStream* stream =
            g_memory_input_stream_new_from_data(text->data(), text->size(), nullptr);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(text->size()),
                                         "text/html");
        // The request holds its own reference to the stream, so the one from its creation is
        // dropped here.
        g_object_unref(stream);
      },
      served_page, [](gpointer data) { delete static_cast<std::string*>(data); });
  // WebKit then treats pages of this scheme as coming from a secure origin, as it does https
  // pages.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "mendrel");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  // This text stays in place, and so becomes the answer, when the timer ends the loop before the
  // page has set a title.
  std::string report = "no report within 20 s";
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The signal handler gets pointers to locals of this function. They stay valid because the loop
  // runs in here and the view is destroyed before the function returns.
  struct Waiting {
    std::string* report;
    GMainLoop* loop;
  } waiting{&report, loop};
  g_signal_connect(view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, gpointer data) {
                     auto* waiting = static_cast<Waiting*>(data);
                     const char* title = webkit_web_view_get_title(web_view);
                     // The title can be notified while it is still unset or empty, which is no
                     // report.
                     if (title == nullptr || *title == '\0') return;
                     *waiting->report = title;
                     g_main_loop_quit(waiting->loop);
                   }),
                   &waiting);
  guint timer = g_timeout_add_seconds(
      20,
      [](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "mendrel://localhost/index.html");
  gtk_widget_show_all(window);
  g_main_loop_run(loop);
  g_source_remove(timer);
  gtk_widget_destroy(window);
  g_main_loop_unref(loop);
  g_object_unref(context);
  return report;
}

// Gives the inner test a suite name of its own. The child is filtered by MediaPlayerTest.*, which
// leaves out the outer test in the suite MediaPlayer, so the child does not start another child.
class MediaPlayerTest : public workspace::testing::WorkspaceTest {};

TEST_F(MediaPlayerTest, PlaysAndSeeksStoredVideoForDiskAndDatabaseDocuments) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "runs inside the Xvfb child";
  // Unlike gtk_init, this answers false when there is no display instead of ending the program.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto folder = make_folder("ws");
  const std::string document = write("ws/film.md").string();
  ASSERT_TRUE(workspace::workspace_add_folders(state, {folder.string()}));
  add_database_workspace("w1", "Space");
  const std::string database_document =
      workspace::database_entry_path(add_entry("d1", "w1", "", 1, "film.md"));

  platform::HeadlessApp app(platform::ShellContext{}, platform::AppBuilder{}, dir.path());
  // The order matters: the workers go into the state before the listener starts with it, and the
  // prefix is known only once it has started. The application is given a copy of the state, so the
  // copy is made last, with both fields filled.
  auto workers = std::make_shared<platform::WorkerSet>();
  app.manage(workers);
  state.workers = workers;
  auto prefix = schemes::start_asset_listener(app, state);
  ASSERT_TRUE(prefix) << prefix.error();
  state.asset_url_prefix = *prefix;
  app.manage(std::make_shared<AppState>(state));

  const std::string clip =
      std::string(std::getenv("MENDREL_SOURCE_DIR")) + "/tests/media_player/clip.webm";
  for (const std::string& owner : {document, database_document}) {
    auto record = workspace::import_asset_from_path(state, owner, clip);
    ASSERT_TRUE(record) << record.error();
    const std::string url = record->url;
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    // The page prints one decimal, so 3.0 is the place it jumped to and 4.0 the length of the
    // clip. Knowing the length and reaching that place takes more than loading the first bytes.
    EXPECT_EQ(play_in_web_view(player_page(url)), "seeked 3.0 of 4.0") << owner;
  }
}

TEST(MediaPlayer, RunsTheWebViewUnderXvfb) {
  if (std::getenv(kChildVariable) != nullptr) GTEST_SKIP() << "this is the child";
  // The shell answers non-zero when either program is missing, and the test is then skipped, not
  // failed.
  if (std::system("command -v xvfb-run >/dev/null && command -v dbus-run-session >/dev/null") !=
      0) {
    GTEST_SKIP() << "xvfb-run and dbus-run-session are needed";
  }
  // The path names this process by number, for example /proc/4242/exe, because /proc/self would
  // mean whichever program opens it. It stays valid since this process waits for the child.
  const std::string command = std::string(kChildVariable) +
                              "=1 xvfb-run -a dbus-run-session -- /proc/" +
                              std::to_string(getpid()) +
                              "/exe --gtest_filter=MediaPlayerTest.* "
                              "--gtest_also_run_disabled_tests 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  // The output is read to its end before pclose; a child blocked on a full pipe would never exit.
  std::string output;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, got);
  int status = pclose(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // A run in which the inner test was skipped or not found also exits with 0, so the summary must
  // say that one test passed.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace mendrel

// Start-up benchmark: time from exec to the program's window being shown (for
// Mendrel, 80 ms after its page finished loading), and the peak resident memory
// summed over the process and its children (the web view's processes), measured
// against a bare GTK + WebKitGTK reference window in the same run.
// Run under an X server without a window manager, e.g. bash bench/run-startup.sh.
//   startup_bench <mendrel binary> <reference binary> [runs=10]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The memory field keeps its 0 until the window has appeared, since sampling starts only then.
struct Sample {
  double startup_ms = 0;
  double peak_rss_mb = 0;
};

// XFetchName reads the WM_NAME property and returns zero when the window has none. The text is
// copied before XFree because Xlib owns the buffer's allocation; an unnamed window gives an empty
// string, which matches neither program's title.
std::string window_name(Display* display, Window window) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    std::string text = name;
    XFree(name);
    return text;
  }
  return {};
}

// The resident set of `root` and every process below it, in MB.
double tree_rss_mb(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  std::vector<std::pair<pid_t, long>> rss_kb;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit entries of /proc are processes; names such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    pid_t parent = 0;
    // Both values stay 0 if the process ends before its status is read, or if it has no VmRSS
    // line, as with kernel threads. Such an entry adds nothing to the sum.
    long rss = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
      if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
    }
    parents.emplace_back(std::stoi(name), parent);
    rss_kb.emplace_back(std::stoi(name), rss);
  }
  std::vector<pid_t> tree{root};
  // /proc need not list parents before their children, so the passes repeat until one adds
  // nothing. With root 100 and the entries 300 (parent 200), then 200 (parent 100), the first pass
  // adds 200, the second adds 300 and the third ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, parent] : parents) {
      if (std::ranges::find(tree, parent) != tree.end() &&
          std::ranges::find(tree, pid) == tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  long total = 0;
  for (auto [pid, rss] : rss_kb) {
    if (std::ranges::find(tree, pid) != tree.end()) total += rss;
  }
  // VmRSS is given in kB. Pages shared between processes are counted once for each process that
  // maps them.
  return total / 1024.0;
}

// Starts the program, waits for a window with exactly this title to be mapped, samples memory,
// then stops the program. Returns no value if the window has not appeared within 20 s; the child
// is stopped and reaped on that path too.
std::optional<Sample> run_once(Display* display, const std::string& binary,
                               const std::string& title, const std::string& home) {
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  // The True argument discards events already queued, so a MapNotify left from the previous run
  // cannot end this one at once. The clock starts after this round trip but before fork, so the
  // cost of the fork is part of the figure.
  XSync(display, True);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", home.c_str(), 1);
    // The XDG variables take precedence over HOME, so inherited values would lead the program back
    // to the user's real folders.
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec failed. _exit leaves without flushing the stdio buffers copied from the
    // parent; the parent then sees no window and runs into the deadline.
    _exit(127);
  }
  std::optional<Sample> sample;
  const auto deadline = start + std::chrono::seconds(20);
  while (Clock::now() < deadline && !sample) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      // Substructure events on the root report its direct children. Without a window manager the
      // program's own top-level window is such a child, so the mapped window carries the title
      // itself.
      if (event.type == MapNotify && window_name(display, event.xmap.window) == title) {
        sample = Sample{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0};
      }
    }
    // The polling pause limits the resolution of the start-up time to about 1 ms.
    if (!sample) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (sample) {
    // Peak memory over the first 3 s after the window appeared.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
      // This is the highest sum seen at one moment, not the sum of each process's own peak.
      sample->peak_rss_mb = std::max(sample->peak_rss_mb, tree_rss_mb(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the web processes go
  return sample;
}

// Takes the values by copy because it sorts them. An even count averages the middle two: 1, 3, 5,
// 9 gives 4.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench <mendrel> <reference> [runs]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "startup_bench: no X display\n");
    return 1;
  }
  char home_template[] = "/tmp/mendrel-bench-XXXXXX";
  const std::string home = mkdtemp(home_template);
  // The results are later read by position, so the reference must stay first and the application
  // second.
  struct Program {
    std::string name, binary, title;
    std::vector<double> startup, memory;
  } programs[] = {{"reference", argv[2], "Reference", {}, {}},
                  {"mendrel", argv[1], "Mendrel", {}, {}}};
  for (int run = 0; run < runs; ++run) {
    for (auto& program : programs) {  // interleaved, so both see the same machine load
      // Both programs use the same temporary home in every round, so later runs find whatever
      // earlier ones stored there.
      auto sample = run_once(display, program.binary, program.title, home);
      if (!sample) {
        std::fprintf(stderr, "%s: no window within 20 s\n", program.name.c_str());
        return 1;
      }
      program.startup.push_back(sample->startup_ms);
      program.memory.push_back(sample->peak_rss_mb);
    }
  }
  std::filesystem::remove_all(home);
  const auto& reference = programs[0];
  const auto& mendrel = programs[1];
  const double ref_ms = median(reference.startup), app_ms = median(mendrel.startup);
  const double ref_mb = median(reference.memory), app_mb = median(mendrel.memory);
  std::printf("runs: %d each, interleaved\n", runs);
  std::printf(
      "start-up (exec -> window shown), median: reference %.0f ms, mendrel %.0f ms, ratio %.2f\n",
      ref_ms, app_ms, app_ms / ref_ms);
  std::printf(
      "peak RSS over the process tree, median: reference %.0f MB, mendrel %.0f MB, "
      "difference %+.0f MB\n",
      ref_mb, app_mb, app_mb - ref_mb);
  return 0;
}

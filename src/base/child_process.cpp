#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <map>

#include "base/unique_fd.h"
#include "base/worker_stop.h"

extern char** environ;

namespace mendrel::base {
namespace {

using Clock = std::chrono::steady_clock;

// How long pipes may stay open once the child has ended and its group is gone:
// only a process that left the group can still hold them.
constexpr std::chrono::milliseconds kDrainGrace{1000};
// A worker's stop request is noticed this soon.
constexpr std::chrono::milliseconds kStopPollInterval{100};
// Without a pidfd the child's end is noticed by polling this often.
constexpr std::chrono::milliseconds kExitPollInterval{20};

// A posix_spawn settings object, destroyed when it goes out of scope.
template <class T, int (*initialize)(T*), int (*destroy)(T*)>
class SpawnSettings {
 public:
  SpawnSettings() { initialize(&settings_); }
  ~SpawnSettings() { destroy(&settings_); }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  T* get() { return &settings_; }

 private:
  T settings_;
};
using SpawnActions = SpawnSettings<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                   posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSettings<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

std::vector<std::string> child_environment(
    bool inherit, const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::map<std::string, std::string> variables;
  std::vector<std::string> order;
  for (char** entry = inherit ? environ : nullptr; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name(text.substr(0, equals));
    if (is_secret_variable(name)) continue;
    if (variables.emplace(name, std::string(text.substr(equals + 1))).second) order.push_back(name);
  }
  for (const auto& [name, value] : overrides) {
    if (variables.insert_or_assign(name, value).second) order.push_back(name);
  }
  std::vector<std::string> entries;
  entries.reserve(order.size());
  for (const auto& name : order) entries.push_back(name + "=" + variables[name]);
  return entries;
}

std::string program_to_start(const std::string& program) {
  // A relative path means the application's folder, even when the child starts in another.
  if (program.find('/') == std::string::npos || program.front() == '/') return program;
  std::error_code error;
  auto absolute = std::filesystem::absolute(program, error);
  return error ? program : absolute.string();
}

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::expected<Pipe, int> open_pipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
  ::fcntl(pipe.read_end.get(), F_SETFL, O_NONBLOCK);
  return pipe;
}

// One captured stream: reads what the pipe holds now, keeping up to the cap.
struct StreamReader {
  UniqueFd pipe;
  std::optional<std::size_t> cap;
  ChildOutput output;

  bool open() const { return pipe.get() >= 0; }

  // A bounded number of reads, so a process writing without pause cannot hold the
  // caller past its time limit.
  void read_available() {
    std::array<char, 65536> buffer{};
    for (int reads = 0; open() && reads < 16; ++reads) {
      const ssize_t count = ::read(pipe.get(), buffer.data(), buffer.size());
      if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      if (count <= 0) {
        pipe = UniqueFd();
        return;
      }
      keep(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
  }

  void keep(std::string_view bytes) {
    if (!cap) {
      output.bytes.append(bytes);
      return;
    }
    const std::size_t room = *cap - std::min(*cap, output.bytes.size());
    output.bytes.append(bytes.substr(0, room));
    if (bytes.size() > room) output.truncated = true;
  }
};

void record_status(int status, FinishedChild& finished) {
  if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
}

// Kills what is left of the group while the child is still a zombie (so its id
// cannot have been reused), then reaps the child.
void end_group_and_reap(pid_t child, FinishedChild& finished) {
  ::kill(-child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  record_status(status, finished);
}

// A descriptor that polls readable when the child ends, or -1 (then the loop polls
// the child itself). Called through syscall(): glibc 2.36's header lacks C linkage.
int open_process_handle(pid_t child) {
  return static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
}

bool child_has_ended(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

std::expected<pid_t, int> spawn(const ChildCommand& command, int stdout_fd, int stderr_fd) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), stderr_fd, STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (!command.working_folder.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), command.working_folder.c_str());
  }

  SpawnAttributes attributes;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t default_signals;
  sigfillset(&default_signals);
  posix_spawnattr_setflags(attributes.get(),
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &default_signals);

  const std::string program = program_to_start(command.program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : command.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  auto environment = child_environment(command.inherit_environment, command.environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t child = -1;
  const int error = ::posix_spawnp(&child, program.c_str(), actions.get(), attributes.get(),
                                   argv.data(), envp.data());
  if (error != 0) return std::unexpected(error);
  return child;
}

}  // namespace

bool is_secret_variable(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view word : {"KEY", "TOKEN", "SECRET", "PASSWORD"}) {
    if (upper.find(word) != std::string::npos) return true;
  }
  return false;
}

std::expected<FinishedChild, ChildStartFailure> run_child(const ChildCommand& command) {
  auto out_pipe = open_pipe();
  if (!out_pipe) return std::unexpected(ChildStartFailure{out_pipe.error()});
  auto err_pipe = open_pipe();
  if (!err_pipe) return std::unexpected(ChildStartFailure{err_pipe.error()});
  auto child = spawn(command, out_pipe->write_end.get(), err_pipe->write_end.get());
  if (!child) return std::unexpected(ChildStartFailure{child.error()});
  out_pipe->write_end = UniqueFd();
  err_pipe->write_end = UniqueFd();

  const auto deadline = Clock::now() + command.time_limit;
  std::array<StreamReader, 2> streams{
      StreamReader{std::move(out_pipe->read_end), command.max_output_bytes, {}},
      StreamReader{std::move(err_pipe->read_end), command.max_output_bytes, {}}};
  UniqueFd child_handle(open_process_handle(*child));
  FinishedChild finished;
  bool ended = false;
  auto drain_until = deadline;

  while (streams[0].open() || streams[1].open() || !ended) {
    const auto now = Clock::now();
    // A worker asked to stop (the program exits) ends its child as at the time limit.
    if (worker_stop_requested()) drain_until = now;
    if (now >= drain_until) {
      if (!ended) {
        // A child that ended just in time is not reported as timed out.
        finished.timed_out = !child_has_ended(*child);
        end_group_and_reap(*child, finished);
        ended = true;
      }
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(drain_until - now);
    if (!ended && child_handle.get() < 0) wait = std::min(wait, kExitPollInterval);
    if (worker_can_stop()) wait = std::min(wait, kStopPollInterval);

    std::array<pollfd, 3> watched{};
    nfds_t count = 0;
    for (const auto& stream : streams) {
      if (stream.open()) watched[count++] = {stream.pipe.get(), POLLIN, 0};
    }
    if (!ended && child_handle.get() >= 0) watched[count++] = {child_handle.get(), POLLIN, 0};
    if (::poll(watched.data(), count, static_cast<int>(wait.count())) < 0 && errno != EINTR) break;

    for (auto& stream : streams) stream.read_available();
    if (!ended && child_has_ended(*child)) {
      end_group_and_reap(*child, finished);
      ended = true;
      drain_until = std::min(deadline, Clock::now() + kDrainGrace);
    }
  }
  if (!ended) end_group_and_reap(*child, finished);
  // Whatever the killed group had written is still in the pipes.
  for (auto& stream : streams) stream.read_available();
  finished.standard_output = std::move(streams[0].output);
  finished.standard_error = std::move(streams[1].output);
  return finished;
}

}  // namespace mendrel::base

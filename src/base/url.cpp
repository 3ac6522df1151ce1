/*
 * Turns text into Url values by walking its bytes through a state machine, and writes Url values
 * back as text. Url::parse cleans the input and hands it to Parser, whose run calls step for the
 * current byte; the states share one pointer, one buffer and the Url being filled, and pass host
 * text to parse_host. User name, password, path, query and fragment are percent-encoded as they
 * are stored, so href joins the parts without encoding again. The form and file-path functions at
 * the end build on the same byte helpers.
 */
#include "base/url.h"

#include <algorithm>

#include "base/json_reader.h"
#include "base/url_host.h"

namespace mendrel::url {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

// The percent-encode sets, each containing the ones before it.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// '%' is in none of the sets, so escapes already in the input pass through unchanged: "a%20b"
// stays as it is and does not become "a%2520b".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      // This list stands on its own: '#' is encoded here and not in a fragment, while '`' is
      // encoded in a fragment and not here.
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void append_percent(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  out += '%';
  out += kUpperHex[byte >> 4];
  out += kUpperHex[byte & 0xF];
}

void append_encoded(std::string& out, char c, EncodeSet set) {
  if (in_set(static_cast<unsigned char>(c), set)) {
    append_percent(out, c);
  } else {
    out += c;
  }
}

std::string encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) append_encoded(out, c, set);
  return out;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char c = text[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
         equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view input) {
  // With a signed char, the bytes of non-ASCII text would be negative and trimmed as if they were
  // controls; the cast prevents that.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  std::string out;
  for (char c : json::utf8_lossy(input)) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The basic URL parser's state machine, one state per method.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Feeds the current byte to step until the end marker has been handled. A step may move the
  // pointer back to hand a byte on or to read a stretch again. The end is therefore tested after
  // the step: a state that steps back from it gives its successor a turn with the end marker.
  Result<Url> run() {
    for (pointer_ = 0;; ++pointer_) {
      if (auto status = step(); !status) return fail(status.error());
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
    }
    return url_;
  }

 private:
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };
  static constexpr int kEof = -1;

  int c() const {
    return pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[pointer_])
               : kEof;
  }
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  // EOF, '/', '?', '#', and '\' for special schemes: the end of an authority or segment.
  bool at_component_end() const {
    return c() == kEof || c() == '/' || c() == '?' || c() == '#' || (special() && c() == '\\');
  }
  bool is_slash() const { return c() == '/' || (special() && c() == '\\'); }
  // Switches state and hands the current character to the new state.
  void reconsume(State state) {
    state_ = state;
    // Undoes the increment that run makes after the step, so the new state sees the same byte or
    // end marker. The pointer can be -1 for that moment, which is why it is signed.
    --pointer_;
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  // Needs a base. The relative states that call this are entered from no_scheme_state or
  // special_relative_or_authority, after base_ was found to be non-null.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  Status step() {
    switch (state_) {
      case State::scheme_start:
        if (c() != kEof && is_alpha(static_cast<char>(c()))) {
          buffer_ += to_lower(static_cast<char>(c()));
          state_ = State::scheme;
        } else {
          reconsume(State::no_scheme);
        }
        return {};
      case State::scheme:
        return scheme_state();
      case State::no_scheme:
        return no_scheme_state();
      case State::special_relative_or_authority:
        if (c() == '/' && remaining().starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          reconsume(State::relative);
        }
        return {};
      case State::path_or_authority:
        if (c() == '/') {
          state_ = State::authority;
        } else {
          reconsume(State::path);
        }
        return {};
      case State::relative:
        relative_state();
        return {};
      case State::relative_slash:
        if (is_slash()) {
          state_ = special() ? State::special_authority_ignore_slashes : State::authority;
        } else {
          copy_authority_from_base();
          reconsume(State::path);
        }
        return {};
      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c() == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        return {};
      case State::special_authority_ignore_slashes:
        if (c() != '/' && c() != '\\') {
          reconsume(State::authority);
        }
        return {};
      case State::authority:
        return authority_state();
      case State::host:
        return host_state();
      case State::port:
        return port_state();
      case State::file:
        file_state();
        return {};
      case State::file_slash:
        file_slash_state();
        return {};
      case State::file_host:
        return file_host_state();
      case State::path_start:
        path_start_state();
        return {};
      case State::path:
        path_state();
        return {};
      case State::opaque_path:
        opaque_path_state();
        return {};
      case State::query:
        query_state();
        return {};
      case State::fragment:
        // The optional must already hold a text. Every state that switches to fragment sets it to
        // "" first, which also keeps an empty fragment ("a#") distinct from none.
        if (c() != kEof)
          append_encoded(*url_.fragment_, static_cast<char>(c()), EncodeSet::fragment);
        return {};
    }
    return {};
  }

  Status scheme_state() {
    const int ch = c();
    if (ch != kEof && (is_alpha(static_cast<char>(ch)) || is_digit(static_cast<char>(ch)) ||
                       ch == '+' || ch == '-' || ch == '.')) {
      buffer_ += to_lower(static_cast<char>(ch));
      return {};
    }
    // Scheme-like characters without a ':' were no scheme, so parsing starts over. The pointer
    // goes to -1 because run's increment then brings it to the first byte, and "foo/bar" is read
    // again as a relative reference.
    if (ch != ':') {
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
      return {};
    }
    url_.scheme_ = std::move(buffer_);
    buffer_.clear();
    // The order of these tests matters. "file" is special too and must be caught before the
    // branches for network schemes, and a scheme shared with the base must be caught before the
    // plain special case, or "http:x" could not be relative.
    if (url_.scheme_ == "file") {
      state_ = State::file;
    } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
      state_ = State::path_or_authority;
      ++pointer_;
    } else {
      url_.opaque_path_ = "";
      state_ = State::opaque_path;
    }
    return {};
  }

  Status no_scheme_state() {
    if (base_ == nullptr) return fail("relative URL without a base");
    if (base_->has_opaque_path()) {
      // A base with an opaque path has no segments to resolve against, so a fragment is the one
      // reference it accepts: "#top" on "mailto:x" gives "mailto:x#top".
      if (c() != '#') return fail("relative URL with a cannot-be-a-base base");
      url_.scheme_ = base_->scheme_;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      url_.fragment_ = "";
      state_ = State::fragment;
      return {};
    }
    state_ = base_->scheme_ == "file" ? State::file : State::relative;
    --pointer_;
    return {};
  }

  void relative_state() {
    url_.scheme_ = base_->scheme_;
    if (is_slash()) {
      state_ = State::relative_slash;
      return;
    }
    copy_authority_from_base();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c() == '?') {
      url_.query_ = "";
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment_ = "";
      state_ = State::fragment;
    } else if (c() != kEof) {
      url_.query_.reset();
      shorten_path();
      reconsume(State::path);
    }
  }

  Status authority_state() {
    if (c() == '@') {
      // A further '@' shows that the previous one belonged to the user info, so it is put back as
      // an escape: "u@v@h" gives user name "u%40v" and host "h".
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password_ : url_.username_, ch,
                       EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (at_component_end()) {
      if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_ += static_cast<char>(c());
    }
    return {};
  }

  Status host_state() {
    if (c() == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail("empty host");
      auto host = parse_host(buffer_, special());
      if (!host) return fail(host.error());
      url_.host_ = std::move(*host);
      buffer_.clear();
      state_ = State::port;
    } else if (at_component_end()) {
      --pointer_;
      if (special() && buffer_.empty()) return fail("empty host");
      auto host = parse_host(buffer_, special());
      if (!host) return fail(host.error());
      url_.host_ = std::move(*host);
      buffer_.clear();
      state_ = State::path_start;
    } else {
      if (c() == '[') inside_brackets_ = true;
      if (c() == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(c());
    }
    return {};
  }

  Status port_state() {
    if (c() != kEof && is_digit(static_cast<char>(c()))) {
      buffer_ += static_cast<char>(c());
      return {};
    }
    if (!at_component_end()) return fail("invalid port number");
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char digit : buffer_) {
        port = port * 10 + (digit - '0');
        // Testing after each digit keeps the value below 655360, so a long run of digits cannot
        // overflow it.
        if (port > 65535) return fail("invalid port number");
      }
      if (default_port(url_.scheme_) == port) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
    }
    reconsume(State::path_start);
    return {};
  }

  std::string_view rest_from_pointer() const {
    return std::string_view(input_).substr(std::min<std::size_t>(pointer_, input_.size()));
  }

  void file_state() {
    url_.scheme_ = "file";
    // An empty host differs from none: with it, href writes the "//" after "file:".
    url_.host_ = "";
    if (c() == '/' || c() == '\\') {
      state_ = State::file_slash;
      return;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (c() == '?') {
        url_.query_ = "";
        state_ = State::query;
        return;
      }
      if (c() == '#') {
        url_.fragment_ = "";
        state_ = State::fragment;
        return;
      }
      if (c() == kEof) return;
      url_.query_.reset();
      if (!starts_with_windows_drive_letter(rest_from_pointer())) {
        shorten_path();
      } else {
        url_.path_.clear();
      }
    }
    reconsume(State::path);
  }

  void file_slash_state() {
    if (c() == '/' || c() == '\\') {
      state_ = State::file_host;
      return;
    }
    if (base_ != nullptr && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_[0])) {
        url_.path_.push_back(base_->path_[0]);
      }
    }
    reconsume(State::path);
  }

  Status file_host_state() {
    if (!(c() == kEof || c() == '/' || c() == '\\' || c() == '?' || c() == '#')) {
      buffer_ += static_cast<char>(c());
      return {};
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      state_ = State::path;  // the buffer becomes the first path segment
      return {};
    }
    if (buffer_.empty()) {
      url_.host_ = "";
    } else {
      auto host = parse_host(buffer_, true);
      if (!host) return fail(host.error());
      url_.host_ = *host == "localhost" ? "" : std::move(*host);
      buffer_.clear();
    }
    state_ = State::path_start;
    return {};
  }

  void path_start_state() {
    if (special()) {
      state_ = State::path;
      if (c() != '/' && c() != '\\') --pointer_;
    } else if (c() == '?') {
      url_.query_ = "";
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment_ = "";
      state_ = State::fragment;
    } else if (c() != kEof) {
      state_ = State::path;
      if (c() != '/') --pointer_;
    }
  }

  void path_state() {
    if (!(c() == kEof || is_slash() || c() == '?' || c() == '#')) {
      append_encoded(buffer_, static_cast<char>(c()), EncodeSet::path);
      return;
    }
    if (is_double_dot(buffer_)) {
      shorten_path();
      // Without a slash behind them the dots still name a directory, and the empty segment writes
      // its trailing slash: "/a/b/.." gives "/a/".
      if (!is_slash()) url_.path_.emplace_back();
    } else if (is_single_dot(buffer_) && !is_slash()) {
      url_.path_.emplace_back();
    } else if (!is_single_dot(buffer_)) {
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path_.push_back(buffer_);
    }
    buffer_.clear();
    if (c() == '?') {
      url_.query_ = "";
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment_ = "";
      state_ = State::fragment;
    }
  }

  void opaque_path_state() {
    if (c() == '?') {
      url_.query_ = "";
      state_ = State::query;
    } else if (c() == '#') {
      url_.fragment_ = "";
      state_ = State::fragment;
    } else if (c() != kEof) {
      append_encoded(*url_.opaque_path_, static_cast<char>(c()), EncodeSet::c0_control);
    }
  }

  void query_state() {
    if (c() == '#' || c() == kEof) {
      *url_.query_ += encode(buffer_, special() ? EncodeSet::special_query : EncodeSet::query);
      buffer_.clear();
      if (c() == '#') {
        url_.fragment_ = "";
        state_ = State::fragment;
      }
    } else {
      buffer_ += static_cast<char>(c());
    }
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  // Text of the component being read. States leave it empty for their successor, except that
  // file_host_state passes a drive letter on to path_state in it.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return Parser(clean_input(input), base).run();
}

std::optional<std::uint16_t> Url::port_or_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) out += "/" + segment;
  return out;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::href_without_credentials() const {
  Url copy = *this;
  copy.clear_credentials();
  return copy.href();
}

std::string Url::origin() const {
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host_.value_or("") + (port_ ? ":" + std::to_string(*port_) : "");
  }
  return "null";
}

QueryPairs Url::search_params() const {
  return query_ ? form_parse(*query_) : QueryPairs{};
}

void Url::set_search_params(const QueryPairs& pairs) {
  if (pairs.empty()) {
    query_.reset();
  } else {
    query_ = form_serialize(pairs);
  }
}

void Url::clear_credentials() {
  username_.clear();
  password_.clear();
}

std::optional<Url> file_url_from_path(std::string_view absolute_path) {
  if (!absolute_path.starts_with('/')) return std::nullopt;
  std::string href = "file://";
  for (char c : absolute_path) {
    // '%', '#' and '\\' would read as an escape, a fragment and a separator.
    if (c == '%' || c == '#' || c == '\\') {
      append_percent(href, c);
    } else {
      append_encoded(href, c, EncodeSet::path);
    }
  }
  auto url = Url::parse(href);
  if (!url) return std::nullopt;
  return *url;
}

std::optional<std::string> file_url_to_path(const Url& url) {
  if (url.scheme() != "file" || url.host().value_or("") != "" || url.has_opaque_path()) {
    return std::nullopt;
  }
  // Decoding comes before the test because "%00" becomes a NUL byte here, and a C function would
  // cut the path short at it.
  std::string path = percent_decode(url.pathname());
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string form_encode(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_percent(out, c);
    }
  }
  return out;
}

std::string form_serialize(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(name) + "=" + form_encode(value);
  }
  return out;
}

// A '%' without two hex digits behind it is kept, so "100%" comes through unchanged. The text is
// read in a single pass: "%2541" gives "%41", which is not decoded again.
std::string percent_decode(std::string_view text) {
  const auto hex = [](char c) {
    if (is_digit(c)) return c - '0';
    c = to_lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

QueryPairs form_parse(std::string_view text) {
  QueryPairs pairs;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view sequence = text.substr(start, end - start);
    // Empty stretches are skipped: "a=1&&b" gives two pairs, the second with an empty value.
    if (!sequence.empty()) {
      const std::size_t equals = sequence.find('=');
      std::string name(sequence.substr(0, equals));
      std::string value(equals == std::string_view::npos ? "" : sequence.substr(equals + 1));
      // '+' must become a space before the escapes are decoded; in the other order a real plus
      // sign written as "%2B" would turn into a space too.
      std::replace(name.begin(), name.end(), '+', ' ');
      std::replace(value.begin(), value.end(), '+', ' ');
      pairs.emplace_back(json::utf8_lossy(percent_decode(name)),
                         json::utf8_lossy(percent_decode(value)));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace mendrel::url

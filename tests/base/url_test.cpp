#include "base/url.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/json_reader.h"

namespace mendrel::url {
namespace {

std::string run_and_capture(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[65536];
  while (std::size_t read = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, read);
  return out;
}

// Where Node 20's URL departs from the URL Standard, the Standard's answer is expected:
// a ".." that empties a non-special path leaves one empty segment, and a reference
// other than a fragment cannot be resolved against an opaque path.
struct Deviation {
  std::string_view input, base, href;
};
constexpr Deviation kNodeDeviations[] = {
    {"foo://example.com/..", "", "foo://example.com/"},
    {"foo://example.com/a/b/../../..", "", "foo://example.com/"},
    {"mailto://example.com/..", "", "mailto://example.com/"},
    {"mailto://example.com/a/b/../../..", "", "mailto://example.com/"},
    {"sc://example.com/..", "", "sc://example.com/"},
    {"sc://example.com/a/b/../../..", "", "sc://example.com/"},
    {"foo://h/a/../..", "", "foo://h/"},
    {"../..", "foo://host/a/b", "foo://host/"},
    {"../..", "foo:/a/b", "foo:/"},
    {"g#s", "mailto:x@y", "(failure)"},
    {"g#s", "sc:opaque?q", "(failure)"},
};

std::string standard_answer(const std::string& input, const std::string& base,
                            std::string node_answer) {
  for (const auto& deviation : kNodeDeviations) {
    if (deviation.input == input && deviation.base == base) return std::string(deviation.href);
  }
  return node_answer;
}

// Every case of tests/base/url_corpus.mjs against the JavaScript runtime's URL.
TEST(Url, AgreesWithTheJavaScriptRuntimeOnTheCorpus) {
  const char* source_dir = std::getenv("MENDREL_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  const std::string output =
      run_and_capture("node " + std::string(source_dir) + "/tests/base/url_corpus.mjs");
  if (output.empty()) GTEST_SKIP() << "node is not available";

  int cases = 0;
  std::size_t start = 0;
  std::string mismatches;
  int mismatch_count = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    auto line = json::parse(std::string_view(output).substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
    ASSERT_TRUE(line.has_value()) << line.error();
    ++cases;
    const std::string input = (*line)["input"];
    auto parsed = Url::parse(input);
    if (line->contains("base")) {
      auto base = Url::parse((*line)["base"].get<std::string>());
      parsed = base ? Url::parse(input, &*base) : base;
    }
    const std::string expected = standard_answer(
        input, line->value("base", ""), line->contains("href") ? (*line)["href"] : "(failure)");
    const std::string actual = parsed ? parsed->href() : "(failure)";
    if (actual != expected) {
      ++mismatch_count;
      mismatches += json::write_compact(*line) + "\n    got " + actual +
                    (parsed ? "" : ": " + parsed.error()) + "\n";
    }
  }
  EXPECT_GE(cases, 500);
  EXPECT_EQ(mismatch_count, 0) << mismatches;
}

TEST(Url, FailuresAreNamed) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"example.com", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://user@/x", "empty host"},
      {"http://a:99999/", "invalid port number"},
      {"http://a:8x/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://0x1.2.3.4.5/", "invalid IPv4 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"sc://a b/", "invalid domain character"},
      {"http://xn--a/", "invalid international domain name"},
      {"http://a%80b/", "invalid international domain name"},
      {"http://a%00b/", "invalid domain character"},
  };
  for (const auto& test : cases) {
    auto url = Url::parse(test.input);
    ASSERT_FALSE(url.has_value()) << test.input << " gave " << url->href();
    EXPECT_EQ(url.error(), test.expected) << test.input;
  }
  auto opaque = Url::parse("mailto:x");
  EXPECT_EQ(Url::parse("y", &*opaque).error(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, AccessorsOfAParsedUrl) {
  auto url = Url::parse("HTTPS://User:P%40ss@Example.COM:8443/a/../b%20c?x=1+2&y=%C3%A9#top");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->href(), "https://User:P%40ss@example.com:8443/b%20c?x=1+2&y=%C3%A9#top");
  EXPECT_EQ(url->host(), "example.com");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->pathname(), "/b%20c");
  EXPECT_EQ(url->query(), "x=1+2&y=%C3%A9");
  EXPECT_EQ(url->fragment(), "top");
  EXPECT_EQ(url->origin(), "https://example.com:8443");
  EXPECT_EQ(url->href_without_credentials(), "https://example.com:8443/b%20c?x=1+2&y=%C3%A9#top");
  EXPECT_EQ(url->search_params(), (QueryPairs{{"x", "1 2"}, {"y", "\xC3\xA9"}}));

  auto plain = Url::parse("http://127.1");
  EXPECT_EQ(plain->href(), "http://127.0.0.1/");
  EXPECT_EQ(plain->port_or_default(), 80);
  EXPECT_EQ(Url::parse("mailto:a@b")->origin(), "null");
  EXPECT_FALSE(Url::parse("mailto:a@b")->host().has_value());
}

TEST(Url, SearchParamsSetterKeepsTheFragment) {
  auto url = Url::parse("http://mendrel-asset.localhost/asset#a b");
  url->set_search_params({{"documentPath", "/home/u/my notes.md"}, {"assetPath", "a&b=c/ü.png"}});
  EXPECT_EQ(url->href(),
            "http://mendrel-asset.localhost/asset?documentPath=%2Fhome%2Fu%2Fmy+notes.md&"
            "assetPath=a%26b%3Dc%2F%C3%BC.png#a%20b");
  EXPECT_EQ(url->search_params().at(1).second, "a&b=c/ü.png");
  url->set_search_params({});
  EXPECT_EQ(url->href(), "http://mendrel-asset.localhost/asset#a%20b");
}

TEST(FileUrl, PathsAndBack) {
  struct Case {
    std::string path, href;
  };
  const Case cases[] = {
      {"/home/u/my notes/a.md", "file:///home/u/my%20notes/a.md"},
      {"/tmp/100%#1?.html", "file:///tmp/100%25%231%3F.html"},
      {"/tmp/back\\slash/ü", "file:///tmp/back%5Cslash/%C3%BC"},
  };
  for (const auto& test : cases) {
    auto url = file_url_from_path(test.path);
    ASSERT_TRUE(url.has_value()) << test.path;
    EXPECT_EQ(url->href(), test.href);
    EXPECT_EQ(file_url_to_path(*url), test.path);
  }
  EXPECT_FALSE(file_url_from_path("relative/a.md").has_value());
  EXPECT_EQ(file_url_to_path(*Url::parse("file://localhost/a%20b/c")), "/a b/c");
  EXPECT_FALSE(file_url_to_path(*Url::parse("file://server/share/a")).has_value());
  EXPECT_FALSE(file_url_to_path(*Url::parse("file:///a%00b")).has_value());
  EXPECT_FALSE(file_url_to_path(*Url::parse("http://x/a")).has_value());
}

TEST(FormEncoding, BytesAndPairs) {
  EXPECT_EQ(form_encode("aZ09*-._ ~!'()%+/é"), "aZ09*-._+%7E%21%27%28%29%25%2B%2F%C3%A9");
  EXPECT_EQ(
      form_parse("a=1&&b&=x&c=%zz&d=%41+%2B&e=1=2"),
      (QueryPairs{{"a", "1"}, {"b", ""}, {"", "x"}, {"c", "%zz"}, {"d", "A +"}, {"e", "1=2"}}));
  EXPECT_EQ(form_parse("x=%FF").at(0).second, "\xEF\xBF\xBD");
  EXPECT_EQ(form_serialize({{"a b", "c&d"}, {"", ""}}), "a+b=c%26d&=");
}

}  // namespace
}  // namespace mendrel::url

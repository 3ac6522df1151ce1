/*
 * Checks how media files are attached to markdown documents, calling the storage and resolution
 * functions directly instead of through commands. A payload or a local file is saved for a
 * document, which yields a record with a relative path and a URL; the tests then hand that path
 * back to resolve it and read its bytes. Disk documents keep media in a folder beside them,
 * database documents in table rows, and both must answer in the same form. Much of the rest pins
 * which paths are refused and with what message.
 */
#include <regex>

#include "fixture.h"
#include "workspace/folders.h"
#include "workspace/media_resolution.h"
#include "workspace/media_storage.h"

namespace mendrel::workspace {
namespace {

using nlohmann::json;

// Builds on the fixture without the shell. ws is registered as a workspace folder and holds the
// document; outside is its neighbour on disk and is not registered, so files in it exist but are
// out of bounds.
class MediaTest : public testing::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    workspace = make_folder("ws");
    outside = make_folder("outside");
    document = write("ws/notes.md", "# Notes");
    // Without this registration the document would itself count as outside the workspace, and the
    // saves would be refused.
    ASSERT_TRUE(workspace_add_folders(state, {workspace.string()}));
  }

  // What the page sends, read as the command reads it.
  static AssetPayload sent(const json& value) {
    AssetPayload payload;
    EXPECT_TRUE(read_page_value(value, payload).has_value()) << value;
    return payload;
  }
  // Builds the payload through JSON, so the tests pass through the same reading step as data sent
  // by the page.
  static AssetPayload payload(const std::string& name, const std::string& mime, json data) {
    return sent({{"fileName", name}, {"mimeType", mime}, {"data", std::move(data)}});
  }

  // Turns a failure into text beginning with "error: ", so that one string comparison can check
  // either the bytes or the message.
  std::string bytes_of(const std::string& document_path, const std::string& asset_path) {
    auto read = read_asset_bytes(state, document_path, asset_path);
    if (!read) return "error: " + read.error();
    return base::read_all(*read->bytes).value();
  }

  std::filesystem::path workspace;
  std::filesystem::path outside;
  std::filesystem::path document;
};

// A saved file is named after the cleaned original name plus a unique part, and the record from
// saving must equal the one from resolving later.
TEST_F(MediaTest, StoresSentBytesBesideADiskDocumentAndReadsThemBack) {
  auto record = save_asset(state, document.string(),
                           payload("holiday photo.png", "image/png", {1, 2, 3, 255}))
                    .value();
  const std::string asset_path = record.asset_path;
  const std::string file_name = record.file_name;
  // The space in the name becomes a dash, and 36 characters of hex digits and dashes keep two
  // files of the same name apart. The folder takes its name from the document: notes.md gives
  // notes.assets.
  EXPECT_TRUE(std::regex_match(asset_path,
                               std::regex(R"(\./notes\.assets/holiday-photo-[0-9a-f-]{36}\.png)")))
      << asset_path;
  EXPECT_EQ(asset_path, "./notes.assets/" + file_name);
  EXPECT_EQ(record.byte_size, 4u);
  EXPECT_EQ(record.exists, true);
  EXPECT_EQ(record.is_external, false);
  EXPECT_EQ(record.mime_type, "image/png");
  EXPECT_EQ(record.url, asset_url(state, document.string(), asset_path));
  EXPECT_EQ(read(workspace / "notes.assets" / file_name), "\x01\x02\x03\xff");

  auto resolved = resolve_asset(state, document.string(), asset_path).value();
  EXPECT_EQ(resolved, record);
  EXPECT_EQ(bytes_of(document.string(), asset_path), "\x01\x02\x03\xff");
  // The leading "./" is optional when reading.
  EXPECT_EQ(bytes_of(document.string(), "notes.assets/" + file_name), "\x01\x02\x03\xff");

  // Empty data is valid and gives a file of 0 bytes. With no name to work from, the stem becomes
  // "asset" and the extension is derived from the MIME type.
  auto empty =
      save_asset(state, document.string(), payload("", "image/webp", json::array())).value();
  EXPECT_EQ(empty.byte_size, 0u);
  EXPECT_TRUE(empty.file_name.starts_with("asset-"));
  EXPECT_TRUE(empty.file_name.ends_with(".webp"));
  // A name or type of the wrong kind falls back to a default and does not spoil the payload. Only
  // the data is strict, as the next test shows.
  auto defaults = save_asset(state, document.string(),
                             sent({{"fileName", 5}, {"mimeType", nullptr}, {"data", {7}}}))
                      .value();
  EXPECT_EQ(defaults.mime_type, "application/octet-stream");
  EXPECT_TRUE(defaults.file_name.starts_with("asset-"));
}

TEST_F(MediaTest, RefusesBadPayloadsAndDocuments) {
  // Braces build a one-element array and parentheses a bare value, so json{256} is [256] while
  // json("x") is a string. Elements must be whole numbers from 0 to 255, and the data itself must
  // be an array.
  for (const json& data :
       {json{256}, json{-1}, json{1.5}, json{"1"}, json{nullptr}, json("x"), json::object()}) {
    AssetPayload read;
    EXPECT_EQ(
        read_page_value({{"fileName", "a.png"}, {"mimeType", "image/png"}, {"data", data}}, read)
            .error(),
        "Invalid asset payload.")
        << data.dump();
  }
  for (const json& value : {json{{"fileName", "a.png"}}, json::array({1}), json(nullptr)}) {
    AssetPayload read;
    EXPECT_EQ(read_page_value(value, read).error(), "Invalid asset payload.") << value;
  }

  // The markdown extension is matched without regard to case, but the asset folder keeps the stem
  // as it is spelled, "Notes" with a capital.
  auto upper = write("ws/Notes.MD");
  auto stored = save_asset(state, upper.string(), payload("a.png", "image/png", {1})).value();
  EXPECT_TRUE(stored.asset_path.starts_with("./Notes.assets/"));
  EXPECT_EQ(resolve_asset(state, upper.string(), stored.asset_path).value().byte_size, 1u);

  auto text = write("ws/notes.txt");
  EXPECT_EQ(save_asset(state, text.string(), payload("a.png", "image/png", {1})).error(),
            "Assets can only be attached to markdown files.");
  EXPECT_EQ(resolve_asset(state, text.string(), "./a.png").error(),
            "Assets can only be attached to markdown files.");
  auto foreign = write("outside/notes.md");
  EXPECT_EQ(save_asset(state, foreign.string(), payload("a.png", "image/png", {1})).error(),
            "The selected file is outside the current workspace.");
  // The document has to be checked before its asset folder is created, or a refused save would
  // leave an empty folder outside the workspace.
  EXPECT_FALSE(std::filesystem::exists(outside / "notes.assets"));
}

// The asset path looks as if it lay inside the workspace, and only following the link shows where
// it leads. Both saving and reading must judge the resolved place.
TEST_F(MediaTest, RefusesAnAssetFolderThatLinksOutOfTheWorkspace) {
  std::filesystem::create_directory_symlink(outside, workspace / "notes.assets");
  EXPECT_EQ(save_asset(state, document.string(), payload("a.png", "image/png", {1})).error(),
            "Asset path is outside the current workspace.");
  // Has to come before the next write, which puts a file into this folder.
  EXPECT_TRUE(std::filesystem::is_empty(outside));

  write("outside/secret.png", "secret");
  EXPECT_EQ(resolve_asset(state, document.string(), "./notes.assets/secret.png").error(),
            "Asset path is outside the current workspace.");
  // Reading reports only that nothing was found, whereas resolving names the reason. The caller
  // that fetches bytes does not learn that the file exists.
  EXPECT_EQ(bytes_of(document.string(), "./notes.assets/secret.png"), "error: Asset not found.");
}

TEST_F(MediaTest, ImportsLocalMediaByPathOrFileUrl) {
  write("outside/my clip.MP3", "ID3");
  write("outside/readme.txt", "x");
  const std::string clip = (outside / "my clip.MP3").string();
  // Accepted spellings of one file: outer spaces, single or double quotes and one kind inside the
  // other are stripped, a file URL is percent-decoded, and its scheme may be in capitals with
  // localhost as the host.
  for (const std::string& source :
       {clip, "  \"" + clip + "\"  ", "'" + clip + "'", "\"'" + clip + "'\"",
        "file://" + (outside / "my%20clip.MP3").string(),
        "FILE://localhost" + (outside / "my%20clip.MP3").string()}) {
    auto record = import_asset_from_path(state, document.string(), source);
    ASSERT_TRUE(record) << source << ": " << record.error();
    EXPECT_EQ(record->mime_type, "audio/mpeg");
    EXPECT_EQ(record->byte_size, 3u);
    EXPECT_TRUE(record->file_name.starts_with("my-clip-")) << record->file_name;
    // The extension is stored in small letters although the source ends in ".MP3".
    EXPECT_TRUE(record->file_name.ends_with(".mp3"));
  }
  struct Case {
    std::string source;
    std::string error;
  };
  // The first source is empty once spaces and both layers of quotes are gone. The file URLs fail
  // because they name a host other than localhost, and the second of them does so although its
  // path exists here.
  const Case cases[] = {
      {"  \"''\"  ", "Asset path is required."},
      {(outside / "readme.txt").string(), "Only image, audio, and video files can be attached."},
      {outside.string(), "The selected asset path must point to a file."},
      {"file://server/share/clip.mp3", "Invalid local file URL."},
      {"file://evil.example" + clip, "Invalid local file URL."},
      {(outside / "missing.png").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& test : cases) {
    auto record = import_asset_from_path(state, document.string(), test.source);
    // Must stop the test on success, because error() may only be called on a result that failed.
    ASSERT_FALSE(record) << test.source;
    EXPECT_EQ(record.error(), test.error) << test.source;
  }
}

TEST_F(MediaTest, ResolvesAndReadsOnlyInsideTheWorkspace) {
  write("ws/notes.assets/a b.png", "png");
  write("outside/secret.png", "secret");
  std::filesystem::create_symlink(outside / "secret.png", workspace / "link.png");
  const std::string doc = document.string();
  EXPECT_EQ(resolve_asset(state, doc, " notes.assets\\a b.png ").error(),
            "No such file or directory (os error 2)");  // a backslash is a name character on disk
  EXPECT_EQ(resolve_asset(state, doc, "notes.assets/a b.png").value().file_name, "a b.png");
  // An absolute path is accepted as long as it leads into the workspace.
  EXPECT_EQ(
      resolve_asset(state, doc, (workspace / "notes.assets/a b.png").string()).value().byte_size,
      3u);
  // Each of these reaches an existing file, by going up, by an absolute path or through a link, so
  // the refusal cannot come from a missing file.
  for (const std::string& hostile :
       {std::string("../outside/secret.png"), std::string("../ws/../outside/secret.png"),
        (outside / "secret.png").string(), std::string("link.png"),
        std::string("./notes.assets/../../outside/secret.png")}) {
    EXPECT_EQ(resolve_asset(state, doc, hostile).error(),
              "Asset path is outside the current workspace.")
        << hostile;
    EXPECT_EQ(bytes_of(doc, hostile), "error: Asset not found.") << hostile;
  }
  // For a path inside the workspace the system's error is passed on, unlike the general answer
  // given for the paths above.
  EXPECT_EQ(bytes_of(doc, "missing.png"), "error: No such file or directory (os error 2)");
}

// External references are recognised before the document is looked at, so a document path that
// leads nowhere, or an empty one, does no harm.
TEST_F(MediaTest, ExternalReferencesResolveWithoutTheDocument) {
  auto record = resolve_asset(state, "no such document", "HTTPS://EXAMPLE.COM/A/PIC.PNG").value();
  // Size 0 and exists true are what an external reference reports. The path is kept as written,
  // and the MIME type is found from the extension despite the capitals.
  EXPECT_EQ(record, (json{{"assetPath", "HTTPS://EXAMPLE.COM/A/PIC.PNG"},
                          {"byteSize", 0},
                          {"exists", true},
                          {"fileName", "PIC.PNG"},
                          {"isExternal", true},
                          {"mimeType", "image/png"},
                          {"url", "HTTPS://EXAMPLE.COM/A/PIC.PNG"}}));
  auto data = resolve_asset(state, "", "data:image/png;base64,AAAA").value();
  // The type written inside the data URL is not used; with no file extension to go by, the general
  // type is reported.
  EXPECT_EQ(data.mime_type, "application/octet-stream");
  EXPECT_EQ(data.is_external, true);
  for (const char* path : {"blob:x", "Mendrel-Asset://x/y.mp4", "http://a/b"}) {
    EXPECT_EQ(resolve_asset(state, "", path).value().is_external, true) << path;
  }
}

// The same calls as for disk documents, with the bytes kept in rows tied to the document's entry.
TEST_F(MediaTest, StoresMediaRowsForDatabaseDocuments) {
  add_database_workspace("w1", "Space");
  add_entry("f1", "w1", "", 0, "Folder");
  const std::string doc = database_entry_path(add_entry("d1", "w1", "f1", 1, "notes.md"));
  auto first = save_asset(state, doc, payload("clip.webm", "video/webm", {1, 2, 3})).value();
  auto second = save_asset(state, doc, payload("clip.webm", "video/webm", {4})).value();
  const std::string asset_path = first.asset_path;
  EXPECT_TRUE(asset_path.starts_with("./notes.assets/clip-")) << asset_path;
  EXPECT_NE(first.file_name, second.file_name);
  EXPECT_EQ(first.url, asset_url(state, doc, asset_path));
  // Joins workspace, document, size and type without separators: "w1", "d1", 3 and "video/webm"
  // give "w1d13video/webm". The larger row comes first.
  EXPECT_EQ(query("SELECT workspace_id || document_entry_id || byte_size || mime_type FROM "
                  "virtual_workspace_assets ORDER BY byte_size DESC"),
            (std::vector<std::string>{"w1d13video/webm", "w1d11video/webm"}));
  EXPECT_FALSE(std::filesystem::exists(root / "data" / "notes.assets"));

  const std::string file_name = first.file_name;
  // Each spelling must find the same row, so paths are brought to one form before the lookup. A
  // leading slash is dropped here and does not make the path an absolute one on disk.
  for (const std::string& spelling :
       {asset_path, "notes.assets/" + file_name, "/notes.assets/" + file_name}) {
    EXPECT_EQ(resolve_asset(state, doc, spelling).value(), first) << spelling;
    EXPECT_EQ(bytes_of(doc, spelling), "\x01\x02\x03") << spelling;
  }
  auto ranged = read_asset_bytes(state, doc, asset_path).value();
  EXPECT_EQ(ranged.mime_type, "video/webm");
  // From the bytes 1, 2, 3 this skips the first and returns the other two, so part of a stored
  // medium can be read.
  EXPECT_EQ(ranged.bytes->read(1, 2).value(), "\x02\x03");

  EXPECT_EQ(resolve_asset(state, doc, "./notes.assets/missing.png").error(),
            "Database asset not found.");
  // f1 is a folder entry, and only markdown documents can carry media.
  EXPECT_EQ(
      save_asset(state, database_entry_path("f1"), payload("a.png", "image/png", {1})).error(),
      "Assets can only be attached to markdown documents.");
  EXPECT_EQ(
      save_asset(state, "mendrel-db://entry/none", payload("a.png", "image/png", {1})).error(),
      "Database entry not found.");
  // A path to the workspace root is not an entry path and is refused for its form, before any
  // search for the asset.
  EXPECT_EQ(resolve_asset(state, "mendrel-db://root/w1", "x.png").error(),
            "Invalid database entry path.");

  write("outside/still.png", "png");
  auto imported = import_asset_from_path(state, doc, (outside / "still.png").string()).value();
  EXPECT_EQ(bytes_of(doc, imported.asset_path), "png");
}

TEST(AssetUrl, NormalisesThePathAndFormEncodesBothPairs) {
  // Backslashes become slashes, outer white space goes, including the ideographic space U+3000 in
  // the last row, and "./" is put in front unless the path already starts with "./" or "../". A
  // bare "." or ".." has no slash and so still gets the prefix.
  const std::pair<const char*, const char*> normalised[] = {
      {"a\\b.png", "./a/b.png"},
      {"/a.png", "./a.png"},
      {"../a.png", "../a.png"},
      {"  ./a.png ", "./a.png"},
      {"", "./"},
      {".", "./."},
      {"..", "./.."},
      {"\xe3\x80\x80x.png", "./x.png"},
  };
  for (const auto& [given, expected] : normalised) {
    EXPECT_EQ(normalize_relative_asset_path(given), expected) << given;
  }
  AppState state;
  // Form encoding writes a space as "+" and a slash as "%2F". Only the asset path is normalised;
  // the document path keeps its backslashes, encoded as "%5C".
  EXPECT_EQ(asset_url(state, "C:\\notes\\My Doc.md", "./My Doc.assets/x y.png"),
            "http://mendrel-asset.localhost/asset?assetPath=.%2FMy+Doc.assets%2Fx+y.png&"
            "documentPath=C%3A%5Cnotes%5CMy+Doc.md");
  state.asset_url_prefix = "http://127.0.0.1:9/token/asset?";
  // The configured prefix replaces the default one as a whole, including the question mark. The
  // characters * - _ . are left as they are by form encoding.
  EXPECT_EQ(asset_url(state, "/d.md", "a*-_.png"),
            "http://127.0.0.1:9/token/asset?assetPath=.%2Fa*-_.png&documentPath=%2Fd.md");
}

}  // namespace
}  // namespace mendrel::workspace

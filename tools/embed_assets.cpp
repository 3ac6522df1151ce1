// Build step: turns the built web UI folder into a generated source file (the
// record table and the index) and a blob of Brotli streams that it includes.
//   embed_assets <frontend build folder> <output .cpp> <output blob>
// Outputs are rewritten only when their content changes, and the compression is
// skipped when no input file changed since the last run.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/asset_index.h"

namespace fs = std::filesystem;
using mendrel::config::build_asset_index;

namespace {

struct InputFile {
  std::string key;
  fs::path path;
};

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Writes only when the content differs, so an unchanged table is not recompiled.
bool write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ignored;
  if (fs::exists(path, ignored) && read_file(path) == content) return true;
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << content;
  return static_cast<bool>(stream);
}

std::string compress(const std::string& bytes) {
  std::string output(BrotliEncoderMaxCompressedSize(bytes.size()) + 1024, '\0');
  std::size_t size = output.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, reinterpret_cast<std::uint8_t*>(output.data()))) {
    std::cerr << "embed_assets: Brotli compression failed\n";
    std::exit(1);
  }
  output.resize(size);
  return output;
}

std::string c_string_literal(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f || c == '?') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out << buffer;
    } else {
      out << c;
    }
  }
  out << '"';
  return out.str();
}

std::vector<InputFile> collect(const fs::path& root) {
  std::vector<InputFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({"/" + fs::relative(entry.path(), root).generic_string(), entry.path()});
  }
  std::ranges::sort(files, {}, &InputFile::key);
  return files;
}

std::string manifest_of(const std::vector<InputFile>& files) {
  std::ostringstream out;
  for (const auto& file : files) {
    out << file.key << '\t' << fs::file_size(file.path) << '\t'
        << fs::last_write_time(file.path).time_since_epoch().count() << '\n';
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <frontend build folder> <output .cpp> <output blob>\n";
    return 2;
  }
  const fs::path root = argv[1], source_out = argv[2], blob_out = argv[3];
  std::error_code error;
  if (!fs::is_directory(root, error) || fs::is_empty(root, error)) {
    std::cerr << "error: the built web UI is missing: " << root.string()
              << " does not exist or is empty.\n"
                 "Build it first: (cd frontend && npm ci && npm run build), "
                 "or run bash scripts/setup.sh.\n";
    return 1;
  }

  const auto files = collect(root);
  const fs::path manifest_path = source_out.string() + ".manifest";
  const std::string manifest = manifest_of(files);
  if (fs::exists(source_out, error) && fs::exists(blob_out, error) &&
      fs::exists(manifest_path, error) && read_file(manifest_path) == manifest) {
    return 0;
  }

  // Identical files give identical streams: compress and store each content once.
  std::map<std::string, std::size_t> stream_of_content;
  std::vector<const std::string*> unique_contents;
  std::vector<std::size_t> stream_of_file;
  std::vector<std::string> contents;
  contents.reserve(files.size());
  for (const auto& file : files) contents.push_back(read_file(file.path));
  for (const auto& content : contents) {
    auto [found, added] = stream_of_content.emplace(content, unique_contents.size());
    if (added) unique_contents.push_back(&found->first);
    stream_of_file.push_back(found->second);
  }
  std::vector<std::string> streams(unique_contents.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> workers;
  const unsigned thread_count = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned t = 0; t < thread_count; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < streams.size();)
        streams[i] = compress(*unique_contents[i]);
    });
  }
  workers.clear();

  std::vector<std::string> keys;
  for (const auto& file : files) keys.push_back(file.key);
  const auto index = build_asset_index(keys);
  if (!index) {
    std::cerr << "error: no perfect hash found for the " << keys.size() << " asset keys\n";
    return 1;
  }

  std::string blob;
  std::vector<std::size_t> stream_offsets;
  for (const auto& stream : streams) {
    stream_offsets.push_back(blob.size());
    blob += stream;
  }
  std::vector<std::size_t> file_in_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) file_in_slot[index->slot_of_key[i]] = i;

  const std::string blob_path = fs::absolute(blob_out).string();
  if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
    std::cerr << "error: the build folder path must not hold quotes or backslashes\n";
    return 1;
  }
  std::ostringstream source;
  source << "// Generated from the built web UI by config/tools/embed_assets. Do not edit.\n"
         << "#include \"config/embedded_assets.h\"\n\n"
         << "__asm__(\".section .rodata\\n.balign 16\\n"
         << ".global mendrel_embedded_asset_blob\\n.hidden mendrel_embedded_asset_blob\\n"
         << "mendrel_embedded_asset_blob:\\n.incbin \\\"" << blob_path
         << "\\\"\\n.previous\\n\");\n"
         << "extern \"C\" const unsigned char mendrel_embedded_asset_blob[];\n\n"
         << "namespace mendrel::config {\nnamespace {\n\n"
         << "const EmbeddedAssetRecord kRecords[] = {\n";
  for (std::size_t slot = 0; slot < files.size(); ++slot) {
    const auto file = file_in_slot[slot];
    const auto stream = stream_of_file[file];
    source << "    {" << c_string_literal(files[file].key) << ", " << files[file].key.size()
           << "u, mendrel_embedded_asset_blob + " << stream_offsets[stream] << ", "
           << streams[stream].size() << "u},\n";
  }
  source << "};\n\nconst std::uint32_t kDisplacements[] = {";
  for (std::size_t i = 0; i < index->displacements.size(); ++i) {
    source << (i % 12 == 0 ? "\n    " : " ") << index->displacements[i] << "u,";
  }
  source << "\n};\n\n}  // namespace\n\n"
         << "const EmbeddedAssetTable& embedded_asset_table() {\n"
         << "  static const EmbeddedAssetTable table{kRecords, kDisplacements};\n"
         << "  return table;\n}\n\n}  // namespace mendrel::config\n";

  std::size_t input_bytes = 0;
  for (const auto& content : contents) input_bytes += content.size();
  if (!write_if_changed(blob_out, blob) || !write_if_changed(source_out, source.str()) ||
      !write_if_changed(manifest_path, manifest)) {
    std::cerr << "error: cannot write the generated asset table\n";
    return 1;
  }
  std::cout << "Embedded " << files.size() << " web UI files (" << streams.size() << " streams, "
            << input_bytes << " bytes stored in " << blob.size() << ")\n";
  return 0;
}

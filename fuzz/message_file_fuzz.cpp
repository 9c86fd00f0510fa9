// The message file reader on arbitrary bytes, checked against a plain
// model: one left-to-right pass of CR LF to LF over the bytes before the
// first Ctrl-Z, each line followed by a line feed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cmdline/interpret.h"

using namespace quivo;

namespace {

std::string path;

std::string Model(const std::string& bytes) {
  const std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::string converted;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    converted.push_back(text[i]);
  }
  if (!converted.empty() && converted.back() != '\n') converted.push_back('\n');
  return converted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quivo-fuzz-file-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) abort();
  close(fd);
  path = pattern;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);

  Request request;
  request.message = "kept:";
  if (!ReadMessageFile(request, path) || !request.fromFile) abort();
  if (request.message != "kept:" + Model(bytes)) {
    fprintf(stderr, "the reader's text differs from the model\n");
    abort();
  }
  if (request.message.find('\x1a') != std::string::npos) abort();
  return 0;
}

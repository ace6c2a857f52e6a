#include "BuilderTestFiles.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

namespace builder_test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("builder-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MinimalPe(size_t size, uint16_t machine) {
  std::string image(size < 0x100 ? 0x100 : size, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = char(0x80);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  image[0x84] = char(machine & 0xFF);
  image[0x85] = char(machine >> 8);
  return image;
}

}  // namespace builder_test

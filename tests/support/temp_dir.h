/*
 * Gives each object a uniquely named folder under the system's temporary directory and removes it
 * recursively in the destructor. test_data() builds paths under the directory the build defines as
 * NORTA_TEST_DATA_DIR.
 */
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace norta::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir final {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    // The clock tick and a process-wide counter together keep two objects made within the same
    // tick apart.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = std::filesystem::temp_directory_path() /
            ("norta-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Restores owner permissions on the folder first, so a test that made it read-only does not
    // block its removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::filesystem::path test_data(const std::string& name) {
  return std::filesystem::path(NORTA_TEST_DATA_DIR) / name;
}

}  // namespace norta::testing

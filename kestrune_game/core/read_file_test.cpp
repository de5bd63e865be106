/*
 * Runs read_file and valid_utf8 over tables of inputs, each with the exact result or error text
 * wanted. The fixture gives each test a folder of its own under the system's temporary directory,
 * which SetUp makes and TearDown removes with all its contents. The UTF-8 table needs no files and
 * so uses a plain TEST.
 */
#include "kestrune_game/core/read_file.hpp"

#include <sys/stat.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

namespace kestrune::files {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number in the name keeps two test processes that run at once from sharing a
    // folder, where one's TearDown would delete the other's files.
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("kestrune_read_file_" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const char* name, std::string_view bytes) {
    const fs::path p = dir_ / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller gets its path.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

TEST_F(ReadFileTest, RefusesWhatIsNoReadableTextAndReadsTheRest) {
  struct Case {
    const char* what;
    fs::path path;
    std::size_t limit;
    Content content;
    std::expected<std::string, std::string> want;
  };
  // An ASSERT, since without the pipe its row would fail for another reason, a missing file.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const Case cases[] = {
      {"directory", dir_, MAX_BYTES, Content::text, std::unexpected("Is a directory")},
      {"missing file", dir_ / "none", MAX_BYTES, Content::text, std::unexpected("No such file or directory")},
      // Opening a pipe for reading would wait for a writer.
      {"named pipe", dir_ / "pipe", MAX_BYTES, Content::text, std::unexpected("not a regular file")},
      {"endless device", "/dev/zero", MAX_BYTES, Content::bytes, std::unexpected("not a regular file")},
      {"one byte over the bound", write("big", "12345"), 4, Content::text, std::unexpected("larger than 4 bytes")},
      {"exactly the bound", write("full", "1234"), 4, Content::text, "1234"},
      {"bad UTF-8", write("latin1", "K\xe4se"), MAX_BYTES, Content::text, std::unexpected("not UTF-8 text")},
      {"bad UTF-8 as bytes", write("latin1b", "K\xe4se"), MAX_BYTES, Content::bytes, "K\xe4se"},
      {"fine", write("fine", "Käse\n"), MAX_BYTES, Content::text, "Käse\n"},
      {"empty", write("empty", ""), MAX_BYTES, Content::text, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_file(c.path, c.limit, c.content), c.want);
  }
}

TEST_F(ReadFileTest, AFileOverTheDefaultBoundIsNamedInMiB) {
  const fs::path p = write("huge", "{}");
  // Grows the two-byte file to 16,777,217 bytes, one over the bound, so its size alone must refuse
  // it.
  fs::resize_file(p, MAX_BYTES + 1);
  EXPECT_EQ(read_file(p), std::unexpected("larger than 16 MiB"));
}

TEST(ValidUtf8, TakesOnlyWellFormedText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa4", true},           // ä
      {"\xf0\x9f\x94\xa5", true},   // a four-byte code point
      {"\xc3", false},              // cut short at the end
      {"\xc3\x28", false},          // continuation missing
      {"\xc0\xaf", false},          // overlong slash
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xff", false},
  };
  for (const auto& c : cases) {
    // Prints unreadable bytes escaped, so that a failing row can be told from the others.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(valid_utf8(c.text), c.valid);
  }
}

}  // namespace
}  // namespace kestrune::files

// Which copy of a referenced asset the helper reads and names: never a link,
// never a file that is no longer what the sync examined, the copy that
// still matches its record, and a name that follows the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/library_writer.h"
#include "support/source_fixture.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::SyncLine;

class SourceCopies : public testing::SourceFixture {
 protected:
  // The helper's list of the whole library: identifier to name.
  std::map<std::string, std::string> names() {
    std::map<std::string, std::string> found;
    const Json list = home.run({"list", "-", "500"});
    for (const Json& item : list["items"]) found[item["id"]] = item["name"];
    return found;
  }
  // Exports `id` into a fresh folder: the written file's name and bytes, or
  // nothing when export reported an error for it instead.
  std::optional<std::pair<std::string, std::string>> exported(const std::string& id) {
    const std::string out = home.folder("out" + std::to_string(++exports_));
    const Json document = home.run({"export", out, id});
    if (document["files"].empty()) {
      EXPECT_EQ(document["errors"].size(), 1u) << document.dump();
      return std::nullopt;
    }
    const std::string path = document["files"][0]["path"];
    return std::make_pair(fs::path(path).filename().string(), testing::readFileBytes(path).value_or(""));
  }
  int exports_ = 0;
};

// Replaces the file at `path` by `bytes` under a new inode, as a save
// through a temporary file does.
void replaceWith(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(testing::writeFileBytes(path + ".tmp", bytes));
  fs::rename(path + ".tmp", path);
}

// What stands at the path of an asset's only copy after the sync, and
// whether export still hands over the asset's bytes.
struct Replacement {
  const char* what;
  std::function<void(const testing::ScratchLibrary&, const std::string& copy, const std::string& secret)> make;
  bool handedOver;
};

void PrintTo(const Replacement& replacement, std::ostream* os) { *os << replacement.what; }

class ReplacedCopy : public SourceCopies, public ::testing::WithParamInterface<Replacement> {};

TEST_P(ReplacedCopy, OnlyTheFileTheSyncExaminedIsHandedOver) {
  picture("Shared/holiday.png");
  picture("Shared/other.png", 40);
  const std::string copy = pictures("Shared/holiday.png");
  const std::string secret = home.work("id_ed25519");
  ASSERT_TRUE(testing::writeFileBytes(secret, "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  const auto lines = sync({"add", pictures()});
  ASSERT_EQ(lines.size(), 2u) << last.out;
  const std::string id = lines[0].identifier;
  home.grantAccess();
  GetParam().make(home, copy, secret);
  const std::string now = testing::readFileBytes(copy).value_or("");

  const auto result = exported(id);
  ASSERT_EQ(result.has_value(), GetParam().handedOver) << GetParam().what;
  if (result) {
    EXPECT_EQ(result->second, now) << GetParam().what;
  }
  for (const std::string& file : testing::treeOf(home.work(""), testing::TreeEntries::regularFiles)) {
    if (file != secret) {
      EXPECT_NE(testing::readFileBytes(file), testing::readFileBytes(secret)) << file;
    }
  }
  EXPECT_TRUE(home.run({"thumbs", "64", id})["thumbs"][id].is_string()) << "the derivatives still show it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedCopy,
    ::testing::Values(
        Replacement{"a link to a private file",
                    [](const testing::ScratchLibrary&, const std::string& copy, const std::string& secret) {
                      fs::remove(copy);
                      fs::create_symlink(secret, copy);
                    },
                    false},
        Replacement{"a link to the same picture elsewhere",
                    [](const testing::ScratchLibrary& lib, const std::string& copy, const std::string&) {
                      fs::copy_file(copy, lib.work("elsewhere.png"));
                      fs::remove(copy);
                      fs::create_symlink(lib.work("elsewhere.png"), copy);
                    },
                    false},
        Replacement{"its folder replaced by a link",
                    [](const testing::ScratchLibrary& lib, const std::string& copy, const std::string&) {
                      const fs::path folder = fs::path(copy).parent_path();
                      fs::rename(folder, lib.work("Real"));
                      fs::create_directory_symlink(lib.work("Real"), folder);
                    },
                    false},
        Replacement{"another picture saved over it",
                    [](const testing::ScratchLibrary&, const std::string& copy, const std::string&) {
                      ASSERT_TRUE(testing::writePicture(copy + ".png", "png", {.width = 30}));
                      fs::rename(copy + ".png", copy);
                    },
                    false},
        Replacement{"a copy of itself",
                    [](const testing::ScratchLibrary&, const std::string& copy, const std::string&) {
                      replaceWith(copy, *testing::readFileBytes(copy));
                    },
                    true},
        Replacement{"itself, edited in place",
                    [](const testing::ScratchLibrary&, const std::string& copy, const std::string&) {
                      ASSERT_TRUE(testing::writePicture(copy, "png", {.width = 30}));
                    },
                    true}),
    [](const auto& param) {
      std::string name = param.param.what;
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

TEST_F(SourceCopies, NamesFollowTheCopyTheHelperReads) {
  picture("only.png");
  picture("x1.png", 40);
  ASSERT_TRUE(testing::writeFileBytes(pictures("x2.png"), *testing::readFileBytes(pictures("x1.png"))));
  const auto lines = sync({"add", pictures()});
  ASSERT_EQ(lines.size(), 3u) << last.out;
  const std::string only = lines[0].identifier, x = lines[1].identifier;
  home.grantAccess();
  EXPECT_EQ(names(), (std::map<std::string, std::string>{{only, "only.png"}, {x, "x1.png"}}));

  fs::create_directories(pictures("2024"));
  fs::rename(pictures("only.png"), pictures("2024/renamed.png"));
  fs::remove(pictures("x1.png"));
  sync();
  EXPECT_EQ(names(), (std::map<std::string, std::string>{{only, "renamed.png"}, {x, "x2.png"}}))
      << "identifiers stay, names follow the files";
  EXPECT_EQ(exported(only)->first, "renamed.png");
}

TEST_F(SourceCopies, ADamagedCopyIsNeverPreferred) {
  ASSERT_TRUE(testing::writePicture(pictures("a.jpg"), "jpeg", {.width = 300}));
  const std::string whole = *testing::readFileBytes(pictures("a.jpg"));
  ASSERT_TRUE(testing::writeFileBytes(pictures("b.jpg"), whole));
  const auto lines = sync({"add", pictures()});
  ASSERT_EQ(lines.size(), 2u) << last.out;
  const std::string id = lines[0].identifier;
  home.grantAccess();

  fs::resize_file(pictures("a.jpg"), 300);  // cut in place: the same inode
  sync({"sync"}, 1);
  EXPECT_NE(last.err.find(pictures("a.jpg")), std::string::npos) << last.err;
  EXPECT_EQ(names(), (std::map<std::string, std::string>{{id, "b.jpg"}}));
  EXPECT_EQ(exported(id), std::make_optional(std::make_pair(std::string("b.jpg"), whole)));

  fs::remove(pictures("b.jpg"));  // the damaged copy is all that is left
  sync({"sync"}, 1);
  const auto last_ = exported(id);
  ASSERT_TRUE(last_.has_value()) << "a file edited in place is still handed over, as it is now";
  EXPECT_EQ(last_->second.size(), 300u);
}

// A file deleted after the walk found it and before it was read is gone,
// not a failure; its asset goes when it had one.
TEST(SourceSyncRace, AFileGoneBeforeItIsReadIsGoneNotFailed) {
  testing::ScratchLibrary home{testing::ScratchLibrary::Scope::thisProcess};
  const std::string folder = home.folder("Pictures");
  for (const char* name : {"a.png", "b.png"})
    ASSERT_TRUE(testing::writePicture(folder + "/" + name, "png", {.width = name[0] == 'a' ? 40 : 50}));
  auto writer = LibraryWriter::open(home.location());
  ASSERT_TRUE(writer) << writer.message();
  ASSERT_TRUE((*writer)->addSource(folder)) << "added";
  auto first = (*writer)->sync({}, {});
  ASSERT_TRUE(first && first->added == 2) << first.message();

  ASSERT_TRUE(testing::writePicture(folder + "/b.png", "png", {.width = 60}));  // b changed: it is read again
  ASSERT_TRUE(testing::writePicture(folder + "/c.png", "png", {.width = 70}));  // c is new: it is read
  std::vector<std::string> problems;
  SyncObserver observer;
  observer.problem = [&](const std::string& message) { problems.push_back(message); };
  observer.busy = [&](const std::string& path) {
    if (path.ends_with("/a.png")) {  // asked in walk order: b and c are walked, not yet read
      fs::remove(folder + "/b.png");
      fs::remove(folder + "/c.png");
    }
    return false;
  };
  auto second = (*writer)->sync({}, observer);
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(second->failed, 0u);
  EXPECT_EQ(second->removed, 1u) << "b's asset left with its only file";
  EXPECT_EQ(second->added, 0u);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace tolvek

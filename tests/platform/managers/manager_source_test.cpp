// Shotwell and digiKam databases as sources, through the library tool: the
// real databases of the samples beside a folder source over the same photos,
// and the faults a sync must survive with nothing lost.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "platform/catalog/catalog_identifiers.h"
#include "platform/catalog/content_hash.h"
#include "platform/catalog/sqlite_statement.h"
#include "support/background_tool.h"
#include "support/manager_fixture.h"
#include "support/manager_samples.h"
#include "support/scratch_library.h"

namespace tolvek {
namespace {

namespace fs = std::filesystem;
using testing::ManagerSamples;
using testing::Json;
using testing::ScratchLibrary;

// kind, title, number of assets: one line of `album list`.
using AlbumRow = std::tuple<std::string, std::string, int>;

struct Listing {
  std::multiset<AlbumRow> rows;
  std::map<std::string, std::string> identifiers;  // "kind title" -> identifier
};

Listing albumList(const ScratchLibrary& home) {
  Listing listing;
  std::istringstream lines(home.tool({"album", "list"}));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    EXPECT_EQ(fields.size(), 4u) << line;
    // The smart albums are always there; the sources' albums are what counts here.
    if (fields.size() != 4 || fields[3] == "favorites" || fields[3] == "videos") continue;
    listing.rows.emplace(fields[3], fields[1], std::stoi(fields[2]));
    listing.identifiers[fields[3] + " " + fields[1]] = fields[0];
  }
  return listing;
}

std::multiset<AlbumRow> ofKind(const Listing& listing, const std::string& kind) {
  std::multiset<AlbumRow> rows;
  for (const AlbumRow& row : listing.rows) {
    if (std::get<0>(row) == kind) rows.insert(row);
  }
  return rows;
}

// What Shotwell recorded: 19 unnamed events of one photo each (titled by
// its capture day, UTC here) and five tags, "/Places" ones hierarchical. The
// capture day is the one in the file: Misc/long_description.jpg's EXIF says
// 2008-07-31 where Shotwell took 2005-12-17 from its XMP.
std::multiset<AlbumRow> shotwellAlbums() {
  std::multiset<AlbumRow> rows;
  for (const char* day : {"2008-05-04", "2005-08-13", "2008-03-15", "2008-07-31", "2006-08-17", "2003-12-14",
                          "2008-07-16", "2008-07-31", "2008-05-30", "2015-04-10", "2006-08-15", "2005-03-10",
                          "2001-02-19", "2007-06-15", "2026-11-24", "2004-08-31", "2006-10-22", "2004-08-27",
                          "2008-03-07"}) {
    rows.emplace("shotwell", day, 1);
  }
  for (const auto& [title, count] : std::vector<std::pair<const char*, int>>{
           {"Holiday", 3}, {"Family", 2}, {"Places", 1}, {"Places/France", 1}, {"Places/France/Paris", 1}}) {
    rows.emplace("shotwell", title, count);
  }
  return rows;
}

// The folders that directly hold pictures, each one album whether digiKam,
// the folder source or both name it.
const std::multiset<AlbumRow> kFolderAlbums{
    {"folder", "Cameras/Canon", 4}, {"folder", "Cameras/Various", 14}, {"folder", "Misc", 5}, {"folder", "Phone", 3}};

// What digiKam recorded besides its folders: the user's tags with members
// (Misc/copy_of_nikon.jpg is Nikon_D70.jpg's bytes: one asset, so the tags
// naming both count it once).
const std::multiset<AlbumRow> kDigikamAlbums{
    {"digikam", "Holiday", 3}, {"digikam", "Family", 2}, {"digikam", "Places/France/Paris", 1}};

// Each asset's creation date by its path below `root`, from the catalog.
std::map<std::string, std::optional<std::int64_t>> datesByPath(const ScratchLibrary& home,
                                                                const std::map<std::string, std::string>& ids,
                                                                const std::string& root) {
  std::map<std::string, std::optional<std::int64_t>> byIdentifier, result;
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(home.catalogPath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  SqliteConnection db(raw);
  SqliteStatement select(db.get(), "SELECT identifier, creation_date FROM asset");
  while (select.step()) byIdentifier[select.text(0)] = select.optionalInteger(1);
  EXPECT_FALSE(select.failed());
  for (const auto& [path, identifier] : ids) {
    EXPECT_TRUE(path.starts_with(root + "/")) << path;
    EXPECT_TRUE(byIdentifier.contains(identifier)) << path;
    result[path.substr(root.size() + 1)] = byIdentifier[identifier];
  }
  return result;
}

std::string digestOf(const std::string& path) {
  auto digest = digestOfFile(path);
  return digest ? digest->sha256 : "unreadable: " + path;
}

// The identifier each path got, from what add or sync printed.
std::map<std::string, std::string> identifiersByPath(const std::string& out) {
  std::map<std::string, std::string> result;
  for (const auto& line : testing::syncLines(out)) result[line.path] = line.identifier;
  return result;
}

struct ThreeSources {
  ScratchLibrary home{ScratchLibrary::Scope::thisProcess};
  std::optional<ManagerSamples> samples;
  std::string shotwell, digikam;
  std::map<std::string, std::string> shotwellIds, digikamIds, folderIds;
  std::map<std::string, std::string> digestsBefore;

  void build() {
    if (!ManagerSamples::available()) return;
    samples.emplace();
    shotwell = samples->shotwellCopy("photo.db");
    digikam = samples->digikamCopy("digikam4.db");
    ASSERT_FALSE(shotwell.empty() || digikam.empty());
    for (const auto& entry : fs::recursive_directory_iterator(samples->photos())) {
      if (entry.is_regular_file()) digestsBefore[entry.path()] = digestOf(entry.path());
    }
    digestsBefore[shotwell] = digestOf(shotwell);
    digestsBefore[digikam] = digestOf(digikam);
    shotwellIds = identifiersByPath(home.tool({"add", "--shotwell", shotwell}));
    digikamIds = identifiersByPath(home.tool({"add", "--digikam", digikam}));
    folderIds = identifiersByPath(home.tool({"add", samples->photos()}));
  }
};

class ManagerSources : public testing::SharedLibraryTest<ThreeSources> {
 protected:
  void SetUp() override {
    if (!ManagerSamples::available()) GTEST_SKIP() << ManagerSamples::missing();
    ASSERT_TRUE(lib_->samples) << "the library could not be made";
  }
};

TEST_F(ManagerSources, EventsTagsAndFoldersAreAlbumsOfOneAssetPerContent) {
  const ScratchLibrary& home = lib_->home;
  const Listing listing = albumList(home);
  EXPECT_EQ(ofKind(listing, "shotwell"), shotwellAlbums());
  EXPECT_EQ(ofKind(listing, "digikam"), kDigikamAlbums);
  EXPECT_EQ(ofKind(listing, "folder"), kFolderAlbums) << "digiKam's folders are the folder source's";
  // Named by the folder's path, whichever source named it first.
  EXPECT_EQ(listing.identifiers.at("folder Cameras/Canon"),
            folderCollectionIdentifier(lib_->samples->photos() + "/Cameras/Canon"));
  // Shotwell holds 23 of the 26 files (not the HEIF pair nor the copy),
  // digiKam and the folder all 26: each file is the same asset in all.
  EXPECT_EQ(lib_->shotwellIds.size(), 23u);
  EXPECT_EQ(lib_->digikamIds, lib_->folderIds);
  for (const auto& [path, identifier] : lib_->shotwellIds) EXPECT_EQ(lib_->folderIds[path], identifier) << path;
  std::set<std::string> distinct;
  for (const auto& entry : lib_->folderIds) distinct.insert(entry.second);
  EXPECT_EQ(distinct.size(), 25u) << "a copy of a file is its asset";
  const std::string status = home.tool({"status"});
  EXPECT_NE(status.find("\nassets\t25\n"), std::string::npos) << status;
  const std::string sources = home.tool({"sources"});
  EXPECT_EQ(sources, lib_->shotwell + "\tpresent\t23\tshotwell\n" + lib_->digikam + "\tpresent\t25\tdigikam\n" +
                         lib_->samples->photos() + "\tpresent\t25\tfolder\n");
}

TEST_F(ManagerSources, ASyncChangesNothingAndReadsNothingIntoTheirFiles) {
  const ScratchLibrary& home = lib_->home;
  const Listing before = albumList(home);
  const auto again = home.runTool({"sync"});
  ASSERT_EQ(again.exitStatus, 0) << again.err;
  EXPECT_EQ(again.out, "") << "nothing changed";
  const Listing after = albumList(home);
  EXPECT_EQ(after.identifiers, before.identifiers) << "albums keep their identifiers";
  for (const auto& [path, digest] : lib_->digestsBefore) EXPECT_EQ(digestOf(path), digest) << path;
  EXPECT_FALSE(fs::exists(lib_->shotwell + "-journal") || fs::exists(lib_->digikam + "-wal"));
  // The helper exports the file Shotwell names (its first copy) as it is.
  const std::string pentax = lib_->samples->photos() + "/Cameras/Various/Pentax_K10D.jpg";
  lib_->home.grantAccess();
  const Json exported = home.run({"export", home.folder("out"), lib_->shotwellIds.at(pentax)});
  ASSERT_EQ(exported["files"].size(), 1u) << exported.dump();
  EXPECT_EQ(digestOf(exported["files"][0]["path"].get<std::string>()), digestOf(pentax));
  // The albums of a manager cannot be edited here.
  const auto rename = home.runTool({"album", "rename", after.identifiers.at("shotwell Holiday"), "Mine"});
  EXPECT_EQ(rename.exitStatus, 1);
  EXPECT_NE(rename.err.find(lib_->shotwell), std::string::npos) << rename.err;
}

// The same sources added in another order make the same library: the same
// dates (a file without a capture time of its own is dated by its
// modification time, not by when digiKam found it) and the same albums.
TEST_F(ManagerSources, TheOrderOfSourcesChangesNoDateAndNoAlbum) {
  const ManagerSamples samples;  // another tree, the same files
  const ScratchLibrary home;
  const std::string digikam = samples.digikamCopy("digikam4.db"), shotwell = samples.shotwellCopy("photo.db");
  std::map<std::string, std::string> ids = identifiersByPath(home.tool({"add", "--digikam", digikam}));
  ids.merge(identifiersByPath(home.tool({"add", samples.photos()})));
  ids.merge(identifiersByPath(home.tool({"add", "--shotwell", shotwell})));
  const auto dates = datesByPath(home, ids, samples.photos());
  EXPECT_EQ(dates, datesByPath(lib_->home, lib_->folderIds, lib_->samples->photos()));
  for (const char* undated : {"Misc/PaintTool_sample.jpg", "Phone/samplefilehub.heif"}) {
    struct stat info {};
    ASSERT_EQ(::stat((samples.photos() + "/" + undated).c_str(), &info), 0);
    EXPECT_EQ(dates.at(undated), std::int64_t{info.st_mtim.tv_sec}) << undated;
  }
  const Listing listing = albumList(home);
  EXPECT_EQ(listing.rows, albumList(lib_->home).rows);
  EXPECT_EQ(listing.identifiers.at("folder Cameras/Canon"),
            folderCollectionIdentifier(samples.photos() + "/Cameras/Canon"));
  const auto again = home.runTool({"sync"});
  EXPECT_EQ(again.out, "") << again.err;
  EXPECT_EQ(datesByPath(home, ids, samples.photos()), dates);
}

// A folder that digiKam and a folder source both name is one album, holding
// what either has in it, and it stays while either does.
TEST(ManagerFolders, AFolderIsOneAlbumWhicheverSourcesNameIt) {
  if (!ManagerSamples::available()) GTEST_SKIP() << ManagerSamples::missing();
  const ManagerSamples samples;
  const ScratchLibrary home;
  // Canon_40D.jpg is in digiKam's trash: only the folder source has it.
  const std::string digikam = samples.digikamCopy("digikam4.db", "UPDATE Images SET status = 3 WHERE id = 1");
  const std::string canon = folderCollectionIdentifier(samples.photos() + "/Cameras/Canon");
  struct Step {
    std::vector<std::string> tool;
    std::multiset<AlbumRow> canonRows;
  };
  const Step steps[] = {
      {{"add", "--digikam", digikam}, {{"digikam", "Cameras/Canon", 3}}},
      {{"add", samples.photos()}, {{"folder", "Cameras/Canon", 4}}},
      {{"forget", samples.photos()}, {{"digikam", "Cameras/Canon", 3}}},
      {{"add", samples.photos()}, {{"folder", "Cameras/Canon", 4}}},
      {{"forget", digikam}, {{"folder", "Cameras/Canon", 4}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tool.front() + " " + step.tool.back());
    const auto r = home.runTool(step.tool);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const Listing listing = albumList(home);
    std::multiset<AlbumRow> canonRows;
    for (const AlbumRow& row : listing.rows) {
      if (std::get<1>(row) == "Cameras/Canon") canonRows.insert(row);
    }
    EXPECT_EQ(canonRows, step.canonRows);
    EXPECT_EQ(listing.identifiers.at(std::get<0>(*step.canonRows.begin()) + " Cameras/Canon"), canon);
  }
}

// A library of the Shotwell copy alone, for the faults.
class ShotwellFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ManagerSamples::available()) GTEST_SKIP() << ManagerSamples::missing();
    samples_.emplace();
    db_ = samples_->shotwellCopy("photo.db");
    ASSERT_FALSE(db_.empty());
    const auto added = home_.runTool({"add", "--shotwell", db_});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    before_ = albumList(home_);
  }
  ScratchLibrary home_{ScratchLibrary::Scope::thisProcess};
  std::optional<ManagerSamples> samples_;
  std::string db_;
  Listing before_;
};

TEST_F(ShotwellFaults, AnUnreadableDatabaseLeavesTheSourceOfflineWithEverythingKept) {
  struct Fault {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* said;
  };
  const std::vector<Fault> faults{
      {"a newer schema", [](const std::string& db) { ASSERT_TRUE(testing::executeSqlOn(db, "UPDATE VersionTable SET schema_version = 25").ok()); }, "25"},
      {"truncated", [](const std::string& db) { fs::resize_file(db, 2048); }, "offline"},
      {"another program's", [](const std::string& db) {
         fs::remove(db);
         ASSERT_TRUE(testing::executeSqlOn(db, "CREATE TABLE notes (body TEXT)").ok());
       }, "offline"},
  };
  const std::string pristine = db_ + ".pristine";
  fs::copy_file(db_, pristine);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    fs::copy_file(pristine, db_, fs::copy_options::overwrite_existing);
    fault.make(db_);
    const auto synced = home_.runTool({"sync"});
    EXPECT_EQ(synced.exitStatus, 1) << synced.err;
    EXPECT_NE(synced.err.find(fault.said), std::string::npos) << synced.err;
    EXPECT_EQ(albumList(home_).rows, before_.rows) << "nothing is removed";
  }
}

TEST_F(ShotwellFaults, ALongWriteLockMakesItBusyAndAShortOneIsWaitedFor) {
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto busy = home_.runTool({"sync"});
  EXPECT_EQ(busy.exitStatus, 1);
  EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
  EXPECT_EQ(albumList(home_).rows, before_.rows) << "what it had is kept";
  ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(writer);
  const auto free = home_.runTool({"sync"});
  EXPECT_EQ(free.exitStatus, 0) << free.err;
}

TEST_F(ShotwellFaults, MovedFilesAreLeftOutAndCountedAndTheRestStays) {
  // Pentax_K10D.jpg is photo 1: its own event, and in Holiday.
  const std::string pentax = samples_->photos() + "/Cameras/Various/Pentax_K10D.jpg";
  fs::rename(pentax, samples_->file("elsewhere.jpg"));
  ASSERT_TRUE(testing::executeSqlOn(db_, "UPDATE EventTable SET name = 'Lake' WHERE id = 3").ok());
  const auto synced = home_.runTool({"sync"});
  EXPECT_EQ(synced.exitStatus, 0) << synced.err;
  EXPECT_NE(synced.err.find("1 missing"), std::string::npos) << synced.err;
  EXPECT_EQ(testing::syncLines(synced.out).size(), 1u) << synced.out;
  const Listing after = albumList(home_);
  EXPECT_EQ(after.rows.count({"shotwell", "2008-05-04", 1}), 0u) << "its event is gone with it";
  EXPECT_EQ(after.rows.count({"shotwell", "Holiday", 2}), 1u);
  EXPECT_EQ(after.rows.count({"shotwell", "Lake", 1}), 1u) << "a named event is titled by its name";
  EXPECT_EQ(after.identifiers.at("shotwell Lake"), before_.identifiers.at("shotwell 2008-03-15"))
      << "the event keeps its album";
  EXPECT_EQ(after.rows.size(), before_.rows.size() - 1);

  home_.tool({"forget", db_});
  EXPECT_EQ(albumList(home_).rows, std::multiset<AlbumRow>{});
  EXPECT_NE(home_.tool({"status"}).find("\nassets\t0\n"), std::string::npos);
}

// A database names paths anywhere, some in folders other users can write:
// a file replaced by a link there is never what the helper hands over.
TEST_F(ShotwellFaults, AFileReplacedByALinkIsNeitherHandedOverNorTaken) {
  home_.grantAccess();
  std::string id;
  const Json list = home_.run({"list", "-", "500"});
  for (const Json& item : list["items"]) {
    if (item["name"] == "Pentax_K10D.jpg") id = item["id"];
  }
  ASSERT_FALSE(id.empty()) << list.dump();
  const std::string pentax = samples_->photos() + "/Cameras/Various/Pentax_K10D.jpg";
  const std::string secret = samples_->file("id_ed25519");
  ASSERT_TRUE(testing::writeFileBytes(secret, "-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  fs::remove(pentax);
  fs::create_symlink(secret, pentax);

  const Json exported = home_.run({"export", home_.folder("out"), id});
  EXPECT_TRUE(exported["files"].empty()) << exported.dump();
  EXPECT_EQ(exported["errors"].size(), 1u) << exported.dump();
  const auto synced = home_.runTool({"sync"});
  EXPECT_NE(synced.err.find("1 missing"), std::string::npos) << "the link is not taken: " << synced.err;
}

TEST_F(ShotwellFaults, FilesInFoldersGoneOrEmptyAreKeptUntilTheyAreBack) {
  // A drive that is not mounted: one folder gone, another left empty.
  const std::string canon = samples_->photos() + "/Cameras/Canon", phone = samples_->photos() + "/Phone";
  fs::rename(canon, samples_->file("canon-away"));
  fs::create_directory(samples_->file("phone-away"));
  for (const auto& entry : fs::directory_iterator(phone)) {
    fs::rename(entry.path(), samples_->file("phone-away/" + entry.path().filename().string()));
  }
  const auto away = home_.runTool({"sync"});
  EXPECT_EQ(away.exitStatus, 0) << away.err;
  EXPECT_NE(away.err.find("in folders that are gone or empty"), std::string::npos) << away.err;
  EXPECT_EQ(away.out, "") << "nothing removed";
  EXPECT_EQ(albumList(home_).identifiers, before_.identifiers);
  EXPECT_EQ(albumList(home_).rows, before_.rows) << "their events and tags keep them";

  fs::rename(samples_->file("canon-away"), canon);
  for (const auto& entry : fs::directory_iterator(samples_->file("phone-away"))) {
    fs::rename(entry.path(), phone + "/" + entry.path().filename().string());
  }
  const auto back = home_.runTool({"sync"});
  EXPECT_EQ(back.exitStatus, 0) << back.err;
  EXPECT_EQ(back.out, "") << "the same files, the same assets";
  EXPECT_EQ(back.err.find("missing"), std::string::npos) << back.err;
}

TEST_F(ShotwellFaults, WatchFollowsADatabaseInWalModeAndOneThatComesBack) {
  // A program that keeps its database open in WAL mode: a commit closes nothing.
  sqlite3* shotwell = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &shotwell), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(shotwell, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  testing::BackgroundTool watch(home_, {"watch"});
  ASSERT_TRUE(testing::eventually([&] { return watch.errors().find("synced:") != std::string::npos; }))
      << watch.errors();
  ASSERT_EQ(sqlite3_exec(shotwell, "UPDATE EventTable SET name = 'Lake' WHERE id = 3", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(testing::eventually([&] { return albumList(home_).rows.count({"shotwell", "Lake", 1}) == 1; }))
      << watch.errors();
  // Its own reading of the database is no change: once done, it stays idle.
  const auto syncs = [&] { return testing::occurrences(watch.errors(), "synced:"); };
  const std::size_t settled = syncs();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LE(syncs(), settled + 1) << watch.errors();
  sqlite3_close(shotwell);

  // Moved away (offline, everything kept), changed, and moved back.
  fs::rename(db_, db_ + ".away");
  ASSERT_TRUE(testing::eventually([&] { return watch.errors().find(db_ + ": offline") != std::string::npos; }))
      << watch.errors();
  ASSERT_TRUE(testing::executeSqlOn(db_ + ".away", "UPDATE EventTable SET name = 'Sea' WHERE id = 3").ok());
  fs::rename(db_ + ".away", db_);
  EXPECT_TRUE(testing::eventually([&] { return albumList(home_).rows.count({"shotwell", "Sea", 1}) == 1; }))
      << watch.errors();
  EXPECT_EQ(watch.stop().exitStatus, 0);
}

TEST_F(ShotwellFaults, WatchFollowsTheDatabaseAsShotwellChangesIt) {
  testing::BackgroundTool watch(home_, {"watch"});
  ASSERT_TRUE(testing::eventually([&] { return watch.errors().find("synced:") != std::string::npos; }))
      << watch.errors();
  // Shotwell names an event and drops a tag: one short write transaction.
  ASSERT_TRUE(testing::executeSqlOn(db_, "UPDATE EventTable SET name = 'Lake' WHERE id = 3; "
                                         "DELETE FROM TagTable WHERE name = 'Family'").ok());
  EXPECT_TRUE(testing::eventually([&] {
    const Listing now = albumList(home_);
    return now.rows.count({"shotwell", "Lake", 1}) == 1 && now.rows.count({"shotwell", "Family", 2}) == 0;
  })) << watch.errors();
  EXPECT_EQ(watch.stop().exitStatus, 0);
}

TEST(DigikamVolumes, FilesOnAVolumeNotMountedAreKept) {
  if (!ManagerSamples::available()) GTEST_SKIP() << ManagerSamples::missing();
  ManagerSamples samples;
  // A second collection, on a drive this machine does not have mounted.
  const std::string db = samples.digikamCopy(
      "digikam4.db",
      "INSERT INTO AlbumRoots (id, label, status, type, identifier, specificPath) "
      "VALUES (9, 'Card', 0, 1, 'volumeid:?uuid=0badc0de-0000-4000-8000-00000000beef', '/DCIM'); "
      "INSERT INTO Albums (id, albumRoot, relativePath) VALUES (90, 9, '/'); "
      "INSERT INTO Images (id, album, name, status, category) VALUES (900, 90, 'IMG_0001.JPG', 1, 1)");
  ASSERT_FALSE(db.empty());
  ScratchLibrary home{ScratchLibrary::Scope::thisProcess};
  const auto added = home.runTool({"add", "--digikam", db});
  ASSERT_EQ(added.exitStatus, 0) << added.err;
  EXPECT_NE(added.err.find("1 of the files it records is on a volume that is not mounted"), std::string::npos)
      << added.err;
  const Listing before = albumList(home);
  const std::string assets = home.tool({"status"});

  // While it is away nothing goes, not even a file deleted meanwhile; the
  // whole collection away makes the source offline.
  fs::remove(samples.photos() + "/Cameras/Various/Pentax_K10D.jpg");
  const auto partly = home.runTool({"sync"});
  EXPECT_EQ(partly.out, "") << partly.err;
  EXPECT_EQ(home.tool({"status"}), assets);
  ASSERT_TRUE(testing::executeSqlOn(db, "UPDATE AlbumRoots SET identifier = 'volumeid:?uuid=0badc0de-0000-4000-8000-000000000001' WHERE id = 1").ok());
  const auto away = home.runTool({"sync"});
  EXPECT_EQ(away.exitStatus, 1);
  EXPECT_NE(away.err.find(db + ": offline"), std::string::npos) << away.err;
  EXPECT_EQ(albumList(home).rows, before.rows);
  EXPECT_EQ(home.tool({"status"}), assets);
}

TEST(ManagerSourceCommands, RefuseWhatIsNoManagerDatabase) {
  ScratchLibrary home;
  const std::string notes = home.work("notes.db");
  fs::create_directories(home.work(""));
  ASSERT_TRUE(testing::executeSqlOn(notes, "CREATE TABLE notes (body TEXT)").ok());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"add", "--shotwell", notes}, {"add", "--digikam", notes},
        {"add", "--digikam", home.work("")}, {"add", "--shotwell"}}) {
    const auto r = home.runTool(arguments);
    EXPECT_EQ(r.exitStatus, 1) << arguments.back() << ": " << r.err;
    EXPECT_FALSE(r.err.empty());
  }
  // Options come from the table of managers; the message names them in its order.
  for (const char* first : {"--shotwell", "--digikam"}) {
    const auto both = home.runTool({"add", first, std::string_view(first) == "--shotwell" ? "--digikam" : "--shotwell"});
    EXPECT_EQ(both.exitStatus, 2);
    EXPECT_NE(both.err.find("add: --shotwell and --digikam cannot be given together\n"), std::string::npos) << both.err;
  }
  EXPECT_EQ(home.runTool({"add", "--shotwell", notes, notes}).exitStatus, 2);
  EXPECT_EQ(home.tool({"sources"}), "");
}

}  // namespace
}  // namespace tolvek

// d88info as a process. Every expected value is what the builder wrote: the
// disks' offsets and sizes from its layout, the sectors from its description.
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>

#include "damaged_images.h"
#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// "ゲーム" in Shift_JIS, and what it reads as.
const std::string kShiftJisName = "\x83\x51\x81\x5B\x83\x80";
// The three characters of kShiftJisName again, three bytes each in UTF-8. The human line and the
// JSON "name" are held against this one, "name_bytes" against the stored Shift_JIS.
const std::string kUtf8Name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0";
// U+FFFD in UTF-8. The tests expect one of these for each byte that does not decode, so five such
// bytes give fifteen bytes of output.
const std::string kReplacement = "\xEF\xBF\xBD";

using InfoTest = InfoRun;

// What the human form says of a file's digests on its line, and of a
// disk's by its data on the disk's.
std::string fileDigests(const Bytes& bytes) {
  // Starts with a comma and ends without a newline, because callers put it straight after "1 disk"
  // and add the line's end themselves.
  return ", crc32 " + crc32Of(bytes) + ", sha1 " + sha1Of(bytes);
}
std::string dataDigest(const Disk& walked) {
  // Takes the disk as the walk sees it, not as it was built. Where a built header is dropped by
  // the walk, the caller must pass an adjusted copy, as
  // HumanFormIsCompactAndSaysWhatIsWrongBesideIt does with `walked`.
  return ", data sha1 " + dataSha1Of(walked);
}

// Two lowercase digits for each byte, so "\x83\x51" gives "8351"; an empty string gives an empty
// one.
std::string hexOf(const std::string& bytes) {
  std::string hex;
  // The loop variable must be unsigned. Where char is signed, 0x83 would be widened to a negative
  // int and "%02x" would begin with ff instead of giving 83.
  for (unsigned char byte : bytes) {
    // Two digits and the closing NUL that snprintf writes.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

// Json::parse throws on a line that is not one whole value, a blank line included, so a cut or
// doubled line fails the calling test here. The final newline adds no extra entry, and empty text
// gives an empty vector, which is why callers check the size before they index.
std::vector<Json> jsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(Json::parse(line));
  return lines;
}

// Compares a listed disk with the builder's description and layout. The
// only damage these disks carry is one sector marked deleted and bad.
void expectDisk(const Json& got, const Disk& want, const Layout& layout,
                int index, std::size_t end,
                const Json& problems = Json::array()) {
  SCOPED_TRACE("disk " + std::to_string(index));
  // The disk's place in the file. The expected size is the distance from here to `end`, which the
  // caller passes as the next disk's start or the file's end.
  const std::size_t start = layout.diskStart[index];
  EXPECT_EQ(got["index"], index);
  EXPECT_EQ(got["offset"], start);
  EXPECT_EQ(got["size"], end - start);
  EXPECT_EQ(got["write_protect"], want.writeProtect);
  EXPECT_EQ(got["write_protected"], want.writeProtect != 0);
  EXPECT_EQ(got["media_type"], want.mediaType);
  EXPECT_EQ(got["table_entries"], 164);
  EXPECT_EQ(got["problems"], problems);
  // The loop below moves the `track` iterator once for each listed track, so unequal counts would
  // run it past the end. A failed ASSERT leaves only this function; the caller goes on to its next
  // check.
  ASSERT_EQ(got["tracks"].size(), want.tracks.size());
  // Both lists are walked in step, so the listing must give its tracks in the order in which
  // want.tracks holds them.
  auto track = want.tracks.begin();
  for (const Json& listed : got["tracks"]) {
    EXPECT_EQ(listed["track"], track->first);
    // A track's offset counts from the start of its disk, as the track table's entries do, hence
    // the subtraction. The sectors' offsets below count from the start of the file and are
    // compared as the layout has them.
    EXPECT_EQ(listed["offset"],
              layout.sectorHeaderStart[index].at(track->first)[0] - start);
    ASSERT_EQ(listed["sectors"].size(), track->second.size());
    const auto& headers = layout.sectorHeaderStart[index].at(track->first);
    for (std::size_t i = 0; i < track->second.size(); ++i) {
      const Sector& sector = track->second[i];
      const Json& s = listed["sectors"][i];
      // The sector is compared as one whole object, so a member too many or too few fails as well
      // as a wrong value. The flags text is fixed at status b0: a fixture that sets a deleted mark
      // must set status 0xB0 with it, and one that changes the status alone does not fit this
      // function.
      EXPECT_EQ(s,
                (Json{{"c", sector.c},
                      {"h", sector.h},
                      {"r", sector.r},
                      {"n", sector.n},
                      {"count", track->second.size()},
                      {"density", sector.density},
                      {"deleted", sector.deletedMark},
                      {"status", sector.status},
                      {"data_size", sector.data.size()},
                      {"offset", headers[i]},
                      {"look", sector.deletedMark != 0 ? "deleted" : "whole"},
                      {"flags", sector.deletedMark != 0
                                    ? Json("deleted data, data CRC error "
                                           "(status b0)")
                                    : Json(nullptr)}}))
          << "track " << track->first << " position " << i;
    }
    ++track;
  }
}

// Three disks give three kinds of name (decodable Shift_JIS, sixteen plain characters, bytes that
// do not decode), and the first also carries the missing track and the flagged sector that
// expectDisk knows how to describe.
TEST_F(InfoTest, JsonListsEveryDiskTrackAndSectorAsBuilt) {
  Disk named = standardDisk(2, 0);
  named.name = kShiftJisName;
  named.writeProtect = 0x10;
  named.withTrackAbsent(1);
  // Mark and status are set together because expectDisk words every deleted sector as "deleted
  // data, data CRC error (status b0)".
  Sector& flagged = named.sector(2, 5);
  flagged.density = 0x40;
  flagged.deletedMark = 0x10;
  flagged.status = 0xB0;
  Disk full = standardDisk(1, 1);
  full.name = "SIXTEEN BYTES!!!";
  full.mediaType = 0x20;
  Disk undecodable = standardDisk(1, 2);
  // 0x81 opens a two-byte character, but 0x20 cannot be its second byte, so 0x81 reads as U+FFFD
  // and the space stays; 0xFF is another U+FFFD. The literal is split because an A right after
  // \xFF would be taken as a further hex digit.
  undecodable.name =
      "\x81\x20\xFF"
      "A";
  const std::vector<Disk> disks{named, full, undecodable};
  Layout layout;
  const Bytes bytes = build(disks, &layout);
  const std::string path = save("disks.d88", bytes);

  // The same image is named twice, which must give two equal lines: one per argument, with nothing
  // carried over from the first listing to the second.
  const ToolRun result = info({"--json", path, path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);
  const Json& image = lines[0];
  EXPECT_EQ(image["file"], path);
  EXPECT_EQ(image["file_size"], bytes.size());
  EXPECT_EQ(image["problems"], Json::array());
  ASSERT_EQ(image["disks"].size(), 3u);
  const std::string names[] = {kUtf8Name, "SIXTEEN BYTES!!!",
                               kReplacement + " " + kReplacement + "A"};
  for (int i = 0; i < 3; ++i) {
    // Built disks lie back to back, so each ends where the next begins and the last ends with the
    // file.
    const std::size_t end = i + 1 < 3 ? layout.diskStart[i + 1] : bytes.size();
    // The first disk lacks track 1, below its track 2.
    expectDisk(image["disks"][i], disks[i], layout, i, end,
               i == 0 ? Json::parse(R"([{"kind":"missing-track","track":1,)"
                                    R"("entry":0}])")
                      : Json::array());
    EXPECT_EQ(image["disks"][i]["name"], names[i]);
    EXPECT_EQ(image["disks"][i]["name_bytes"], hexOf(disks[i].name));
    EXPECT_EQ(image["disks"][i]["media"], i == 1 ? "2HD" : "2DD");
  }
  // The list holds present tracks only: with track 1 absent, the element at index 1 is track 2.
  EXPECT_EQ(image["disks"][0]["tracks"][1]["track"], 2);
}

// One table decodes names on every system: bytes that CP932 does not map
// read as U+FFFD natively and under Windows alike.
TEST_F(InfoTest, NameBytesReadTheSameOnEverySystem) {
  Disk disk = standardDisk(1);
  // Five bytes that stand for nothing, 80, A0, FD, FE and FF, give one U+FFFD each. The pair 83 51
  // after them must still be read as one character, which shows that none of the five swallowed
  // the byte behind it.
  disk.name = "\x80\xA0\xFD\xFE\xFF\x83\x51";
  const std::string path = save("name.d88", build({disk}));
  const std::vector<Json> lines = jsonLines(info({"--json", path}).out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["disks"][0]["name"], kReplacement + kReplacement +
                                              kReplacement + kReplacement +
                                              kReplacement + "\xE3\x82\xB2");
}

TEST_F(InfoTest, JsonKeepsAPathThatIsNotUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "file names are always Unicode on this system";
#endif
  // The byte FF occurs in no valid UTF-8, so the path can be opened as it stands but cannot be put
  // into a JSON string unchanged.
  const std::string path = save("bad\xFFname.d88", build({standardDisk(1)}));
  const ToolRun result = info({"--json", path});
  EXPECT_EQ(result.status, 0);
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  std::string want = path;
  // Replaces the first FF in the whole path, which relies on the temporary directory's own name
  // holding none. One byte becomes the three of U+FFFD.
  want.replace(want.find('\xFF'), 1, kReplacement);
  EXPECT_EQ(lines[0]["file"], want);
}

// A path that holds what a terminal acts on (an OSC title, a clear-screen,
// a C1 CSI as UTF-8 and as a bare byte) reaches the words inert, escaped as
// a disk's name is; JSON escapes it as JSON does.
TEST_F(InfoTest, APathsControlsAreShownEscaped) {
#ifdef _WIN32
  GTEST_SKIP() << "such names are not allowed on this system";
#else
  // The literal is split after each \x9b because the digits that follow, 1 and 31, would otherwise
  // be read as part of the hex escape.
  const std::string hostile =
      "evil\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "1m\x9b"
      "31m";
  // The control U+009B is shown by its code, so its two-byte UTF-8 form c2 9b and the bare byte 9b
  // both come out as \x9b.
  const std::string shown = "evil\\x1b]0;owned\\x07\\x1b[2J\\x9b1m\\x9b31m";
  const Bytes bytes = build({standardDisk(1)});
  const std::string path = save(hostile + ".d88", bytes);
  // Only the file's name is expected to be escaped; the directory before it is compared as it is.
  const std::string root = dir.root.string() + "/";
  ToolRun result = info({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            root + shown + ".d88: 1 disk" + fileDigests(bytes));
  // A file that cannot be opened puts the same name into the error line, which is written by
  // another route than the listing and so is checked by itself.
  result = info({path + ".missing"});
  EXPECT_EQ(result.err, "d88info: cannot open " + root + shown +
                            ".d88.missing: " + std::strerror(ENOENT) + "\n");
  result = info({"--json", path});
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  // Searched for in the raw output, since parsing would turn the escapes back into the control
  // bytes. The parse above shows that the line is still valid JSON.
  EXPECT_NE(result.out.find("\\u001b]0;owned\\u0007"), std::string::npos);
#endif
}

// What a newcomer would ask of a disk without tracks, or with tracks its
// media byte belies, is said in words beside the disk.
TEST_F(InfoTest, TheDiskLineSaysWhatTheTracksBelie) {
  // The first row's words run through the closing "1 problem" line, so they also prove that
  // nothing else was reported; the second row's stop at the mismatch itself.
  const struct {
    const char* name;
    Bytes bytes;
    std::string words;
  } cases[] = {
      {"unformatted", noTrackAtAll(),
       "  no tracks: the disk was never formatted\n1 problem\n"},
      {"2D byte", highDensityTracks(0x00),
       "  media mismatch: the media byte says 2D, but track 1 holds 8192 "
       "bytes of sectors, more than a 2D track can\n"},
  };
  for (const auto& row : cases) {
    // The digests play no part in the words looked for, so they are left out.
    const ToolRun result = info({"--no-digests", save("disk.d88", row.bytes)});
    EXPECT_EQ(result.status, 0) << row.name;
    EXPECT_NE(result.out.find(row.words), std::string::npos)
        << row.name << ":\n"
        << result.out;
    EXPECT_EQ(result.out.find("no problems"), std::string::npos) << row.name;
  }
}

// Whichever road a hostile name arrives by (an image to list or compare, a
// value, an option), every line for people shows its controls escaped, and
// every JSON line holds none of them raw but gives the name back.
TEST_F(InfoTest, AHostileNameIsInertOnEveryRoad) {
  const Bytes bytes = build({standardDisk(1)});
  const std::string good = save("good.d88", bytes);
  for (const HostileName& row : hostileNames()) {
    // Some names cannot be handed to a process as an argument on some systems; those rows are
    // passed over.
    if (!canPass(row)) continue;
    SCOPED_TRACE(row.label);
    // Two spellings of one missing path: this one is what the tool is given, and `shown` below is
    // what its messages must print, with only the name escaped.
    const std::string missing =
        (dir.root / fs::u8path(row.name + ".missing")).u8string();
    const std::string shown = (dir.root / (row.shown + ".missing")).string();
    // One way for a name to reach the tool. `err` is compared as a prefix, because the system's
    // reason or the usage text may follow it. A null `member` means that the road has no JSON form
    // to try.
    struct Road {
      std::vector<std::string> args;
      std::string err;     // its start
      const char* member;  // in the JSON line, the name's
    };
    std::vector<Road> roads = {
        {{missing}, "d88info: cannot open " + shown + ": ", "file"},
        {{"--diff", missing, good},
         "d88info: cannot open " + shown + ": ",
         "a"},
        {{"--diff", good, missing},
         "d88info: cannot open " + shown + ": ",
         "b"},
        {{"--diff", "--disk", row.name, good, good},
         "d88info: not a disk number '" + row.shown + "'\n",
         nullptr},
        {{"--" + row.name},
         "d88info: unknown option '--" + row.shown + "'",
         nullptr},
        {{"--sector", "1", "1", missing},
         "d88info: cannot open " + shown + ": ",
         nullptr},
    };
#ifndef _WIN32
    // Windows makes no file whose name holds a control.
    roads.push_back(
        {{"--raw-image", (dir.root / fs::u8path(row.name + ".img")).u8string(),
          good},
         "raw ... " + (dir.root / (row.shown + ".img")).string() +
             ": 2 tracks of 16 sectors of 256 bytes",
         nullptr});
#endif

    // The exit status is not compared, as the roads end differently: most are refusals, while the
    // --raw-image one reports its result, also on standard error.
    for (const auto& road : roads) {
      const ToolRun human = info(road.args);
      EXPECT_EQ(human.err.compare(0, road.err.size(), road.err), 0)
          << human.err;
      EXPECT_TRUE(holdsNoControl(human.err)) << human.err;
      if (road.member == nullptr) continue;
      // The JSON run takes the very same arguments with --json in front, so both forms meet the
      // name in the same position.
      std::vector<std::string> args = road.args;
      args.insert(args.begin(), "--json");
      const ToolRun json = info(args);
      EXPECT_TRUE(holdsNoControl(json.out)) << json.out;
      const std::vector<Json> lines = jsonLines(json.out);
      ASSERT_EQ(lines.size(), 1u) << json.out;
      // Only a name that is valid UTF-8 can come back byte for byte. In any other, the undecodable
      // bytes have become U+FFFD by the time they are in the JSON.
      if (row.utf8) {
        EXPECT_EQ(lines[0][road.member], missing);
      }
    }
    // The roads above use a missing file, so the name shows up in errors. From here on a real file
    // bears it, and the name goes through the listing on standard output instead.
    if (!canNameAFile(row)) continue;
    const std::string path = (dir.root / fs::u8path(row.name)).u8string();
    writeFile(fs::u8path(path), bytes);
    const ToolRun listed = info({path});
    EXPECT_EQ(
        listed.out.substr(0, listed.out.find('\n')),
        (dir.root / row.shown).string() + ": 1 disk" + fileDigests(bytes));
    const ToolRun json = info({"--json", path});
    EXPECT_TRUE(holdsNoControl(json.out)) << json.out;
  }
}

TEST_F(InfoTest, HumanFormIsCompactAndSaysWhatIsWrongBesideIt) {
  Disk disk;
  // "ゲーム", a newline, and an escape that would retitle a terminal.
  disk.name = kShiftJisName + "\n\x1b]0;x";
  // 0x10 is the media byte that the listing words as 2DD.
  disk.mediaType = 0x10;
  for (int r = 1; r <= 3; ++r)
    disk.tracks[0].push_back({0, 0, r, 1, Bytes(256, 0), {}, {}});
  // The records were added as R 1, 2, 3, so index 1 is R 2, the one the listing names with its CRC
  // error.
  disk.tracks[0][1].status = 0xB0;
  // Three findings from one record: track 3 should hold C 1 H 1, so C 7 is out of place; one
  // sector is counted but R 1 is not there, so R 1 is missing; and the mark and status set below
  // make it flagged.
  disk.tracks[3].push_back({7, 1, 9, 2, Bytes(512, 0), {}, {}});
  disk.tracks[3][0].deletedMark = 0x10;
  disk.tracks[3][0].status = 0x90;
  // The 0 after the data is the sector count that the header states, in place of the true count of
  // 1.
  disk.tracks[5].push_back({2, 1, 1, 1, Bytes(256, 0), 0, {}});
  disk.trackOffsetOverrides[6] = 1 << 30;  // beyond the disk: no track
  // 688 header bytes and five records: 3 x 272 + 528 + 272 = 2304 bytes.
  const Bytes bytes = build({disk});
  const std::string path = save("small.d88", bytes);
  // Track 5's only header counts 0 sectors: the walk holds none.
  Disk walked = disk;
  // Cleared, not erased: the table still has an entry for track 5, and the listing counts it among
  // the disk's 3 tracks (0, 3 and 5).
  walked.tracks[5].clear();
  // The closing count of 7 is made of the entry past the size, the blank disk, the missing tracks
  // 1, 2 and 4, the missing record R 1 and the misplaced sector. The two flagged sectors are not
  // counted, nor is track 5 for having no sectors.
  const ToolRun result = info({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            path + ": 1 disk" + fileDigests(bytes) +
                "\n"
                "disk 0 at offset 0: \"" +
                kUtf8Name +
                "\\x0a\\x1b]0;x\", 2DD, writable, 2304 bytes, 3 tracks" +
                dataDigest(walked) +
                "\n"
                "  track table entries past the disk's size: track 6 (entry "
                "1073741824)\n"
                "  blank: every byte of every sector is 00, as formatted and "
                "never written\n"
                "  track   0: C 0 H 0, 3 sectors, R 1-3, N 1, flagged\n"
                "    C 0 H 0 R 2 N 1: data CRC error (status b0)\n"
                "  track   1: no track (entry 0)\n"
                "  track   2: no track (entry 0)\n"
                "  track   3: C 7 H 1, 1 sector, R 9, N 2, flagged, out of "
                "place\n"
                "    C 7 H 1 R 9 N 2: deleted data, status 90\n"
                "    missing record R 1\n"
                "    1 sector with another track's C and H\n"
                "  track   4: no track (entry 0)\n"
                "  track   5: no sectors\n"
                "7 problems\n");
}

// What the map shows of each sector, and the damage told beside the track
// it concerns. Track 0 stores R 1, 8, 15, 6, 13, 4, 11, ... in that order;
// its 17th record is a second R 4, so its headers count 17.
TEST_F(InfoTest, TheMapShowsEverySectorAndTheWordsSayWhy) {
  // The size in the listing follows from the damage: 5 tracks of 16 records of 272 bytes are
  // 21760, the header adds 688, the seventeenth record 272, and the shortened one takes away 128,
  // which makes 22592.
  Disk disk = standardDisk(3);
  disk.name = "MAP";
  disk.withTrackAbsent(2);
  std::vector<Sector>& zero = disk.tracks[0];
  // The indexes are places in stored order, not record numbers: 1, 2, 3, 5 and 6 are R 8, 15, 6, 4
  // and 11. The map follows the same order, hence ".dxs..o" at its start.
  zero[1].deletedMark = 0x10;
  zero[2].status = 0xB0;
  zero[3].data.resize(128);
  // R 11 now claims cylinder 5. It still counts as present, since R 17 is the only record reported
  // missing; it is only out of place.
  zero[6].c = 5;
  // Taken from R 4, which none of the changes above touched, so the copy's one peculiarity is its
  // repeated ID. In the map the first R 4 stays a dot and only this later one shows as 2.
  Sector copy = zero[5];
  copy.data = Bytes(256, 0xAB);
  zero.push_back(copy);
  const Bytes bytes = build({disk});
  const std::string path = save("map.d88", bytes);
  // The listing ends with 5 problems: absent track 2, missing R 17, the duplicate, the short data
  // and the misplaced sector. As in the plain form, the deleted mark and the bad status are shown
  // but not counted. A map row holds four tracks and starts with the number of its first.
  const ToolRun result = info({"--map", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      result.out,
      path + ": 1 disk" + fileDigests(bytes) +
          "\n"
          "disk 0 at offset 0: \"MAP\", 2DD, writable, 22592 bytes, 5 "
          "tracks" +
          dataDigest(disk) +
          "\n"
          "  track   0: C 0 H 0, 17 sectors, R 1-16, N 1, flagged, out of "
          "place\n"
          "    C 0 H 0 R 8 N 1: deleted data\n"
          "    C 0 H 0 R 15 N 1: data CRC error (status b0)\n"
          "    missing record R 17\n"
          "    duplicate ID C 0 H 0 R 4 N 1: 2 copies, reads take the first\n"
          "    short data: R 6 holds 128 of 256 bytes\n"
          "    1 sector with another track's C and H\n"
          "  track   1: C 0 H 1, 16 sectors, R 1-16, N 1\n"
          "  track   2: no track (entry 0)\n"
          "  track   3: C 1 H 1, 16 sectors, R 1-16, N 1\n"
          "  track   4: C 2 H 0, 16 sectors, R 1-16, N 1\n"
          "  track   5: C 2 H 1, 16 sectors, R 1-16, N 1\n"
          "  map: . whole, d deleted, x bad status, s short data, 2 duplicate "
          "ID, o out of place\n"
          "    0 .dxs..o.........2 ................  (none)            "
          "................\n"
          "    4 ................  ................\n"
          "5 problems\n");
}

// Each kind of problem in JSON, member by member, as the builder laid the
// damage out (the diagnosis test has every finding in process; the missing
// track's JSON is in the first test). Each row builds its image and fills
// in what must be found: the image's problems, the first disk's, and each
// track's.
struct Findings {
  // The arrays are compared in order, so a row must list its problems in the order in which the
  // tool reports them.
  Json image = Json::array();
  Json disk = Json::array();
  // Holds only the tracks that have problems; a listed track without an entry here must report
  // none.
  std::map<int, Json> tracks;
};

// One row of the suite. `make` is a plain function pointer, so the lambdas given for it cannot
// capture and must build everything they need themselves. `name` becomes part of the test's name,
// so it must be unique and made of letters and digits.
struct FindingCase {
  const char* name;
  Bytes (*make)(Findings* want);

  // GoogleTest finds this by its name and argument types and prints the row's name; without it a
  // failure would show the raw bytes of the struct.
  friend void PrintTo(const FindingCase& row, std::ostream* out) {
    *out << row.name;
  }
};

// InfoTest brings the scratch directory and the info() runner; the second base adds GetParam().
class FindingsTest : public InfoTest,
                     public ::testing::WithParamInterface<FindingCase> {};

// Runs one row: `make` fills in what must be found and returns the image, which is then listed as
// JSON and compared level by level. A damaged image still exits with 0 and an empty standard
// error, because its problems are part of the listing and not a failure of the tool.
TEST_P(FindingsTest, JsonNamesEachProblemWhereItLies) {
  Findings want;
  const Bytes bytes = GetParam().make(&want);
  const std::string path = save("image.d88", bytes);
  const ToolRun result = info({"--json", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<Json> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 1u);
  const Json& image = lines[0];
  EXPECT_EQ(image["file_size"], bytes.size());
  EXPECT_EQ(image["problems"], want.image);
  // Only the first disk is compared below the image level, also for the row that has 65 of them.
  const Json& disk = image["disks"][0];
  EXPECT_EQ(disk["problems"], want.disk);
  // Walks the tracks that the listing holds, so a row must file its findings under a track that is
  // listed; one that is lost altogether belongs to the disk's problems.
  for (const Json& track : disk["tracks"]) {
    const int index = track["track"];
    const auto found = want.tracks.find(index);
    // A track may leave "problems" out when it has none, so an absent member is taken as an empty
    // array.
    EXPECT_EQ(track.value("problems", Json::array()),
              found == want.tracks.end() ? Json::array() : found->second)
        << "track " << index;
  }
}

// The typed pair list makes an object whatever the members are. With bare braces the JSON library
// decides between array and object by the shape of the elements, which is easy to get wrong in
// nested lists like those below.
Json problem(
    std::initializer_list<std::pair<const std::string, Json>> members) {
  Json object = Json::object();
  for (const auto& [key, value] : members) object[key] = value;
  return object;
}

// Where a record's header lies, counted in stored order and not by R. It looks at the first disk
// only, which starts at offset 0, so the result serves both as a file offset and as a track table
// entry. An absent track or position throws.
std::size_t headerAt(const Layout& layout, int track, int position) {
  return layout.sectorHeaderStart[0].at(track).at(position);
}

INSTANTIATE_TEST_SUITE_P(
    Info, FindingsTest,
    ::testing::Values(
        FindingCase{
            "ShortLongAndDuplicateSectors",
            [](Findings* want) {
              // The nominal length is 128 shifted left by N, so N 1 means 256 bytes: 128 stored
              // bytes are short and 512 are long.
              want->tracks[1] = Json::array({problem({{"kind", "short-data"},
                                                      {"r", 5},
                                                      {"n", 1},
                                                      {"data_size", 128},
                                                      {"nominal", 256}}),
                                             problem({{"kind", "long-data"},
                                                      {"r", 6},
                                                      {"n", 1},
                                                      {"data_size", 512},
                                                      {"nominal", 256}})});
              // The copy is stored first, so its headers count 17.
              want->tracks[2] = Json::array(
                  {problem(
                       {{"kind", "missing-record"}, {"r", 17}, {"last", 17}}),
                   problem({{"kind", "duplicate-id"},
                            {"c", 1},
                            {"h", 0},
                            {"r", 9},
                            {"n", 1},
                            {"copies", 2}})});
              return shortLongAndDuplicateSectors();
            }},
        FindingCase{
            "CountsByteSwappedAndOneTooBig",
            [](Findings* want) {
              // The layout is needed for the offsets expected below, so the image has to be built
              // before the findings are written down.
              Layout layout;
              const Bytes bytes = countsByteSwappedAndOneTooBig(&layout);
              // The true count is 16, which is 0x0010 in two bytes; swapped it reads 0x1000, or
              // 4096. After the 16 real records the walk stands at the first header of track 1,
              // and that is the offset it reports.
              want->tracks[0] =
                  Json::array({problem({{"kind", "count-mismatch"},
                                        {"counts", {4096}},
                                        {"found", 16},
                                        {"byte_swapped", true}}),
                               problem({{"kind", "past-extent"},
                                        {"offset", headerAt(layout, 1, 0)}})});
              // One too many, unlike a swapped count, also makes a record number expected that
              // does not exist: a count of 17 asks for R 17, while R 1 to 16 are there.
              want->tracks[2] = Json::array(
                  {problem(
                       {{"kind", "missing-record"}, {"r", 17}, {"last", 17}}),
                   problem({{"kind", "count-mismatch"},
                            {"counts", {17}},
                            {"found", 16}}),
                   problem({{"kind", "past-extent"},
                            {"offset", headerAt(layout, 3, 0)}})});
              return bytes;
            }},
        FindingCase{
            "FileEndsInsideATrack",
            [](Findings* want) {
              // Both are filled in by the builder: the size that the header claims, and the length
              // at which the file was cut.
              std::size_t size, cut;
              const Bytes bytes = fileEndsInsideATrack(&size, &cut);
              Json missing = Json::array();
              // Each pair is a run of consecutive lost records, first and last included, and makes
              // one problem however long the run is.
              for (const auto& [first, last] : recordsLostByTheCut())
                missing.push_back(problem({{"kind", "missing-record"},
                                           {"r", first},
                                           {"last", last}}));
              // Track 3 lies wholly behind the cut, so the disk names it. Track 2 is cut inside
              // and gets its own findings below.
              want->disk = Json::array({problem({{"kind", "size-past-file-end"},
                                                 {"size", size},
                                                 {"file_bytes", cut},
                                                 {"tracks", {3}}})});
              want->tracks[2] = missing;
              // The order counts: the missing runs come first, then the count (16 promised, 6
              // found), then the place where the bytes end.
              want->tracks[2].push_back(problem({{"kind", "count-mismatch"},
                                                 {"counts", {16}},
                                                 {"found", 6}}));
              want->tracks[2].push_back(
                  problem({{"kind", "truncated"}, {"offset", cut}}));
              return bytes;
            }},
        FindingCase{"SizeFieldOfZero",
                    [](Findings* want) {
                      const Bytes bytes = sizeFieldOfZero();
                      // A size of 0 cannot even hold the header, so the disk is taken to reach to
                      // the end of the file, and "taken" says how many bytes that is.
                      want->disk =
                          Json::array({problem({{"kind", "size-below-header"},
                                                {"size", 0},
                                                {"taken", bytes.size()}})});
                      return bytes;
                    }},
        FindingCase{"SizeFieldOf2To31PastTheFile",
                    [](Findings* want) {
                      const Bytes bytes = sizeFieldOf2To31();
                      // 2147483648 is one more than a signed 32-bit number can hold, so reading
                      // the field as signed would show here as a negative size. The track list is
                      // empty because the bytes that are missing belong to no track.
                      want->disk =
                          Json::array({problem({{"kind", "size-past-file-end"},
                                                {"size", 2147483648u},
                                                {"file_bytes", bytes.size()},
                                                {"tracks", Json::array()}})});
                      return bytes;
                    }},
        FindingCase{"EntriesPastTheSize",
                    [](Findings* want) {
                      // Both entries lie beyond the disk: 1 << 24 is 16777216, and the other is
                      // the largest value that the field can hold, which must come back unsigned.
                      Json tracks = {{{"track", 5}, {"entry", 1 << 24}},
                                     {{"track", 9}, {"entry", 0xFFFFFFFFu}}};
                      want->disk = Json::array({problem(
                          {{"kind", "tracks-past-size"}, {"tracks", tracks}})});
                      return entriesPastTheSize();
                    }},
        FindingCase{"MediaOfNoKnownKind",
                    [](Findings* want) {
                      want->disk = Json::array({problem(
                          {{"kind", "unknown-media"}, {"media_type", 0x6B}})});
                      return mediaOfNoKnownKind();
                    }},
        FindingCase{"BlankDisk",
                    [](Findings* want) {
                      // A disk counts as blank when all of its bytes are one value, and that value
                      // need not be 0: the filler 0x40 appears in the JSON as the number 64.
                      want->disk = Json::array(
                          {problem({{"kind", "blank"}, {"filler", 0x40}})});
                      return build({standardDisk(80).withEveryByte(0x40)});
                    }},
        FindingCase{"ZeroPaddingAfterTheLastDisk",
                    [](Findings* want) {
                      // The builder sets this to the length of the disk, which is also the offset
                      // of the first byte behind it.
                      std::size_t disk;
                      const Bytes bytes = zeroPaddingAfterTheLastDisk(&disk);
                      want->image =
                          Json::array({problem({{"kind", "trailing-bytes"},
                                                {"offset", disk},
                                                {"length", 1024}})});
                      return bytes;
                    }},
        FindingCase{
            "SixtyFiveDisks",
            [](Findings* want) {
              Layout layout;
              const Bytes bytes = sixtyFiveDisks(&layout);
              // Index 64 is the sixty-fifth disk. The listing takes 64 and reports where the next
              // one starts instead of listing it.
              want->image = Json::array({problem(
                  {{"kind", "more-disks"}, {"offset", layout.diskStart[64]}})});
              want->disk = Json::array({problem({{"kind", "unformatted"}})});
              return bytes;
            }},
        FindingCase{
            "NoTrackAtAll",
            [](Findings* want) {
              want->disk = Json::array({problem({{"kind", "unformatted"}})});
              return noTrackAtAll();
            }},
        FindingCase{"HighDensityTracksUnderA2DByte",
                    [](Findings* want) {
                      want->disk =
                          Json::array({problem({{"kind", "media-mismatch"},
                                                {"media_type", 0},
                                                {"track", 1},
                                                {"track_bytes", 8192}})});
                      return highDensityTracks(0x00);
                    }},
        FindingCase{"SectorsOfAnotherTrack",
                    [](Findings* want) {
                      // All 16 sectors of the track are foreign, yet they make one problem with a
                      // count, not sixteen.
                      want->tracks[3] = Json::array({problem(
                          {{"kind", "out-of-place"}, {"sectors", 16}})});
                      return sectorsOfAnotherTrack();
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfoTest, ATrackSharingAnEntryIsListedOnceAndNamedAsTheSame) {
  Disk disk = standardDisk(2);
  Layout layout;
  // Built once only to learn where track 1 begins. The override then changes a table entry and
  // moves no record, so that offset still holds in the second build.
  build({disk}, &layout);
  disk.trackOffsetOverrides[5] = headerAt(layout, 1, 0);
  const std::string path = save("same.d88", build({disk}));
  const std::vector<Json> lines = jsonLines(info({"--json", path}).out);
  ASSERT_EQ(lines.size(), 1u);
  const Json& tracks = lines[0]["disks"][0]["tracks"];
  // Two cylinders give tracks 0 to 3, and the added entry makes track 5, so five are listed and
  // the last is at index 4.
  ASSERT_EQ(tracks.size(), 5u);
  EXPECT_EQ(tracks[4]["track"], 5);
  EXPECT_EQ(tracks[4]["same_as"], 1);
  // The shared records are listed under track 1 alone; repeating them here would count the same
  // bytes twice.
  EXPECT_EQ(tracks[4]["sectors"], Json::array());
  // Track 4 became a gap only because track 5 exists above it; an empty entry behind the last
  // track is no problem.
  EXPECT_EQ(lines[0]["disks"][0]["problems"],
            Json::parse(R"([{"kind":"missing-track","track":4,"entry":0}])"));
  EXPECT_NE(info({path}).out.find("  track   5: same as track 1\n"),
            std::string::npos);
}

// The file's reads fail from within the second disk on, as a failing disk's
// would: the line is still one whole object, closed with the reason.
TEST_F(InfoTest, AnImageThatFailsPartWayStillGetsOneWholeLine) {
  if (!haveSystemProbe()) GTEST_SKIP() << "no system probe on this system";
  Layout layout;
  // 40 cylinders make the 80 tracks that must survive in the output. The second disk is the one
  // whose reads fail.
  const Bytes bytes = build({standardDisk(40), standardDisk(2, 1)}, &layout);
  const std::string path = save("failing.d88", bytes);
  RunOptions options;
  options.program = infoPath();
  // A file offset, that of the second disk's first sector header. Everything before it is
  // readable, the second disk's own header included, so that disk is opened in the listing before
  // the failure.
  options.probe = {"D88CUT_PROBE_FAIL_READ_AT=" +
                   std::to_string(layout.sectorHeaderStart[1].at(0)[0])};
  const std::string eio = std::strerror(EIO);
  for (const char* form : {"--json", "--map"}) {
    const ToolRun result = runTool(dir, {form, path}, options);
    EXPECT_EQ(result.status, 1) << form;
    EXPECT_EQ(result.err, "d88info: cannot read " + path + ": " + eio + "\n");
  }
  const std::vector<Json> lines =
      jsonLines(runTool(dir, {"--json", path}, options).out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "cannot read");
  EXPECT_EQ(lines[0]["reason"], eio);
  // The disk that failed still has its object in the line. Nothing is asked of its tracks; only
  // the first disk must be complete.
  ASSERT_EQ(lines[0]["disks"].size(), 2u);
  EXPECT_EQ(lines[0]["disks"][0]["tracks"].size(), 80u);
}

// A file of another format, here the builder's disk under a name that is
// that format's signature, is refused before anything is indexed.
TEST_F(InfoTest, AFileOfAnotherFormatIsNamedNotListed) {
  const struct {
    std::string name;  // the disk name, at offset 0
    std::string what;
  } rows[] = {{"PK\x03\x04", "a zip archive"},
              {"\x1F\x8B", "a gzip file"},
              {"xx-lh5-", "an LHA archive"},
              {"HXCPICFE", "an HFE image"}};
  for (const auto& row : rows) {
    Disk disk = standardDisk(1);
    disk.name = row.name;
    const std::string path = save("other.d88", build({disk}));
    for (const char* form : {"--json", "--map"}) {
      const ToolRun result = info({form, path});
      EXPECT_EQ(result.status, 1) << row.what;
      EXPECT_EQ(result.err, "d88info: cannot read " + path +
                                ": not a D88 image (" + row.what + ")\n");
      // With --json the refusal also gets a line on standard output, so a reader still finds one
      // object per image. The map has no such line and leaves standard output empty.
      if (std::string(form) == "--json")
        EXPECT_EQ(jsonLines(result.out),
                  std::vector<Json>({{{"file", path},
                                      {"error", "not a D88 image"},
                                      {"reason", row.what}}}));
      else
        EXPECT_EQ(result.out, "");
    }
  }
}

// The file by its digests, and each disk and track by its data: one disk in
// other containers keeps its data digest, and --no-digests leaves the
// file's out.
TEST_F(InfoTest, TheImageIsNamedByItsDigestsAndEachDiskByItsData) {
  const Disk disk = standardDisk(2);
  // Everything that changes from here on is the container: the name, a track table of 160 entries
  // instead of 164, the order in which tracks are stored and the padding between them. The sectors
  // stay as they were, so the data digests must equal those of `disk`.
  Disk moved = disk;
  moved.name = "MOVED";
  moved.tableEntries = 160;
  moved.tracksStoredBackwards = true;
  moved.paddingAfterTrack = 16;
  // Put second, so that the disk also lies at another offset than 0.
  const Bytes bytes = build({standardDisk(1, 3), moved});
  const std::string path = save("two.d88", bytes);
  // Copied out by value: at(0) refers into a vector that is gone at the end of this statement, so
  // a reference would dangle.
  const Json image = jsonLines(info({"--json", path}).out).at(0);
  EXPECT_EQ(image["crc32"], crc32Of(bytes));
  EXPECT_EQ(image["sha1"], sha1Of(bytes));
  EXPECT_EQ(image["sha256"], sha256Of(bytes));
  const Json& second = image["disks"][1];
  EXPECT_EQ(second["data_sha1"], dataSha1Of(disk));
  ASSERT_EQ(second["tracks"].size(), disk.tracks.size());
  // Matched by track number and not by position, as the tracks are stored backwards in this image.
  for (const Json& track : second["tracks"])
    EXPECT_EQ(track["data_sha1"],
              trackDataSha1Of(disk.tracks.at(track["track"].get<int>())))
        << track["track"];
  const Json undigested =
      jsonLines(info({"--json", "--no-digests", path}).out).at(0);
  // The member is still there and is null, so readers may ask for it in either mode. The data
  // digests of disks do not depend on the option.
  EXPECT_TRUE(undigested["sha1"].is_null());
  EXPECT_EQ(undigested["disks"][1]["data_sha1"], dataSha1Of(disk));
}

// A name that merely begins as a signature does is no signature.
TEST_F(InfoTest, ARealImageNamedLikeAnArchiveIsListed) {
  Disk disk = standardDisk(1);
  // Shares the first two bytes with a zip archive, but the third is Z and not 03.
  disk.name = "PKZIP";
  const Bytes bytes = build({disk});
  const std::string path = save("pkzip.d88", bytes);
  const ToolRun result = info({path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Everything before the first track line is compared, so a problem reported for the disk would
  // show up here as extra text.
  EXPECT_EQ(result.out.substr(0, result.out.find("  track   0")),
            path + ": 1 disk" + fileDigests(bytes) +
                "\ndisk 0 at offset 0: \"PKZIP\", 2DD, writable, " +
                std::to_string(bytes.size()) + " bytes, 2 tracks" +
                dataDigest(disk) + "\n");
}

TEST_F(InfoTest, AMediaByteOfNoKnownMediumIsTold) {
  Disk disk = standardDisk(1);
  disk.mediaType = 0x6B;
  const std::string path = save("media.d88", build({disk}));
  const ToolRun result = info({path});
  EXPECT_EQ(result.status, 0);
  // The byte in hex takes the place where a known medium would have its name.
  EXPECT_NE(result.out.find(", media type 6b, writable, "), std::string::npos);
  // The explanation must follow right after the disk's line, before the first track; starting the
  // match at the digest that ends that line pins this down.
  EXPECT_NE(result.out.find(dataDigest(disk) +
                            "\n  media type 6b is none of 2D, 2DD, 2HD, "
                            "1D, 1DD\n  track   0: "),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n1 problem\n"), std::string::npos);
}

// Tracks whose entries lie one byte apart, each too short for a header but
// the last: 64 disks of 867 bytes, 688 of header and 179 of one record.
Bytes overlappingEntries() {
  // Entries run from 688 to 688 + 163 = 851, and the disk ends at 867. The last track thus has 16
  // bytes, exactly one header, and each of the others ends after one byte, where the next begins.
  // One disk gives 867 / 164, or about 5.3 bytes, for each entry.
  Disk disk;
  // The one real record is a 16-byte header and 163 data bytes of 01. Its last 16 bytes are what
  // the last entry points at, so that track reads a header made of 01 bytes throughout.
  disk.tracks[0].push_back({0, 0, 1, 1, Bytes(163, 1), 255, {}});
  disk.diskSizeOverride = 867;
  for (int track = 0; track < 164; ++track)
    disk.trackOffsetOverrides[track] = 688 + track;
  // 64 disks are as many as a listing takes; one more would bring in the more-disks problem.
  return build(std::vector<Disk>(64, disk));
}

// No header is read past its track's end, so a track's words do not grow
// with the bytes of the tracks after it: in words at most 16 bytes for each
// byte of the image. JSON and the map keep an object and a cell for each
// track, about 90 bytes for the 5.3 bytes of each entry here.
TEST_F(InfoTest, EntriesOneByteApartSayLittlePerByte) {
  const Bytes bytes = overlappingEntries();
  const std::string path = save("overlapping.d88", bytes);
  // The bound is a multiple of the image's size: 64 x 867 is 55488 bytes, so the words may take
  // 887808 and the other two forms 998784.
  const struct {
    std::vector<std::string> args;
    std::size_t perByte;
  } forms[] = {{{path}, 16}, {{"--map", path}, 18}, {{"--json", path}, 18}};
  for (const auto& form : forms) {
    const ToolRun result = info(form.args);
    EXPECT_EQ(result.status, 0) << form.args[0];
    EXPECT_LE(result.out.size(), form.perByte * bytes.size()) << form.args[0];
  }
  const Json image = jsonLines(info({"--json", path}).out).at(0);
  ASSERT_EQ(image["disks"].size(), 64u);
  const Json& tracks = image["disks"][0]["tracks"];
  ASSERT_EQ(tracks.size(), 164u);
  EXPECT_EQ(tracks[0]["sectors"], Json::array());
  // Track 0 reaches from 688 to 689, so its header does not fit, and the problem names the place
  // where that header would have begun.
  EXPECT_EQ(tracks[0]["problems"],
            Json::parse(R"([{"kind":"past-extent","offset":688}])"));
  EXPECT_EQ(tracks[163]["sectors"].size(), 1u);
}

// A sanitizer reserves more address space than a run may take, and takes
// the allocator's place.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC announces the sanitizer with a macro and Clang through __has_feature. The second test is
// nested because a compiler without __has_feature could not parse it on the same line as the check
// that it exists.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// One track of 60,000 short records with as many IDs: every sector and its
// problem is written as the walk meets it, and none is held.
TEST_F(InfoTest, ALongTrackIsListedInBoundedMemory) {
#ifdef _WIN32
  GTEST_SKIP() << "no memory limit for a run here";
#endif
  if (kSanitized) GTEST_SKIP() << "a sanitizer takes the memory";
  // Has to stay below 65535, the count written in the headers, for the count mismatch expected
  // below, and within 65536 for the IDs to stay distinct.
  constexpr int kSectors = 60000;
  Disk disk;
  // C takes the high byte of i and R the low one, so no ID repeats: the last record, 59999, is C
  // 234 R 95. The records hold no data, which makes each of them short.
  for (int i = 0; i < kSectors; ++i)
    disk.tracks[0].push_back({i >> 8, 0, i & 0xFF, 1, {}, 65535, {}});
  const std::string path = save("long.d88", build({disk}));
  RunOptions limited;
  limited.program = infoPath();
  // 32 MiB for the whole process. The JSON written is far longer than the image, so a listing
  // gathered in memory before it is written would press on this limit.
  limited.memoryLimit = 32L << 20;
  ToolRun result = runTool(dir, {"--json", path}, limited);
  ASSERT_EQ(result.status, 0) << result.err;
  // A copy, because the parsed lines are temporary and go away with this statement.
  const Json track = jsonLines(result.out).at(0)["disks"][0]["tracks"][0];
  ASSERT_EQ(track["sectors"].size(), std::size_t{kSectors});
  EXPECT_EQ(track["sectors"][kSectors - 1]["look"], "short");
  // Each record's short data, then the count, the disk's end and the
  // sectors with a C other than 0.
  ASSERT_EQ(track["problems"].size(), std::size_t{kSectors} + 3);
  EXPECT_EQ(track["problems"][kSectors - 1]["kind"], "short-data");
  EXPECT_EQ(track["problems"][kSectors]["kind"], "count-mismatch");
  EXPECT_EQ(track["problems"][kSectors + 1]["kind"], "past-extent");
  // C 0 belongs on track 0 and covers the first 256 records, R 0 to 255. The other 59744 are
  // misplaced and are summed up in one problem.
  EXPECT_EQ(track["problems"][kSectors + 2],
            (Json{{"kind", "out-of-place"}, {"sectors", kSectors - 256}}));
  result = runTool(dir, {"--map", path}, limited);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("  track   0: C 0 H 0, 60000 sectors, R 0-255, "
                            "N 1, out of place\n"),
            std::string::npos);
  // Most of these sectors are both short and out of place, yet each cell is an s: when several
  // letters apply, short data wins over out of place.
  EXPECT_NE(result.out.find("    0 " + std::string(kSectors, 's') + "\n"),
            std::string::npos);
}

// Memory that runs out part-way ends the image's line whole, with the
// reason.
TEST_F(InfoTest, AListingOutOfMemoryStillGetsOneWholeLine) {
  if (!haveSystemProbe() || kSanitized)
    GTEST_SKIP() << "no allocator to fail on this build";
  const std::string path = save("good.d88", build({standardDisk(2)}));
  RunOptions options;
  options.program = infoPath();
  // 1048576 is 1 MiB. The limit is handed to the probe through its environment, so the tool itself
  // runs unchanged.
  options.probe = {"D88CUT_PROBE_FAIL_ALLOC_OVER=1048576"};
  for (const char* form : {"--json", "--map"}) {
    const ToolRun result = runTool(dir, {form, path}, options);
    EXPECT_EQ(result.status, 1) << form;
    EXPECT_EQ(result.err, "d88info: cannot list " + path + ": out of memory\n")
        << form;
  }
  const std::vector<Json> lines =
      jsonLines(runTool(dir, {"--json", path}, options).out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["error"], "cannot list");
  EXPECT_EQ(lines[0]["reason"], "out of memory");
  // The failure comes when the first track is already open but holds no sector, so the writer has
  // to close the sectors, the track and the disk before it can add the error.
  EXPECT_EQ(lines[0]["disks"][0]["tracks"][0]["sectors"], Json::array());
}

// From a pipe the image is read whole, then listed as from the file; "-"
// names it in every line.
TEST_F(InfoTest, AnImageFromAPipeIsListedAsFromItsFile) {
  Disk disk = standardDisk(3);
  // withTrackAbsent returns the disk, so the calls chain. The gap and the bad status give the
  // listing something to say about the image beyond plain tracks.
  disk.withTrackAbsent(2).sector(1, 4).status = 0xB0;
  const Bytes bytes = build({disk});
  const std::string path = save("piped.d88", bytes);
  RunOptions piped;
  piped.program = infoPath();
  piped.input = bytes;
  const struct {
    const char* form;
    // The name with its surroundings, a colon in the words and quotes in JSON. dump() escapes the
    // path as the tool does, which matters where paths hold backslashes.
    std::string named, piped;  // how the image is named in the listing
  } forms[] = {{"--map", path + ":", "-:"},
               {"--json", Json(path).dump(), "\"-\""}};
  for (const auto& row : forms) {
    std::string want = info({row.form, path}).out;
    // Replaces the first occurrence only, so the name must stand once in the listing and
    // everything else must be equal byte for byte.
    want.replace(want.find(row.named), row.named.size(), row.piped);
    const ToolRun result = runTool(dir, {row.form, "-"}, piped);
    EXPECT_EQ(result.status, 0) << row.form;
    EXPECT_EQ(result.out, want) << row.form;
  }
}

// An option means the same before the images, between them and after
// them.
TEST_F(InfoTest, AnOptionMeansTheSameWhereverItStands) {
  // The second image differs from the first in its contents and by one bad status, so the --diff
  // rows have differences to report and a swap of the two images would show.
  Disk flagged = standardDisk(2, 1);
  flagged.sector(2, 3).status = 0xa0;
  const std::string first = save("first.d88", build({standardDisk(2)}));
  const std::string second = save("second.d88", build({flagged}));
  const struct {
    std::vector<std::string> options;
  } cases[] = {
      {{"--json"}},           {{"--map"}},  {{"--no-digests"}},
      {{"--json", "--map"}},  {{"--diff"}}, {{"--diff", "--disk", "0"}},
      {{"--diff", "--json"}}, {{"--help"}}, {{"--version"}},
  };
  for (const auto& row : cases) {
    std::vector<std::string> before = row.options;
    before.insert(before.end(), {first, second});
    std::vector<std::string> between{first};
    between.insert(between.end(), row.options.begin(), row.options.end());
    between.push_back(second);
    std::vector<std::string> after{first, second};
    after.insert(after.end(), row.options.begin(), row.options.end());
    // The run with the options first is the reference. Its output is not judged here, only that
    // the other two orders give the same status and the same text on both streams.
    const ToolRun wanted = info(before);
    for (const auto& args : {between, after}) {
      const ToolRun result = info(args);
      EXPECT_EQ(result.status, wanted.status) << row.options[0];
      EXPECT_EQ(result.out, wanted.out) << row.options[0];
      EXPECT_EQ(result.err, wanted.err) << row.options[0];
    }
  }
}

// Each mode (--diff, --sector, --track, --raw-image, --same, --write-dat)
// refuses the others and every option it does not take, the first mode
// typed naming the usage; an option that needs a mode is refused without
// one; an option is named as typed. Nothing is written, not even OUT.
TEST_F(InfoTest, ModesRefuseWhatDoesNotGoWithThem) {
  // A real image, so no row can fail for want of one. `other` is never created: a refusal that
  // came only after opening it would give another message.
  const std::string good = save("good.d88", build({standardDisk(1)}));
  const std::string out = (dir.root / "out.img").string();
  const std::string other = (dir.root / "other.dat").string();
  const std::string listing = "Usage: d88info [--json] [--map] IMAGE...\n";
  const std::string diff = "Usage: d88info --diff [--json] [--disk N] A B\n";
  const std::string dump =
      "Usage: d88info --sector TRACK R [--copy K] [--disk N] [--json|--raw] "
      "IMAGE\n"
      "       d88info --track TRACK [--disk N] [--json|--raw] IMAGE\n";
  const std::string raw =
      "Usage: d88info --raw-image OUT [--disk N] [--fill HH] IMAGE\n";
  const std::string collection =
      "Usage: d88info [--json] [-j N] [--dat FILE]... [--known FILE]... "
      "IMAGE...\n"
      "       d88info --same [--json] IMAGE...\n"
      "       d88info --write-dat NAME IMAGE...\n";
  // A mode that meets a foreign option shows the usage of the mode typed first. A missing value is
  // found earlier, while the arguments are still being read, so it shows the usage belonging to
  // that option: `--write-dat good --fill` prints the raw image usage. "-1" after -j is taken as
  // another option and not as a value.
  const struct {
    std::vector<std::string> args;
    std::string problem;
    // A reference to one of the strings above, which therefore have to be declared before the
    // table and outlive it.
    const std::string& usage;
  } rows[] = {
      {{"--write-dat", "n", "--sector", "16", "1", good},
       "--sector does not go with --write-dat",
       collection},
      {{"--write-dat", "n", "--raw-image", out, good},
       "--raw-image does not go with --write-dat",
       collection},
      {{"--write-dat", "n", good, "--no-digests"},
       "--no-digests does not go with --write-dat",
       collection},
      {{"--write-dat", "n", "--disk", "0", good},
       "--disk does not go with --write-dat",
       collection},
      {{"--same", "--known", other, good},
       "--known does not go with --same",
       collection},
      {{"--same", "-j", "2", good}, "-j does not go with --same", collection},
      {{"--same", "--write-dat", "n", good},
       "--write-dat does not go with --same",
       collection},
      {{"--sector", "16", "1", "--dat", other, good},
       "--dat does not go with --sector",
       dump},
      {{"--sector", "16", "1", "--track", "16", good},
       "--track does not go with --sector",
       dump},
      {{"--track", "16", "--fill", "00", good},
       "--fill does not go with --track",
       dump},
      {{"--track", "16", "--map", good},
       "--map does not go with --track",
       dump},
      {{"--raw-image", out, "--write-dat", "n", good},
       "--write-dat does not go with --raw-image",
       raw},
      {{"--raw-image", out, "--json", good},
       "--json does not go with --raw-image",
       raw},
      {{"--raw-image", out, "--sector", "16", "1", good},
       "--sector does not go with --raw-image",
       raw},
      {{"--diff", "--copy", "2", good, good},
       "--copy does not go with --diff",
       diff},
      {{"--diff", "--same", good, good},
       "--same does not go with --diff",
       diff},
      {{"--diff", "--known", other, good, good},
       "--known does not go with --diff",
       diff},
      {{"--bytes", good}, "--bytes goes with --diff", diff},
      {{"--raw", good}, "--raw goes with --sector or --track", dump},
      {{"--copy", "2", good}, "--copy goes with --sector", dump},
      {{"--fill", "00", good}, "--fill goes with --raw-image", raw},
      {{"-j", "-1", good}, "-j needs a value", listing},
      {{good, "--jobs"}, "--jobs needs a value", listing},
      {{"-j", "0", good},
       "-j needs a count of workers from 1 to 64, not '0'",
       listing},
      {{"--same", good, "--known"}, "--known needs a value", listing},
      {{"--write-dat", good, "--fill"}, "--fill needs a value", raw},
      {{"--write-dat"}, "--write-dat needs a value", collection},
      {{"--same"}, "--same needs images", collection},
  };
  for (const auto& row : rows) {
    const ToolRun result = info(row.args);
    // 2 stands for a command line that makes no sense; 1 is kept for images that could not be read
    // or listed.
    EXPECT_EQ(result.status, 2) << row.problem;
    EXPECT_EQ(result.out, "") << row.problem;
    EXPECT_EQ(result.err, "d88info: " + row.problem + "\n" + row.usage +
                              "Try 'd88info --help' for more.\n");
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(InfoTest, OptionsAndErrorsFollowTheUsualConventions) {
  const std::string good = save("good.d88", build({standardDisk(1)}));
  const std::string empty = save("empty.d88", {});
  const std::string missing = (dir.root / "missing.d88").string();
  const std::string usage = "Usage: d88info [--json] [--map] IMAGE...\n";
  const std::string tryHelp = "Try 'd88info --help' for more.\n";

  ToolRun result = info({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "d88info " D88CUT_VERSION "\n");
  result = info({"--help"});
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 can only match at the start, so this asks whether the help begins with
  // the usage line.
  EXPECT_EQ(result.out.rfind(usage, 0), 0u);
  EXPECT_EQ(result.err, "");
  for (const char* option :
       {"--json", "--map", "-h, --help", "--version", "  --  "})
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  EXPECT_EQ(info({"-h"}).out, result.out);
  // Writing to this device fails with ENOSPC, which shows that a failed write of even these short
  // texts is noticed. Systems without the device skip the check.
  if (fs::exists("/dev/full")) {
    RunOptions full;
    full.program = infoPath();
    full.stdoutPath = "/dev/full";
    for (const char* option : {"--help", "--version"}) {
      result = runTool(dir, {option}, full);
      EXPECT_EQ(result.status, 1) << option;
      EXPECT_EQ(result.err, "d88info: cannot write standard output: " +
                                std::string(std::strerror(ENOSPC)) + "\n");
    }
  }

  // With no arguments at all the usage stands alone, without a complaint or the hint to try
  // --help. A close misspelling gets a suggestion, while '--bogus' resembles nothing and gets
  // none.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } usageErrors[] = {
      {{}, usage},
      {{"--json"}, usage + tryHelp},
      {{"--bogus", good},
       "d88info: unknown option '--bogus'\n" + usage + tryHelp},
      {{good, "--jsno"},
       "d88info: unknown option '--jsno' (did you mean '--json'?)\n" + usage +
           tryHelp},
      {{good, "--no-digest"},
       "d88info: unknown option '--no-digest' (did you mean "
       "'--no-digests'?)\n" +
           usage + tryHelp},
  };
  for (const auto& row : usageErrors) {
    result = info(row.args);
    EXPECT_EQ(result.status, 2) << row.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  }

  // After "--" every argument is an image; each problem is told and the
  // other images are still listed.
  result = info({"--json", missing, empty, "--", good, "--json"});
  // One failed image is enough for status 1, even though the good one was listed.
  EXPECT_EQ(result.status, 1);
  const std::vector<Json> lines = jsonLines(result.out);
  // One line per argument in the order given: the missing file, the empty one, the good one and a
  // file called "--json", which does not exist. The first "--json" came before "--" and so is
  // still the option.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (Json{{"file", missing},
                            {"error", "cannot open"},
                            {"reason", std::strerror(ENOENT)}}));
  // No system call failed on the empty file, so there is no reason to give and the member is null.
  EXPECT_EQ(lines[1],
            (Json{{"file", empty}, {"error", "no disk"}, {"reason", nullptr}}));
  EXPECT_EQ(lines[2]["file"], good);
  EXPECT_EQ(lines[3]["error"], "cannot open");
  EXPECT_EQ(result.err, "d88info: cannot open " + missing + ": " +
                            std::strerror(ENOENT) + "\nd88info: no disk in " +
                            empty + "\nd88info: cannot open --json: " +
                            std::strerror(ENOENT) + "\n");
}

// -j lists the images side by side, yet writes what one worker writes, byte
// for byte: each image whole and in the order given, each refusal after
// what came before it, one image's listing past the gathered size (four
// whole disks) among them.
TEST_F(InfoTest, ImagesListedSideBySideWriteWhatOneWorkerWrites) {
  // The builder reports the claimed size and the cut through these; this test has no use for
  // either.
  std::size_t size, cut;
  const std::vector<std::string> kinds = {
      save("good.d88", build({standardDisk(80)})),
      save("large.d88", build({standardDisk(80), standardDisk(80, 1),
                               standardDisk(80, 2), standardDisk(80, 3)})),
      save("cut.d88", fileEndsInsideATrack(&size, &cut)),
      save("zip.d88", bytesOf("PK\x03\x04 not an image")),
      (dir.root / "missing.d88").string(),
      save("blank.d88", build({standardDisk(40).withEveryByte(0xE5)}))};
  // Three rounds of the six kinds make 18 images, so four workers have to take several each, and a
  // slow large image is followed by quick ones that must wait for their turn in the output.
  std::vector<std::string> images;
  for (int round = 0; round < 3; ++round)
    images.insert(images.end(), kinds.begin(), kinds.end());
  for (const char* form : {"--json", "--map"}) {
    std::vector<std::string> one = {form};
    one.insert(one.end(), images.begin(), images.end());
    // -j goes in front of the very same arguments, so the two runs differ in nothing else.
    std::vector<std::string> four = {"-j", "4"};
    four.insert(four.end(), one.begin(), one.end());
    const ToolRun alone = info(one);
    const ToolRun sideBySide = info(four);
    // The zip and the missing file fail, so the status is 1 in both runs; the status must not
    // depend on which worker met the failure.
    EXPECT_EQ(alone.status, 1) << form;
    EXPECT_EQ(sideBySide.status, alone.status) << form;
    EXPECT_TRUE(sameBytes(bytesOf(sideBySide.out), bytesOf(alone.out))) << form;
    EXPECT_EQ(sideBySide.err, alone.err) << form;
  }
  // The large image's line is past what a worker gathers.
  const ToolRun large = info({"--json", kinds[1]});
  // More than 1 MiB: four disks of 160 tracks of 16 sectors are 10240 sectors, which pass that
  // mark at just over 102 bytes each. If the amount a worker gathers is raised, this image has to
  // grow with it, or the test above no longer reaches the case of an overlong listing.
  EXPECT_GT(large.out.size(), std::size_t{1} << 20);
}

}  // namespace

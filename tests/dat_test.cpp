// Images checked against DATs: snippets of the three formats, each naming a
// builder image by the digests of the bytes the builder wrote, run through
// d88info; and the reader itself on what real DATs hold.
#include "dat/dat.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "d88/data_identity.h"
#include "test_support.h"

using namespace fixture;
using Json = nlohmann::json;

namespace {

// The image a DAT names, as the builder wrote it.
struct Named {
  // The size is kept as decimal text, because the cases below paste all three straight into a
  // DAT's attributes. The order matters: namedBy fills the members by position.
  std::string sha1, crc32, size;
};

Named namedBy(const Bytes& bytes) {
  return {sha1Of(bytes), crc32Of(bytes), std::to_string(bytes.size())};
}

// Built afresh at each call. The tests name the image by the digests of one build and save the
// bytes of another, so the builder must give the same bytes every time.
Bytes goodImage() { return build({standardDisk(80)}); }

// Takes its own copy of the bytes, so the caller's image stays as it was. An offset past the end
// throws from at() instead of writing outside the image.
Bytes withByte(Bytes bytes, std::size_t offset, unsigned char value) {
  bytes.at(offset) = value;
  return bytes;
}

// The games go in as they are, so a caller writes its own escapes. With an empty string the result
// is still a readable DAT, one with no entry, which the tests below use as a good DAT that matches
// nothing.
std::string logiqx(const std::string& games) {
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
         "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">\n"
         "<datafile>\n"
         "\t<header><name>Test &amp; Co</name></header>\n" +
         games + "</datafile>\n";
}

// The set's name serves as the description too. Nothing is escaped here: a name with an ampersand
// must come in as a reference, and a raw control character passes through to the reader.
std::string logiqxGame(const std::string& set, const std::string& rom,
                       const std::string& attributes) {
  return "\t<game name=\"" + set + "\">\n\t\t<description>" + set +
         "</description>\n\t\t<rom name=\"" + rom + "\" " + attributes +
         "/>\n\t</game>\n";
}

std::string softwareList(const std::string& set, const std::string& rom,
                         const std::string& attributes) {
  // The DOCTYPE carries declarations of its own between brackets, each with a '>' of its own, so a
  // reader that ended the DOCTYPE at the first '>' would go wrong here. The set's name is that of
  // the software element; the part and the data area between it and the rom have names too, which
  // must not be taken for it.
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE softwarelist [\n"
         "<!ELEMENT softwarelist (software+)>\n"
         "<!ATTLIST softwarelist name CDATA #REQUIRED>\n"
         "]>\n"
         "<softwarelist name=\"pc88_flop\">\n"
         "\t<software name=\"" +
         set +
         "\">\n"
         "\t\t<description>A game</description>\n"
         "\t\t<part name=\"flop1\" interface=\"floppy_5_25\">\n"
         "\t\t\t<dataarea name=\"flop\" size=\"348848\">\n"
         "\t\t\t\t<rom name=\"" +
         rom + "\" " + attributes +
         "/>\n"
         "\t\t\t</dataarea>\n\t\t</part>\n\t</software>\n</softwarelist>\n";
}

// The set is quoted here but the fields are not: a caller quotes a value that holds spaces or
// parentheses itself, since a bare parenthesis opens or closes a block in this format.
std::string clrmamepro(const std::string& set, const std::string& fields) {
  return "clrmamepro (\n\tname \"NEC PC-8801 - Games\"\n\tversion 2026\n)\n\n"
         "game (\n\tname \"" +
         set + "\"\n\tdescription \"" + set + "\"\n\trom ( " + fields +
         " )\n)\n";
}

// The object d88info's JSON must hold for one match. The last member is added only when one is
// given, so a match expected without it fails if d88info writes an "except", even a null one.
Json match(const std::string& dat, const std::string& set,
           const std::string& rom, const char* by, const char* status,
           const Json& except = nullptr) {
  Json entry = {
      {"dat", dat}, {"set", set}, {"rom", rom}, {"by", by}, {"status", status}};
  if (!except.is_null()) entry["except"] = except;
  return entry;
}

// An array of one difference: what differs, and the value on the side of the image the DAT names,
// not of the image checked. For a write-protect byte of 0x10 in the file and 0 in the named image,
// the value is 0.
Json except(const char* what, int there) {
  return Json::array({{{"what", what}, {"there", there}}});
}

// A DAT, the image checked against it, and the matches d88info must name.
struct DatCase {
  const char* name;
  // A plain function pointer, so the image is built when the test runs and not when the table of
  // cases is set up. The lambdas below convert to it because they capture nothing.
  Bytes (*image)();
  // Gets the digests of goodImage() in every case, also where the image checked is another one:
  // that is how a variant case gets a DAT that names something slightly different from its file.
  std::string (*dat)(const Named& good);
  // Gets the path of the saved DAT, known only once the test has its directory, because each match
  // names the DAT by that path.
  Json (*matches)(const std::string& dat);

  // GoogleTest finds this by argument lookup and prints the case's name; without it, it would
  // print the struct's raw bytes.
  friend void PrintTo(const DatCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class DatTest : public InfoRun,
                public ::testing::WithParamInterface<DatCase> {};

// Saves the case's DAT and image, runs d88info once on both and compares the whole array of
// matches. An unexpected extra match, a missing one or another order therefore all fail, and a
// case without a match wants an empty array, not a missing member.
TEST_P(DatTest, NamesEveryEntryTheImageIs) {
  const DatCase& row = GetParam();
  const std::string dat =
      save("list.dat", bytesOf(row.dat(namedBy(goodImage()))));
  const std::string image = save("image.d88", row.image());
  const ToolRun result = info({"--json", "--dat", dat, image});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const Json listed = Json::parse(result.out);
  EXPECT_EQ(listed["matches"], row.matches(dat));
}

const std::string kSet = "Game (1986)(Maker)";
// Offsets from the start of the image, which is where the first disk's header begins. The variant
// cases change just these bytes.
constexpr int kWriteProtect = 26, kMediaByte = 27;

// One row per rule of matching. The first rows settle which digest decides, the next ones the
// other two formats, the last ones variants: images that equal the named one but for a byte of the
// header or for what follows the last disk. The names become parts of test names, so they hold
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Dat, DatTest,
    ::testing::Values(
        DatCase{"LogiqxBySha1", goodImage,
                [](const Named& good) {
                  return logiqx(logiqxGame(kSet, "game.d88",
                                           "size=\"" + good.size + "\" crc=\"" +
                                               good.crc32 + "\" sha1=\"" +
                                               good.sha1 + "\""));
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, kSet, "game.d88", "sha1", "good")});
                }},
        DatCase{"LogiqxByCrcAndSize", goodImage,
                [](const Named& good) {
                  // With no SHA-1 in the entry, the CRC-32 together with the size must be enough,
                  // and the match says so in its "by".
                  return logiqx(logiqxGame(
                      kSet, "game.d88",
                      "size=\"" + good.size + "\" crc=\"" + good.crc32 + "\""));
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, kSet, "game.d88", "crc32", "good")});
                }},
        DatCase{"LogiqxCrcOfAnotherSizeIsNoMatch", goodImage,
                [](const Named& good) {
                  // The CRC-32 is the image's own but the size is 1: a CRC-32 counts only together
                  // with the right size.
                  return logiqx(
                      logiqxGame(kSet, "game.d88",
                                 "size=\"1\" crc=\"" + good.crc32 + "\""));
                },
                [](const std::string&) { return Json::array(); }},
        // A SHA-1 that differs is no match, whatever the CRC-32 says.
        DatCase{"LogiqxOtherSha1IsNoMatch", goodImage,
                [](const Named& good) {
                  return logiqx(logiqxGame(kSet, "game.d88",
                                           "size=\"" + good.size + "\" crc=\"" +
                                               good.crc32 + "\" sha1=\"" +
                                               std::string(40, '0') + "\""));
                },
                [](const std::string&) { return Json::array(); }},
        DatCase{"SoftwareListBySha1WithItsBadDump", goodImage,
                [](const Named& good) {
                  return softwareList("game", "game (set 1).d88",
                                      "size=\"" + good.size + "\" crc=\"" +
                                          good.crc32 + "\" sha1=\"" +
                                          good.sha1 + "\" status=\"baddump\"");
                },
                [](const std::string& dat) {
                  return Json::array({match(dat, "game", "game (set 1).d88",
                                            "sha1", "baddump")});
                }},
        DatCase{"ClrmameproBySha1", goodImage,
                [](const Named& good) {
                  // The name is quoted for its spaces and parentheses. The MD5 is made up, 32
                  // times the letter a, and the match is still expected by SHA-1: the MD5 has no
                  // say in it.
                  return clrmamepro(
                      kSet, "name \"Game (1986)(Maker).d88\" size " +
                                good.size + " crc " + good.crc32 + " md5 " +
                                std::string(32, 'a') + " sha1 " + good.sha1);
                },
                [](const std::string& dat) {
                  return Json::array({match(dat, kSet, "Game (1986)(Maker).d88",
                                            "sha1", "good")});
                }},
        DatCase{"ClrmameproByCrcAndSizeTosecBadDump", goodImage,
                [](const Named& good) {
                  // No status field here: the "[b]" at the end of the set's name alone must make
                  // the entry a bad dump. The rom's name goes unquoted, which the format allows
                  // for a single word.
                  return clrmamepro(
                      kSet + "[b]",
                      "name game.d88 size " + good.size + " crc " + good.crc32);
                },
                [](const std::string& dat) {
                  return Json::array({match(dat, kSet + "[b]", "game.d88",
                                            "crc32", "baddump")});
                }},
        DatCase{"TwoEntriesOfOneImageInTheirOrder", goodImage,
                [](const Named& good) {
                  // Both entries carry the same digests, and B comes before A, so that a listing
                  // sorted by name would not pass for one in the DAT's order.
                  const std::string digests = "size=\"" + good.size +
                                              "\" crc=\"" + good.crc32 +
                                              "\" sha1=\"" + good.sha1 + "\"";
                  return logiqx(logiqxGame("B", "b.d88", digests) +
                                logiqxGame("A", "a.d88", digests));
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, "B", "b.d88", "sha1", "good"),
                       match(dat, "A", "a.d88", "sha1", "good")});
                }},
        DatCase{"VariantOfTheWriteProtectByte",
                [] { return withByte(goodImage(), kWriteProtect, 0x10); },
                [](const Named& good) {
                  // These are the digests of the image with its write-protect byte at 0, while the
                  // file checked has 0x10 there. No digest of the file as it is can match, so the
                  // entry is found only by digesting the file with that byte changed.
                  return logiqx(logiqxGame(
                      kSet, "game.d88",
                      "size=\"" + good.size + "\" sha1=\"" + good.sha1 + "\""));
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, kSet, "game.d88", "variant", "good",
                             except("write-protect", 0))});
                }},
        DatCase{"VariantOfTheMediaByte",
                [] { return withByte(goodImage(), kMediaByte, 0x20); },
                [](const Named& good) {
                  return softwareList("game", "game.d88",
                                      "size=\"" + good.size + "\" crc=\"" +
                                          good.crc32 + "\" sha1=\"" +
                                          good.sha1 + "\"");
                },
                [](const std::string& dat) {
                  // The file says 0x20 and the named image 0x10; the match reports the latter.
                  return Json::array(
                      {match(dat, "game", "game.d88", "variant", "good",
                             except("media-type", 0x10))});
                }},
        DatCase{"VariantWithoutTheBytesAfterTheLastDisk",
                [] {
                  return concat({goodImage(), Bytes(1024, 0)});
                },
                [](const Named& good) {
                  // The size is that of the image without the 1024 zero bytes added to the file,
                  // so both size and CRC-32 must be taken up to the end of the last disk. Found
                  // this way, the match still says "variant" and not "crc32".
                  return clrmamepro(kSet, "name game.d88 size " + good.size +
                                              " crc " + good.crc32);
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, kSet, "game.d88", "variant", "good",
                             except("trailing-bytes", 0))});
                }},
        // The file as it is matches one entry: a variant's is not named.
        DatCase{"APlainMatchLeavesVariantsOut", goodImage,
                [](const Named& good) {
                  // The digests of the variant that the previous rows have shown d88info to find.
                  // Listed next to the file's own entry, it must stay out of the matches. The
                  // entries give a SHA-1 and no size, which is enough for a match.
                  const Named other =
                      namedBy(withByte(goodImage(), kWriteProtect, 0x10));
                  return logiqx(logiqxGame("Plain", "p.d88",
                                           "sha1=\"" + good.sha1 + "\"") +
                                logiqxGame("Other", "o.d88",
                                           "sha1=\"" + other.sha1 + "\""));
                },
                [](const std::string& dat) {
                  return Json::array(
                      {match(dat, "Plain", "p.d88", "sha1", "good")});
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A DAT that cannot be read, and why, where.
struct BadDatCase {
  const char* name;
  std::string text;
  // The whole message after the DAT's path, line and column included.
  std::string why;

  friend void PrintTo(const BadDatCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class BadDatTest : public InfoRun,
                   public ::testing::WithParamInterface<BadDatCase> {};

// The readable DAT comes first and the broken one second, so the run must check every DAT before
// it lists anything: nothing may reach the standard output. The options stand after the image
// here, and both output forms must behave alike.
TEST_P(BadDatTest, IsRefusedBeforeAnyImageIsListed) {
  const BadDatCase& row = GetParam();
  const std::string good = save("good.dat", bytesOf(logiqx("")));
  const std::string bad = save("bad.dat", bytesOf(row.text));
  const std::string image = save("image.d88", goodImage());
  for (const char* form : {"--json", "--map"}) {
    const ToolRun result = info({form, image, "--dat", good, "--dat", bad});
    EXPECT_EQ(result.status, 2) << form;
    EXPECT_EQ(result.out, "") << form;
    EXPECT_EQ(result.err,
              "d88info: cannot read DAT " + bad + ": " + row.why + "\n")
        << form;
  }
}

// Lines and columns count from 1, and each position is that of the fault, not of the element
// around it. In the second case the tag before the rom takes columns 1 to 15 and the opening quote
// of the crc value is column 34. In the first, "</" stands in columns 3 and 4, and the position is
// that of the name after it, column 5. For a file that ends too early inside an element, it is the
// place just after its last byte.
INSTANTIATE_TEST_SUITE_P(
    Dat, BadDatTest,
    ::testing::Values(
        BadDatCase{"LogiqxEndTagOfAnotherElement",
                   "<datafile>\n  <game name=\"a\">\n    <rom name=\"r\">\n  "
                   "</game>\n</datafile>\n",
                   "line 4, column 5: </game> closes <rom>"},
        BadDatCase{"LogiqxDigestThatIsNoDigest",
                   "<datafile>\n<game name=\"a\"><rom name=\"r\" crc=\"12g4\"/>"
                   "</game>\n</datafile>\n",
                   "line 2, column 34: crc \"12g4\" is not 8 hexadecimal "
                   "digits"},
        BadDatCase{"SoftwareListEndingInsideAnElement",
                   "<softwarelist>\n\t<software name=\"\xE3\x82\xB2\">\n",
                   "line 3, column 1: the file ends inside <software>"},
        BadDatCase{"SoftwareListValueNotClosed",
                   "<softwarelist>\n<software name=\"a>\n",
                   "line 2, column 16: an attribute's value is not closed"},
        BadDatCase{"ClrmameproBlockNotClosed",
                   "clrmamepro ( name \"x\" )\ngame (\n\tname \"a\"\n",
                   "line 2, column 6: '(' is not closed"},
        BadDatCase{"ClrmameproStringNotClosed", "game ( name \"a )\n)\n",
                   "line 1, column 13: a string is not closed"},
        BadDatCase{"XmlOfAnotherKind", "<html><body/></html>",
                   "line 1, column 1: the root element is <html>, not a DAT's "
                   "<datafile> or <softwarelist>"},
        BadDatCase{"NotADatAtAll", "just some words\n",
                   "line 1, column 1: not a DAT: neither XML nor clrmamepro's "
                   "text"},
        BadDatCase{"Empty", "", "line 1, column 1: not a DAT: it is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

using DatWords = InfoRun;

// One DAT of each outcome: a match, a match its DAT calls a bad dump, and none. The image differs
// from the named one in its write-protect byte, so both matches carry an exception. The first
// set's name holds an escaped ampersand, which must be shown resolved, and a raw escape character,
// which must be shown as the text \x1b so that it cannot colour the terminal.
TEST_F(DatWords, TheHumanFormNamesEachEntryAndEachDatWithout) {
  const Bytes image = withByte(goodImage(), kWriteProtect, 0x10);
  const Named good = namedBy(goodImage());
  const std::string list = save(
      "list.dat", bytesOf(logiqx(logiqxGame("Good &amp; \x1b[31mred", "g.d88",
                                            "sha1=\"" + good.sha1 + "\""))));
  const std::string bad =
      save("bad.dat",
           bytesOf(clrmamepro(kSet + " [b]", "name b.d88 size " + good.size +
                                                 " crc " + good.crc32)));
  const std::string none = save("none.dat", bytesOf(logiqx("")));
  const std::string path = save("image.d88", image);
  const ToolRun result =
      info({"--dat", list, "--dat", bad, "--dat", none, path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Only the part about the whole file is compared; the listing of the disk itself starts at "disk
  // 0".
  const std::string head = result.out.substr(0, result.out.find("disk 0"));
  EXPECT_EQ(head,
            path + ": 1 disk, crc32 " + crc32Of(image) + ", sha1 " +
                sha1Of(image) +
                "\n"
                "  matches \"Good & \\x1b[31mred\" (\"g.d88\") in " +
                list +
                " except the write-protect byte (00 there)\n"
                "  matches \"" +
                kSet + " [b]\" (\"b.d88\") in " + bad +
                " except the write-protect byte (00 there) (a bad dump by "
                "its DAT)\n"
                "  not in " +
                none + "\n");
}

// --write-dat: a DAT of the images, read back entry by entry, and each image
// found in it by d88info.
TEST_F(DatWords, AWrittenDatNamesEveryImageAndReadsBack) {
  // A name that needs escaping, a name without an extension, and an image with bytes after its
  // last disk. The contents all differ, so each digest belongs to one entry.
  const std::vector<std::pair<std::string, Bytes>> images = {
      {"Game (1986) & Co.d88", goodImage()},
      {"blank", build({standardDisk(40).withEveryByte(0xE5)})},
      {"padded.d88", concat({goodImage(), Bytes(512, 0)})}};
  std::vector<std::string> args = {"--write-dat", "Test <set>"};
  for (const auto& [name, bytes] : images) args.push_back(save(name, bytes));
  // An image that cannot be opened, given last: the run must end with status 1 and name it on the
  // standard error, yet still write the DAT of the other three.
  const std::string missing = (dir.root / "missing.d88").string();
  args.push_back(missing);
  const ToolRun written = info(args);
  EXPECT_EQ(written.status, 1);
  EXPECT_EQ(written.err, "d88info: cannot open " + missing + ": " +
                             std::strerror(ENOENT) + "\n");
  EXPECT_NE(written.out.find("\t\t<name>Test &lt;set&gt;</name>\n"),
            std::string::npos);
  // The version is the day of the run, so only its shape can be checked.
  EXPECT_TRUE(std::regex_search(
      written.out,
      std::regex("<version>[0-9]{4}-[0-9]{2}-[0-9]{2}</version>")));

  dat::Dat list;
  dat::ReadError error{};
  ASSERT_TRUE(list.read(written.out.data(), written.out.size(), &error))
      << error.why;
  EXPECT_EQ(list.format(), dat::Format::logiqx);
  ASSERT_EQ(list.romCount(), static_cast<int>(images.size()));
  for (int i = 0; i < list.romCount(); ++i) {
    const auto& [name, bytes] = images[static_cast<std::size_t>(i)];
    d88::Digests digests;
    // The digests are taken from the bytes in memory, so the DAT is checked against the images and
    // not against itself. MD5 has to be asked for.
    d88::digestBytes(bytes.data(), bytes.size(), &digests, d88::WithMd5::yes);
    const dat::Rom& rom = list.rom(i);
    // The set is the file's name without its extension: "Game (1986) & Co.d88" gives "Game (1986)
    // & Co", and "blank", which has no dot, gives all of itself.
    EXPECT_EQ(
        std::string(rom.set.at, rom.set.length),
        name.substr(0, name.rfind('.') == std::string::npos ? name.size()
                                                            : name.rfind('.')));
    EXPECT_EQ(std::string(rom.name.at, rom.name.length), name);
    EXPECT_EQ(rom.size, static_cast<long long>(bytes.size()));
    EXPECT_EQ(rom.crc32, crc32Of(bytes));
    EXPECT_EQ(rom.sha1, sha1Of(bytes));
    EXPECT_STREQ(rom.md5, digests.md5);
  }

  const std::string dat = save("written.dat", bytesOf(written.out));
  std::vector<std::string> check = {"--json", "--dat", dat};
  for (const auto& [name, bytes] : images)
    check.push_back((dir.root / name).string());
  const ToolRun found = info(check);
  EXPECT_EQ(found.status, 0);
  std::istringstream lines(found.out);
  // Lives outside the loop so that the check after it sees how many lines there were: with no
  // output at all the loop would otherwise pass without comparing anything.
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    const std::string& name = images.at(i).first;
    const std::string set = name.substr(0, name.find(".d88"));
    // The padded image matches its own entry by the SHA-1 of the whole file. Without its 512 last
    // bytes it would also equal the first image, but a plain match leaves variants out, so exactly
    // one match is expected for each.
    EXPECT_EQ(Json::parse(line)["matches"],
              Json::array({match(dat, set, name, "sha1", "good")}));
  }
  EXPECT_EQ(i, images.size());
}

// A file name and a DAT name that are no UTF-8 (a Shift_JIS byte, a stray
// 0xFF) and hold controls (a C1 CSI, a C0): the DAT is still XML 1.0 in
// UTF-8, each such byte U+FFFD, each control XML can refer to a reference,
// and --dat still finds the image in it.
TEST_F(DatWords, AWrittenDatIsXmlWhateverTheNames) {
#ifdef _WIN32
  GTEST_SKIP() << "file names are always Unicode on this system";
#else
  const std::string replacement = "\xEF\xBF\xBD";
  // In order: a letter; 0x83, which starts no UTF-8 character; Q, which must survive although
  // Shift_JIS would pair it with the byte before; U+009B in valid UTF-8; 0x01, which XML 1.0
  // allows not even as a reference; and a last letter.
  const std::string set = "a\x83Q\xC2\x9B\x01z";
  const std::string path = save(set + ".d88", goodImage());
  const ToolRun written = info({"--write-dat", "N\xFF\xC2\x9B", path});
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.err, "");
  // Only U+009B can be written as a reference. 0x83 and 0x01 each become U+FFFD, for two different
  // reasons: the one is no UTF-8, the other no XML character.
  const std::string shownSet =
      "a" + replacement + "Q&#x9b;" + replacement + "z";
  EXPECT_NE(written.out.find("<name>N" + replacement + "&#x9b;</name>"),
            std::string::npos);
  EXPECT_NE(written.out.find("<rom name=\"" + shownSet + ".d88\""),
            std::string::npos);
  // Counts the bytes of 0x80 and above. Each U+FFFD takes three of them, so if the count is three
  // times the number of replacements, nothing else outside ASCII is left in the DAT.
  std::size_t high = 0;
  for (const char c : written.out) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || c == '\t' || c == '\n') << int{byte};
    high += byte >= 0x80 ? 1 : 0;
  }
  std::size_t replacements = 0;
  for (std::size_t at = written.out.find(replacement); at != std::string::npos;
       at = written.out.find(replacement, at + 1))
    ++replacements;
  EXPECT_EQ(high, 3 * replacements);

  const std::string dat = save("written.dat", bytesOf(written.out));
  const ToolRun found = info({"--json", "--dat", dat, path});
  EXPECT_EQ(found.status, 0);
  // What a reader gets back: the reference is U+009B again, but the replaced bytes stay U+FFFD.
  // The name no longer equals the file's, and the image is found all the same because its SHA-1
  // decides.
  const std::string readSet =
      "a" + replacement + "Q\xC2\x9B" + replacement + "z";
  EXPECT_EQ(
      Json::parse(found.out)["matches"],
      Json::array({match(dat, readSet, readSet + ".d88", "sha1", "good")}));
#endif
}

// One disk as built; in another container (another name, write-protect and
// media byte); stored otherwise (a 160-entry table, tracks backwards with
// padding); and with a byte of track 5 changed.
std::array<Disk, 4> oneDiskFourWays() {
  const Disk disk = standardDisk(80);
  Disk renamed = disk;
  renamed.name = "OTHER NAME";
  renamed.writeProtect = 0x10;
  renamed.mediaType = 0x20;
  Disk stored = disk;
  stored.tableEntries = 160;
  stored.tracksStoredBackwards = true;
  stored.paddingAfterTrack = 256;
  Disk changed = disk;
  // An exclusive or with a bit set changes the byte whatever the builder put there; a fixed value
  // might have been the one already in place.
  changed.sector(5, 3).data[9] ^= 0x40;
  return {disk, renamed, stored, changed};
}

// --same: one disk in several containers is one group by its data; with
// one track changed it is named beside them, with that track.
TEST_F(DatWords, OneDiskInSeveralContainersIsOneGroupAndAChangedTrackIsNamed) {
  const auto [disk, renamed, stored, changed] = oneDiskFourWays();
  const std::string a = save("a.d88", build({disk}));
  const std::string b = save("b.d88", build({renamed}));
  const std::string c = save("c.d88", build({stored}));
  // The changed disk comes first, so the unchanged one is disk 1 here: the groups must be made of
  // disks, not of files.
  const std::string two = save("two.d88", build({changed, disk}));
  const ToolRun words = info({"--same", a, b, c, two});
  EXPECT_EQ(words.status, 0);
  EXPECT_EQ(words.err, "");
  // The near pair is told once, with the group's first disk standing for the group, and not once
  // for each of its four members.
  EXPECT_EQ(words.out, "same data: " + a + " disk 0, " + b + " disk 0, " + c +
                           " disk 0, " + two + " disk 1\n" + a +
                           " disk 0 and " + two +
                           " disk 0: same data except track 5\n");
  const ToolRun json = info({"--same", "--json", a, two});
  const auto member = [](const std::string& file, int index, const Disk& d) {
    return Json{{"file", file}, {"disk", index}, {"data_sha1", dataSha1Of(d)}};
  };
  // The JSON form also lists a disk that equals no other, as a group of one, which the words above
  // leave out. The near pair names the differing tracks by number.
  EXPECT_EQ(Json::parse(json.out),
            (Json{{"same",
                   {{member(a, 0, disk), member(two, 1, disk)},
                    {member(two, 0, changed)}}},
                  {"near",
                   {{{"disks", {member(a, 0, disk), member(two, 0, changed)}},
                     {"tracks", {5}}}}}}));
}

// --known: a disk whose data is a known disk's is named with it, from a
// collection's listing (with what differs in the container) and from a
// record; one with a track changed is named with none.
TEST_F(DatWords, ADiskKnownByItsDataIsNamedWithWhatDiffers) {
  const auto [disk, renamed, stored, changed] = oneDiskFourWays();
  const std::string a = save("a.d88", build({disk}));
  // The collection's listing is simply what d88info printed with --json for the first image, saved
  // to a file.
  const std::string listing =
      save("known.jsonl", bytesOf(info({"--json", a}).out));
  const std::string record = (dir.root / "a.json").string();
  // The other kind of known file is the record of a cutting run. With --dry-run the manifest is
  // still written, and the test cannot go on without it.
  ASSERT_EQ(runTool(dir, {"--dry-run", "--manifest", record, a}).status, 0);
  const std::string b = save("b.d88", build({renamed}));
  const std::string c = save("c.d88", build({stored}));
  const std::string d = save("d.d88", build({changed}));
  const ToolRun result =
      info({"--json", "--known", listing, "--known", record, b, c, d});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // A disk known from both files is named twice, in the order of the --known options. The listing
  // tells what differs in the container; for the record "differs" is null, which is not the same
  // as an empty list of differences.
  const auto same = [&](const Json& differs) {
    return Json::array(
        {{{"known", listing}, {"file", a}, {"disk", 0}, {"differs", differs}},
         {{"known", record}, {"file", a}, {"disk", 0}, {"differs", nullptr}}});
  };
  // One entry for each image in the order given: b differs in its header, c in how its tracks are
  // stored, and d, with a byte of track 5 changed, is known by neither file and gets an empty
  // array.
  const Json want[] = {same({"name", "write-protect", "media-type"}),
                       same({"table-entries", "track-places"}), Json::array()};
  std::istringstream lines(result.out);
  std::size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i)
    EXPECT_EQ(Json::parse(line)["disks"][0]["same_data"], want[i]) << i;
  EXPECT_EQ(i, 3u);

  const ToolRun words = info({"--known", listing, b});
  EXPECT_NE(words.out.find("\n  disk 0 equals disk 0 of " + a +
                           " by data; its container differs in name, write "
                           "protection, media byte\n"),
            std::string::npos)
      << words.out;
  const std::string broken = save("broken.jsonl", bytesOf("{\"file\": 1}\n["));
  const ToolRun refused = info({"--known", broken, b});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "d88info: cannot read known " + broken +
                             ": line 1: no listing of d88info --json\n");
}

}  // namespace

// The reader in process: what a DAT holds, read back field by field.
namespace {

// The text is given by its start and length, so the string is built from those and does not rely
// on a terminating zero.
std::string textOf(const dat::Text& text) {
  return std::string(text.at, static_cast<std::size_t>(text.length));
}

TEST(DatReader, ReadsNamesAndDigestsAsTheDatGivesThem) {
  dat::Dat list;
  dat::ReadError error{};
  // One entry among things that must not count: a byte order mark, comments before and after the
  // root, a rom tag inside CDATA, a rom with no name, a disk and an empty game. The machine
  // element must serve as a game, with its name in single quotes and its references named,
  // hexadecimal and decimal: &#xE9; is the two bytes C3 A9, and &#49; the digit 1.
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- a comment -->\n<datafile>\n"
      "<machine name='Caf&#xE9; &lt;1&gt; &quot;&apos;&#49;'>"
      "<![CDATA[ <rom name=\"no\"/> ]]>"
      "<rom name=\"a.d88\" size=\"0x10\" crc=\"ABCDEF01\" "
      "md5=\"0123456789ABCDEF0123456789abcdef\"/>"
      "<rom size=\"3\" crc=\"00000000\"/>"
      "<disk name=\"not a rom\"/></machine>\n"
      "<game name=\"empty\"/>\n</datafile>\n<!-- after -->\n";
  ASSERT_TRUE(list.read(text.data(), text.size(), &error)) << error.why;
  EXPECT_EQ(list.format(), dat::Format::logiqx);
  ASSERT_EQ(list.romCount(), 1);
  const dat::Rom& rom = list.rom(0);
  EXPECT_EQ(textOf(rom.set), "Caf\xC3\xA9 <1> \"'1");
  EXPECT_EQ(textOf(rom.name), "a.d88");
  // The size was written as 0x10, so hexadecimal must be understood: 16, not 0 or 10. The digests
  // below come back in lower case whatever the DAT used, and one the DAT does not give is an empty
  // string.
  EXPECT_EQ(rom.size, 16);
  EXPECT_STREQ(rom.crc32, "abcdef01");
  EXPECT_STREQ(rom.md5, "0123456789abcdef0123456789abcdef");
  EXPECT_STREQ(rom.sha1, "");
  EXPECT_FALSE(rom.badDump);
}

// As large as the largest catalogues of one platform, and larger: every
// entry is read, and each is found by its digests.
TEST(DatReader, EveryEntryOfALargeDatIsReadAndFound) {
  constexpr int kEntries = 100000;
  std::string text = "<?xml version=\"1.0\"?>\n<datafile>\n";
  char line[256];
  for (int i = 0; i < kEntries; ++i) {
    // The entry's number is its digests, padded with zeros to 8 and 40 hexadecimal digits, so that
    // no two entries share one: entry 4242 ends in 1092. The sizes run through only seven values,
    // 348848 to 348854.
    std::snprintf(line, sizeof line,
                  "<game name=\"Game %d\"><rom name=\"g%d.d88\" size=\"%d\" "
                  "crc=\"%08x\" sha1=\"%040x\"/></game>\n",
                  i, i, 348848 + i % 7, i, i);
    text += line;
  }
  text += "</datafile>\n";
  dat::Dat list;
  dat::ReadError error{};
  ASSERT_TRUE(list.read(text.data(), text.size(), &error)) << error.why;
  ASSERT_EQ(list.romCount(), kEntries);
  for (const int i : {0, 1, 4242, kEntries - 1}) {
    char sha1[41];
    std::snprintf(sha1, sizeof sha1, "%040x", i);
    const int* first;
    // The call returns how many entries have the digest and points `first` at their indices. It
    // must be checked before `first` is read, since the pointer starts out unset.
    ASSERT_EQ(list.withSha1(sha1, &first), 1) << i;
    EXPECT_EQ(textOf(list.rom(*first).set), "Game " + std::to_string(i));
  }
  EXPECT_TRUE(list.mayHoldSize(348848 + 6));
  // 348854 is the largest size written, as i % 7 is at most 6. One byte more belongs to no entry,
  // so the answer must be no even right beside a size that is there.
  EXPECT_FALSE(list.mayHoldSize(348848 + 7));
}

}  // namespace

// The reader against images built here, byte for byte: every expected result
// is the data the builder placed, never something the reader produced. The
// suite runs twice, once reading each image from a file and once from memory
// (D88_TEST_SOURCE=memory): every result must be the same over either.
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d88/d88_image.h"
#include "d88/data_identity.h"
#include "test_support.h"

using namespace fixture;

namespace {

bool fromMemory() {
  const char* source = std::getenv("D88_TEST_SOURCE");
  // The null test has to come first: building a std::string from the null pointer that getenv
  // returns for an unset variable is undefined. Any value other than exactly "memory" means
  // reading from a file.
  return source != nullptr && std::string(source) == "memory";
}

class ReaderTest : public ::testing::Test {
 protected:
  // Opens the bytes as an image: from a file written with them, or from
  // memory.
  void open(const Bytes& bytes) {
    if (fromMemory()) {
      // openMemory gets a pointer and a length, and callers mostly pass a temporary that dies with
      // their statement. The copy in held keeps the bytes alive for the reads that follow.
      held = bytes;
      image.openMemory(held.data(), held.size());
      return;
    }
    writeFile(path(), bytes);
    // A failed ASSERT returns from this helper alone, so the calling test is marked as failed but
    // runs on. The macro returns without a value, which is why helpers that use it must be void.
    ASSERT_TRUE(image.open(path().c_str()));
  }
  void openAndSelect(const Bytes& bytes) {
    open(bytes);
    ASSERT_TRUE(image.selectDisk(0));
  }
  std::string path() const { return (dir.root / "image.d88").string(); }

  // The bytes readSector delivered, as many as it says it copied.
  Bytes sector(int track, int c, int h, int r, int n, int maxLength = 256) {
    // The buffer is 16 bytes larger than the limit given to the reader. That also keeps its size
    // valid for the small negative limits some tests pass: with -1 it has 15 bytes.
    Bytes got(maxLength + 16, 0xEE);
    const int count =
        image.readSector(track, c, h, r, n, got.data(), maxLength);
    // A negative count would turn into a huge unsigned size and make resize throw, so it can't
    // pass for an empty result.
    got.resize(count);
    return got;
  }
  // Reads consecutive sectors and keeps as many bytes as readSectors reports. The buffer has
  // exactly length bytes, so length must not be negative, and bytes written beyond the reported
  // count are cut off here.
  Bytes run(int track, int c, int h, int r, int n, int length) {
    Bytes got(length, 0xEE);
    got.resize(image.readSectors(track, c, h, r, n, got.data(), length));
    return got;
  }
  // Gives the listed IDs as raw bytes, four to a sector in the order C, H, R, N. Like sector, it
  // accepts small negative limits.
  Bytes ids(int track, int maxLength) {
    Bytes got(maxLength + 16, 0xEE);
    got.resize(image.readSectorIds(track, got.data(), maxLength));
    return got;
  }

  // Members are destroyed in reverse order, so image goes first, while the directory and the bytes
  // it may read from still exist.
  TempDir dir;
  Bytes held;  // what a reader from memory reads
  D88Image image;
};

// The data depends on the track number that C and H stand for, not on the table entry the sector
// is stored under: C 5, H 1 gives track 11. Two sectors with one ID but different seeds can be
// told apart by their data.
Sector sectorWith(int c, int h, int r, int n, int length, int seed = 0) {
  return {c, h, r, n, sectorPattern(seed, 2 * c + h, r, length), {}, {}};
}

// Indexing and selection.

TEST_F(ReaderTest, IndexesEveryDiskAndSelectsAnyOfThem) {
  // The disks differ in length and seed, so they start at uneven distances and hold different data
  // at the same address. The sector read below, on track 1, exists even on the disk with one
  // cylinder.
  const std::vector<Disk> disks{standardDisk(2, 0), standardDisk(3, 1),
                                standardDisk(1, 2)};
  open(build(disks));
  EXPECT_EQ(image.getDiskCount(), 3);
  EXPECT_EQ(image.getSelectedDisk(), -1);
  // Selecting the last disk, then the first, then the middle one shows that a selection does not
  // depend on the one before it.
  for (int index : {2, 0, 1}) {
    ASSERT_TRUE(image.selectDisk(index)) << index;
    EXPECT_EQ(image.getSelectedDisk(), index);
    EXPECT_STREQ(image.getDiskName(), disks[index].name.c_str());
    EXPECT_EQ(image.getMediaType(), 0x10);
    EXPECT_TRUE(sameBytes(sector(1, 0, 1, 5, 1), disks[index].data(1, 5)));
  }
}

TEST_F(ReaderTest, FailedSelectionForgetsTheDisk) {
  open(build({standardDisk(1)}));
  ASSERT_TRUE(image.selectDisk(0));
  // Index 1 is one past the single disk. The first pass drops the selection made above; the later
  // ones start with nothing selected and must leave it so.
  for (int index : {1, -1, INT_MIN}) {
    EXPECT_FALSE(image.selectDisk(index)) << index;
    EXPECT_EQ(image.getSelectedDisk(), -1);
    EXPECT_EQ(image.getMediaType(), -1);
    EXPECT_STREQ(image.getDiskName(), "");
    EXPECT_EQ(sector(0, 0, 0, 1, 1).size(), 0u);
  }
}

TEST_F(ReaderTest, ChainEndsAtAHeaderThatDoesNotArriveWhole) {
  Layout layout;
  const Bytes bytes = build(
      {standardDisk(1, 0), standardDisk(1, 1), standardDisk(1, 2)}, &layout);
  // A disk header takes 688 bytes, so the third one lacks just its last byte. The two disks before
  // it are complete and must still count.
  open(truncated(bytes, layout.diskStart[2] + 687));
  EXPECT_EQ(image.getDiskCount(), 2);
  EXPECT_FALSE(image.selectDisk(2));
}

struct ChainCase {
  const char* name;
  // A negative value keeps the size the builder computes; zero and above replace the size field in
  // the disk's header.
  std::int64_t firstDiskSize;
  std::int64_t secondDiskSize;
  int diskCount;

  // Names the row in test listings instead of dumping its bytes.
  friend void PrintTo(const ChainCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class ChainTest : public ReaderTest,
                  public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainTest, CountsDisksAlongTheChain) {
  Disk first = standardDisk(1);
  Disk second = standardDisk(1, 1);
  // Zero has to pass this test, since a size field of zero is one of the cases. Only negative
  // values mean no override.
  if (GetParam().firstDiskSize >= 0)
    first.diskSizeOverride = GetParam().firstDiskSize;
  if (GetParam().secondDiskSize >= 0)
    second.diskSizeOverride = GetParam().secondDiskSize;
  Layout layout;
  const Bytes bytes = build({first, second}, &layout);
  open(bytes);
  EXPECT_EQ(image.getDiskCount(), GetParam().diskCount);
  // The file size covers every byte of the image, also where the chain ends before the second
  // disk.
  EXPECT_EQ(image.getFileSize(), static_cast<std::int64_t>(bytes.size()));
}

constexpr std::int64_t kAsBuilt = -1;

// A disk of one cylinder takes 688 + 32 * (16 + 256) = 9392 bytes, two of them 18784. A size of 1
// << 20, or 1048576, therefore points far beyond the file, and so does 0xFFFFFFFF when taken as
// unsigned. In both rows the first disk still counts and no second one is reached.
INSTANTIATE_TEST_SUITE_P(
    Reader, ChainTest,
    ::testing::Values(
        ChainCase{"BothAsBuilt", kAsBuilt, kAsBuilt, 2},
        // A first disk without a size runs to the end of the file.
        ChainCase{"FirstSizeZeroTakesTheWholeFile", 0, kAsBuilt, 1},
        ChainCase{"FirstSizeBelowAHeaderTakesTheWholeFile", 687, kAsBuilt, 1},
        // A later one ends the index where it starts.
        ChainCase{"SecondSizeZeroIsNoDisk", kAsBuilt, 0, 1},
        ChainCase{"SizeOfAllOnesIsLargeNotNegative", 0xFFFFFFFF, kAsBuilt, 1},
        ChainCase{"SizeBeyondTheFileEndsTheChain", 1 << 20, kAsBuilt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, IndexesAtMostSixtyFourDisksAndSaysWhenMoreFollow) {
  std::vector<Disk> disks;
  for (int seed = 0; seed < 65; ++seed) {
    // A disk without tracks is just its header, so 65 of them make a small image in which disk 64
    // starts at 64 * 688 = 44032.
    Disk disk;
    disk.name = "D" + std::to_string(seed);
    disks.push_back(disk);
  }
  Layout layout;
  open(build(disks, &layout));
  EXPECT_EQ(image.getDiskCount(), 64);
  EXPECT_TRUE(image.hasMoreDisks());
  // The index ends where the first disk that was not taken in begins, here the 65th.
  EXPECT_EQ(image.getIndexEnd(),
            static_cast<std::int64_t>(layout.diskStart[64]));
  ASSERT_TRUE(image.selectDisk(63));
  EXPECT_STREQ(image.getDiskName(), "D63");
  EXPECT_FALSE(image.selectDisk(64));
  // With exactly 64 disks the index is full but nothing follows, so a full index alone must not
  // report more disks.
  disks.pop_back();
  open(build(disks));
  EXPECT_FALSE(image.hasMoreDisks());
}

TEST_F(ReaderTest, FileWithoutACompleteHeaderHoldsNoDisk) {
  // The lengths stand for an empty file, a single byte, and a header that lacks its last byte.
  for (std::size_t length : {0u, 1u, 687u}) {
    open(truncated(build({Disk{}}), length));
    EXPECT_EQ(image.getDiskCount(), 0) << length;
    EXPECT_FALSE(image.selectDisk(0)) << length;
  }
}

// A good disk whose first bytes are overwritten with another format's
// signature: such a file is named and not indexed, whatever follows.
struct Signature {
  const char* name;
  // The rows build this from a pointer and a length, because a plain literal would end at its
  // first zero byte. The Xz signature ends in such a byte and needs all 6.
  std::string bytes;
  // Offset of the signature from the start of the image. The LHA rows use 2, the others 0.
  int at;
  const char* what;
};

class SignatureTest : public ReaderTest,
                      public ::testing::WithParamInterface<Signature> {};

TEST_P(SignatureTest, NamesTheFormatAndIndexesNothing) {
  const Signature& signature = GetParam();
  Bytes bytes = build({standardDisk(2)});
  // Overwrites bytes in place, so the length and the rest of the disk stay valid. The longest
  // signature, 16 bytes at offset 0, still lies within the disk's name, so the size and the track
  // table are intact and can't be why nothing is indexed.
  std::copy(signature.bytes.begin(), signature.bytes.end(),
            bytes.begin() + signature.at);
  open(bytes);
  EXPECT_EQ(image.getDiskCount(), 0);
  ASSERT_NE(image.getForeignFormat(), nullptr);
  EXPECT_STREQ(image.getForeignFormat(), signature.what);
}

// The Xz literal is split in two because a hex escape takes in every hex digit after it: written
// in one piece, the 7 would become part of \xfd.
INSTANTIATE_TEST_SUITE_P(
    Reader, SignatureTest,
    ::testing::Values(
        Signature{"Zip", {"PK\x03\x04", 4}, 0, "a zip archive"},
        Signature{"EmptyZip", {"PK\x05\x06", 4}, 0, "a zip archive"},
        Signature{"Gzip", {"\x1f\x8b", 2}, 0, "a gzip file"},
        Signature{"Bzip2", {"BZh91AY&SY", 10}, 0, "a bzip2 file"},
        Signature{"Xz",
                  {"\xfd"
                   "7zXZ\x00",
                   6},
                  0,
                  "an xz file"},
        Signature{"Zstd", {"\x28\xb5\x2f\xfd", 4}, 0, "a zstd file"},
        Signature{"SevenZip", {"7z\xbc\xaf\x27\x1c", 6}, 0, "a 7z archive"},
        Signature{"Rar", {"Rar!\x1a\x07", 6}, 0, "a RAR archive"},
        Signature{"Lh5", {"-lh5-", 5}, 2, "an LHA archive"},
        Signature{"Lzs", {"-lzs-", 5}, 2, "an LHA archive"},
        Signature{"Mame", {"MESSFLOPPYIMAGE", 15}, 0, "a MAME floppy image"},
        Signature{"Hfe", {"HXCPICFE", 8}, 0, "an HFE image"},
        Signature{"HfeV3", {"HXCHFEV3", 8}, 0, "an HFE image"},
        Signature{"ImageDisk", {"IMD 1.18", 8}, 0, "an ImageDisk image"},
        Signature{"Cpc", {"MV - CPCEMU", 11}, 0, "a CPC disk image"},
        Signature{
            "ExtendedCpc", {"EXTENDED CPC DSK", 16}, 0, "a CPC disk image"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names that only begin like a signature are names.
TEST_F(ReaderTest, ADiskWhoseNameResemblesASignatureIsADisk) {
  // Each name falls short in its own way: PKZIP has other bytes after PK, BZh9 stops before the
  // rest of the bzip2 signature, IMD X has no version, -lh5- stands at offset 0 instead of 2, and
  // MV - CP is cut off.
  for (const char* name : {"PKZIP", "BZh9", "IMD X", "-lh5-", "MV - CP"}) {
    Disk disk = standardDisk(2);
    disk.name = name;
    openAndSelect(build({disk}));
    EXPECT_EQ(image.getForeignFormat(), nullptr) << name;
    EXPECT_STREQ(image.getDiskName(), name);
  }
}

TEST_F(ReaderTest, NameFillingAllSixteenBytesIsKeptWhole) {
  Disk disk;
  disk.name = "ABCDEFGHIJKLMNOPQ";  // one more than the field holds
  openAndSelect(build({disk}));
  // A to P are the 16 characters that fit; the Q must not show up in the name.
  EXPECT_STREQ(image.getDiskName(), "ABCDEFGHIJKLMNOP");
}

TEST_F(ReaderTest, OpenForgetsTheEarlierImage) {
  openAndSelect(build({standardDisk(1), standardDisk(1, 1)}));
  // The new image has one disk with no tracks, so a track table left over from the earlier image
  // would show when the sector is read below.
  open(build({Disk{}}));
  EXPECT_EQ(image.getDiskCount(), 1);
  EXPECT_EQ(image.getSelectedDisk(), -1);
  EXPECT_EQ(image.getMediaType(), -1);
  EXPECT_STREQ(image.getDiskName(), "");
  EXPECT_EQ(sector(0, 0, 0, 1, 1).size(), 0u);

  // This calls the image directly, so it tries a real path in the run from memory too. A failed
  // open must also drop the image that was open before.
  EXPECT_FALSE(image.open((dir.root / "missing.d88").string().c_str()));
  EXPECT_EQ(image.getDiskCount(), 0);
  EXPECT_FALSE(image.selectDisk(0));

  // Opens a good image again so that the null path has something to forget.
  open(build({standardDisk(1)}));
  // A null path counts as success, yet it leaves no disk behind: the return value alone does not
  // say that an image is open.
  EXPECT_TRUE(image.open(nullptr));
  EXPECT_EQ(image.getDiskCount(), 0);
  EXPECT_FALSE(image.selectDisk(0));
}

// Finding one sector.

TEST_F(ReaderTest, FindsEverySectorByItsIdWhateverTheStoredOrder) {
  const Disk disk = standardDisk(3);
  openAndSelect(build({disk}));
  // Three cylinders give tracks 0 to 5, and a track's cylinder and head are track / 2 and track %
  // 2. Track 5, for example, is C 2, H 1.
  for (int track = 0; track < 6; ++track)
    for (int r = 1; r <= 16; ++r)
      ASSERT_TRUE(sameBytes(sector(track, track / 2, track % 2, r, 1),
                            disk.data(track, r)))
          << "track " << track << " R " << r;
}

// The reader keeps where it met each family (C, H, N) of a track; asked for
// more families and tracks than it keeps, in turn and then again, it still
// finds the first sector of each ID, on every track that shares the records.
TEST_F(ReaderTest, FindsTheFirstSectorOfAnIdHoweverManyFamiliesAreAsked) {
  Disk disk;
  // The outer loop stores all 36 IDs once and then all of them again with data of seed 1. The
  // second copy of a sector thus lies 36 records behind the first, and returning it would show in
  // the data.
  for (int copy = 0; copy < 2; ++copy)
    for (int c = 0; c < 12; ++c)
      for (int r = 1; r <= 3; ++r)
        disk.tracks[0].push_back(sectorWith(c, 0, r, 1, 256, copy));
  // Track data starts right after the 688-byte header, so entry 1 now points at the records of
  // track 0.
  disk.trackOffsetOverrides[1] = 688;
  openAndSelect(build({disk}));
  // The first pass asks for 12 families on each of two tracks. The second asks for them again,
  // after later ones may have taken the place of earlier ones in what the reader keeps.
  for (int pass = 0; pass < 2; ++pass)
    for (int track = 0; track < 2; ++track)
      for (int c = 0; c < 12; ++c)
        for (int r = 1; r <= 3; ++r)
          ASSERT_TRUE(sameBytes(sector(track, c, 0, r, 1),
                                sectorPattern(0, 2 * c, r, 256)))
              << "pass " << pass << " track " << track << " C " << c << " R "
              << r;
  // C 12 is a family that the track does not hold at all, while R 4 is absent from a family that
  // it does hold. Both must end as a miss.
  EXPECT_EQ(sector(0, 12, 0, 1, 1).size(), 0u);
  EXPECT_EQ(sector(0, 0, 0, 4, 1).size(), 0u);
}

// Two entries share a track whose first 256 records are all of one of its
// families, more than the reader's index keeps of a walk: a sector behind
// them is still found, the first of its ID.
TEST_F(ReaderTest, FindsASectorBehindMoreThanTheIndexKeeps) {
  Disk disk;
  // These records have size code 1, which stands for 256 bytes, but store only 128. With their
  // 16-byte headers they put 256 * 144 = 36864 bytes ahead of the sectors looked for.
  for (int r = 0; r < 256; ++r)
    disk.tracks[0].push_back(sectorWith(0, 1, r, 1, 128));
  for (int copy = 0; copy < 2; ++copy)
    disk.tracks[0].push_back(sectorWith(0, 0, 5, 1, 256, copy));
  disk.trackOffsetOverrides[1] = 688;
  openAndSelect(build({disk}));
  for (int track = 0; track < 2; ++track) {
    EXPECT_TRUE(
        sameBytes(sector(track, 0, 0, 5, 1), sectorPattern(0, 0, 5, 256)))
        << "track " << track;
    // No record has R 6 in this family. A miss must be certain even though the index does not
    // cover the whole track.
    EXPECT_EQ(sector(track, 0, 0, 6, 1).size(), 0u) << "track " << track;
    // R 255 is the last of the 256 leading records, at the edge of what the index keeps.
    EXPECT_TRUE(sameBytes(sector(track, 0, 1, 255, 1, 128),
                          sectorPattern(0, 1, 255, 128)))
        << "track " << track;
  }
}

// Bytes read through the system's interface, counted.
struct CountedFile {
  const Bytes* bytes;
  std::int64_t read = 0;
};

// Serves the image's reads from the bytes and cuts a request at their end: with 1000 bytes, a read
// of 256 at offset 900 copies 100. The handle is a pointer to the CountedFile, which must stay
// alive as long as the image reads. The unnamed int pointer is left unwritten.
int readCounted(std::intptr_t handle, std::int64_t offset, unsigned char* dest,
                int count, int*) {
  auto* file = reinterpret_cast<CountedFile*>(handle);
  const auto size = static_cast<std::int64_t>(file->bytes->size());
  const int copied = static_cast<int>(
      std::max<std::int64_t>(0, std::min<std::int64_t>(count, size - offset)));
  std::copy_n(file->bytes->begin() + offset, copied, dest);
  // Adds the bytes delivered, not those asked for, so a request reaching past the end does not
  // raise the total.
  file->read += copied;
  return copied;
}

// Every table entry shares one track: ahead of the sectors read, far more
// records of the entries' own families than the reader's fixed index holds
// (C 0-81, H 0 and 1, R 20-29), and filler of another size code, past the
// reader's window. Each sector of the run is still the first of its ID, and
// the whole run reads the track about once, not once a sector.
TEST_F(ReaderTest, ReadsARunBehindAFullIndexInOnePassOfTheTrack) {
  // The track gets 10 * 82 * 2 = 1640 records without data, then 8000 fillers, then the two copies
  // of the 16 sectors. At 16 bytes a record, 154240 bytes come before the first sector read.
  Disk disk;
  for (int r = 20; r < 30; ++r)
    for (int c = 0; c < 82; ++c)
      for (int h = 0; h < 2; ++h)
        disk.tracks[0].push_back(sectorWith(c, h, r, 1, 0));
  // The index is split over C and H, its low 8 bits in C and the rest in H, so no two fillers have
  // the same ID: 7999 becomes C 63, H 31.
  for (int i = 0; i < 8000; ++i)
    disk.tracks[0].push_back(sectorWith(i & 0xFF, i >> 8, 1, 200, 0));
  for (int copy = 0; copy < 2; ++copy)
    for (int r = 1; r <= 16; ++r)
      disk.tracks[0].push_back(sectorWith(5, 1, r, 1, 256, copy));
  for (int track = 1; track < d88::kTrackCount; ++track)
    disk.trackOffsetOverrides[track] = d88::kDiskHeaderSize;
  const Bytes bytes = build({disk});
  CountedFile file{&bytes};
  // Opens through the callbacks instead of the fixture's open, so this test counts its reads the
  // same way in both runs. The last callback does nothing with the handle, because file is a local
  // that ends before the image member does.
  image.openFile({reinterpret_cast<std::intptr_t>(&file), 0,
                  static_cast<std::int64_t>(bytes.size()), readCounted,
                  [](std::intptr_t) {}});
  ASSERT_TRUE(image.selectDisk(0));
  Bytes want;
  for (int r = 1; r <= 16; ++r) {
    // Track 11 is 2 * 5 + 1, the pattern sectorWith used for C 5, H 1. Seed 0 is the first copy.
    const Bytes data = sectorPattern(0, 11, r, 256);
    want.insert(want.end(), data.begin(), data.end());
  }
  EXPECT_TRUE(sameBytes(run(11, 5, 1, 1, 1, 16 * 256), want));
  // Starting over for each of the 16 sectors would read the 154240 leading bytes 16 times, some
  // 2.4 million in all. The image has 688 + 154240 + 8704 = 163632 bytes, so the limit of twice
  // that leaves room for one pass and some repeated reading but not for a walk per sector.
  EXPECT_LT(file.read, 2 * static_cast<std::int64_t>(bytes.size()));
}

TEST_F(ReaderTest, CopiesAtMostTheMaximumLength) {
  const Disk disk = standardDisk(1);
  openAndSelect(build({disk}));
  const Bytes& whole = disk.data(0, 3);
  EXPECT_TRUE(sameBytes(sector(0, 0, 0, 3, 1, 100),
                        Bytes(whole.begin(), whole.begin() + 100)));
  // A limit above the stored 256 bytes gives the whole sector and nothing of the record after it.
  EXPECT_TRUE(sameBytes(sector(0, 0, 0, 3, 1, 1000), whole));
  EXPECT_EQ(sector(0, 0, 0, 3, 1, 0).size(), 0u);
  EXPECT_EQ(sector(0, 0, 0, 3, 1, -1).size(), 0u);
}

TEST_F(ReaderTest, AnEntryAtExactlyTheDiskSizeIsNoTrack) {
  // Some tools mark unused entries so; here a record of the next bytes would
  // stand there.
  Disk disk;
  // With no tracks the disk is 688 bytes long, so entry 4 set to that size points at the first
  // byte after the disk.
  const Bytes body = build({disk});
  disk.trackOffsetOverrides[4] = static_cast<std::int64_t>(body.size());
  Disk holder;
  // C 2, H 0 is the address that belongs to track 4. A reader that took the entry for a track
  // would find a fully matching record there.
  holder.tracks[0] = {sectorWith(2, 0, 1, 1, 256)};
  Layout layout;
  const Bytes record = build({holder}, &layout);
  // Cuts the holder's own disk header off, so that the record itself lands directly behind the
  // first disk.
  const Bytes tail(record.begin() + layout.sectorHeaderStart[0].at(0)[0],
                   record.end());
  openAndSelect(concat({build({disk}), tail}));
  EXPECT_FALSE(image.hasTrack(4));
  EXPECT_EQ(sector(4, 2, 0, 1, 1).size(), 0u);
}

struct MissCase {
  const char* name;
  // A plain function pointer, so the rows can pass only lambdas that capture nothing. It changes
  // the description before the image is built; an empty body leaves the miss to the address asked
  // for.
  void (*damage)(Disk& disk);
  int track, c, h, r, n;

  // Names the row in test listings instead of dumping its bytes.
  friend void PrintTo(const MissCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class SectorMissTest : public ReaderTest,
                       public ::testing::WithParamInterface<MissCase> {};

// Each row damages a good disk so that the sector asked for cannot be read;
// neither readSector nor a run read starting there yields anything.
TEST_P(SectorMissTest, YieldsNothing) {
  Disk disk = standardDisk(2);
  GetParam().damage(disk);
  openAndSelect(build({disk}));
  const MissCase& row = GetParam();
  EXPECT_EQ(sector(row.track, row.c, row.h, row.r, row.n).size(), 0u);
  // A run of 4096 bytes would take 16 sectors. It must not skip the unreadable first one and go on
  // with the next.
  EXPECT_EQ(run(row.track, row.c, row.h, row.r, row.n, 4096).size(), 0u);
}

// The track table has entries 0 to 163, so 164 is the first number past it, and C 82 is the
// cylinder it would have. Track 2 holds C 1, H 0, R 1 to 16 with size code 1; the rows without
// damage each ask for something that differs from this in one value.
INSTANTIATE_TEST_SUITE_P(
    Reader, SectorMissTest,
    ::testing::Values(
        MissCase{"TrackBelowRange", [](Disk&) {}, -1, 0, 0, 1, 1},
        MissCase{"TrackAboveRange", [](Disk&) {}, 164, 82, 0, 1, 1},
        MissCase{"TrackAbsent", [](Disk& d) { d.withTrackAbsent(2); }, 2, 1, 0,
                 1, 1},
        MissCase{"OffsetBeyondDiskSize",
                 [](Disk& d) { d.trackOffsetOverrides[2] = 1 << 20; }, 2, 1, 0,
                 1, 1},
        MissCase{"NegativeOffset",
                 [](Disk& d) { d.trackOffsetOverrides[2] = -16; }, 2, 1, 0, 1,
                 1},
        MissCase{"OffsetIntoTheHeader",
                 [](Disk& d) { d.trackOffsetOverrides[2] = 100; }, 2, 1, 0, 1,
                 1},
        // R 3 is stored first on track 2: even the matching header is refused.
        MissCase{"SectorCountZero",
                 [](Disk& d) { d.tracks[2][0].sectorCount = 0; }, 2, 1, 0, 3,
                 1},
        MissCase{"RecordNotOnTrack", [](Disk&) {}, 2, 1, 0, 17, 1},
        MissCase{"CylinderDiffers", [](Disk&) {}, 2, 0, 0, 1, 1},
        MissCase{"SizeCodeDiffers", [](Disk&) {}, 2, 1, 0, 1, 2},
        // The last header claims one sector, so the search ends before R 16.
        MissCase{"SearchEndsAtTheCountedLastSector",
                 [](Disk& d) { d.tracks[2][0].sectorCount = 1; }, 2, 1, 0, 10,
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, TruncationInsideAHeaderFindsNothing) {
  const Disk disk = standardDisk(1);
  Layout layout;
  const Bytes bytes = build({disk}, &layout);
  // The 6th stored sector of track 1 loses its header's last byte.
  openAndSelect(truncated(bytes, layout.sectorDataStart(0, 1, 5) - 1));
  // Sectors are not stored in the order of R, so the R at position 5 has to come from the
  // description.
  const int r = disk.tracks.at(1)[5].r;
  EXPECT_EQ(sector(1, 0, 1, r, 1).size(), 0u);
  // The five headers before the cut are complete and are still listed, at four bytes each.
  EXPECT_EQ(ids(1, 256).size(), 5u * 4);
}

TEST_F(ReaderTest, TruncationInsideDataCopiesWhatArrived) {
  const Disk disk = standardDisk(1);
  Layout layout;
  const Bytes bytes = build({disk}, &layout);
  // Here the header is complete and 100 of its 256 data bytes follow; the read returns those
  // instead of failing.
  openAndSelect(truncated(bytes, layout.sectorDataStart(0, 1, 5) + 100));
  const int r = disk.tracks.at(1)[5].r;
  const Bytes& whole = disk.data(1, r);
  EXPECT_TRUE(sameBytes(sector(1, 0, 1, r, 1),
                        Bytes(whole.begin(), whole.begin() + 100)));
}

// Runs of sectors.

struct RunCase {
  const char* name;
  bool bothSides;
  int firstSector, lastSector;
  int track, c, h, r;
  // These pieces also set the length asked for, so each row reads exactly up to the end of its
  // last piece.
  std::vector<std::array<int, 3>> pieces;  // track, first R, last R

  friend void PrintTo(const RunCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class RunTest : public ReaderTest,
                public ::testing::WithParamInterface<RunCase> {};

// Each row reads exactly the listed pieces of a 12-cylinder disk, one after
// another.
TEST_P(RunTest, StepsToTheNextSectorAddress) {
  const RunCase& row = GetParam();
  const Disk disk = standardDisk(12);
  openAndSelect(build({disk}));
  image.setBothSides(row.bothSides);
  image.setSectorRange(row.firstSector, row.lastSector);
  Bytes want;
  // The order of the pieces matters: the expected bytes are joined in the order in which the run
  // must reach them.
  for (const auto& [track, first, last] : row.pieces)
    want = concat({want, disk.run(track, first, last)});
  EXPECT_TRUE(sameBytes(
      run(row.track, row.c, row.h, row.r, 1, static_cast<int>(want.size())),
      want));
}

// The first row covers 16 + 16 + 3 = 35 sectors, or 8960 bytes, from C 8, H 0 on track 16 over
// head 1 to the next cylinder. With one side the track goes up by two, 17, 19, 21, and R starts
// again at 1. In the last row R starts again at 3, the first sector of the range, although the run
// began at 4.
INSTANTIATE_TEST_SUITE_P(
    Reader, RunTest,
    ::testing::Values(RunCase{"BothSidesGoesToHeadOneThenTheNextCylinder",
                              true,
                              1,
                              16,
                              16,
                              8,
                              0,
                              1,
                              {{16, 1, 16}, {17, 1, 16}, {18, 1, 3}}},
                      RunCase{"OneSideStaysOnItsHead",
                              false,
                              1,
                              16,
                              17,
                              8,
                              1,
                              9,
                              {{17, 9, 16}, {19, 1, 16}, {21, 1, 2}}},
                      RunCase{"SectorRangeBoundsEachTrack",
                              true,
                              3,
                              5,
                              0,
                              0,
                              0,
                              4,
                              {{0, 4, 5}, {1, 3, 5}, {2, 3, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, RunEndsWithAPartialLastChunk) {
  const Disk disk = standardDisk(1);
  openAndSelect(build({disk}));
  const Bytes both = disk.run(0, 1, 2);
  // 300 bytes are one full sector of 256 and the first 44 of the next.
  EXPECT_TRUE(sameBytes(run(0, 0, 0, 1, 1, 300),
                        Bytes(both.begin(), both.begin() + 300)));
}

TEST_F(ReaderTest, RunEndsAtTheFirstMissingRecord) {
  Disk disk = standardDisk(1);
  disk.withTrackRecords(0, 1, 9);
  openAndSelect(build({disk}));
  // The run asks for 4096 bytes but gets 9 * 256 = 2304: it stops at R 10 and does not look for a
  // later sector.
  EXPECT_TRUE(sameBytes(run(0, 0, 0, 1, 1, 4096), disk.run(0, 1, 9)));
}

TEST_F(ReaderTest, RunEndsBeforeASectorShorterThanItsChunk) {
  Disk disk = standardDisk(1);
  // The size code still says 256 bytes, but only 128 are stored.
  for (Sector& s : disk.tracks[0])
    if (s.r == 4) s.data.resize(128);
  openAndSelect(build({disk}));
  Bytes got(4096, 0xEE);
  // Calls the reader directly, because run would cut off what lies beyond the returned count. The
  // count covers the three full sectors, 768 bytes, and leaves out the 128 bytes of the short one
  // even though they are in the buffer.
  EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, got.data(), 4096), 3 * 256);
  // What the short sector did deliver is in place; the rest is untouched.
  EXPECT_TRUE(sameBytes(Bytes(got.begin(), got.begin() + 3 * 256 + 128),
                        concat({disk.run(0, 1, 3), disk.data(0, 4)})));
  EXPECT_EQ(got[3 * 256 + 128], 0xEE);
}

TEST_F(ReaderTest, RunOfOtherSizeCodes) {
  Disk disk;
  // A sector has 128 << N bytes: 128 for size code 0 and 1024 for 3. The reads below therefore
  // take 512 / 128 = 4 and 2048 / 1024 = 2 sectors.
  for (int r = 1; r <= 16; ++r)
    disk.tracks[0].push_back(sectorWith(0, 0, r, 0, 128));
  for (int r = 1; r <= 2; ++r)
    disk.tracks[1].push_back(sectorWith(0, 1, r, 3, 1024));
  openAndSelect(build({disk}));
  EXPECT_TRUE(sameBytes(run(0, 0, 0, 1, 0, 512), disk.run(0, 1, 4)));
  EXPECT_TRUE(sameBytes(run(1, 0, 1, 1, 3, 2048), disk.run(1, 1, 2)));
}

TEST_F(ReaderTest, RejectsSizeCodesWithoutAPositiveLengthAndEmptyLengths) {
  Disk disk = standardDisk(1);
  openAndSelect(build({disk}));
  // 24 is the first code whose length does not fit an int: 128 << 23 is 1073741824, and one more
  // step gives 2147483648. Negative codes have no valid shift.
  for (int n : {-1, 24, 31, INT_MAX, INT_MIN}) {
    Bytes got(16, 0xEE);
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, n, got.data(), 16), 0) << n;
    EXPECT_EQ(got, Bytes(16, 0xEE)) << n;
  }
  for (int length : {0, -1, INT_MIN}) {
    // One byte is enough as a buffer, since nothing may be written for these lengths.
    unsigned char untouched = 0xEE;
    EXPECT_EQ(image.readSectors(0, 0, 0, 1, 1, &untouched, length), 0)
        << length;
    EXPECT_EQ(untouched, 0xEE);
  }
}

// Listing sector IDs.

Bytes idsOf(const std::vector<Sector>& sectors, std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i)
    for (int byte : {sectors[i].c, sectors[i].h, sectors[i].r, sectors[i].n})
      out.push_back(static_cast<unsigned char>(byte));
  return out;
}

TEST_F(ReaderTest, ListsIdsInStoredOrderWithinTheMaximumLength) {
  const Disk disk = standardDisk(2);
  openAndSelect(build({disk}));
  const auto& sectors = disk.tracks.at(3);
  EXPECT_TRUE(sameBytes(ids(3, 1000), idsOf(sectors, 16)));
  // Ten bytes hold two IDs of four bytes; the two bytes left over must not get part of a third.
  EXPECT_TRUE(sameBytes(ids(3, 10), idsOf(sectors, 2)));
  EXPECT_EQ(ids(3, 3).size(), 0u);
  EXPECT_EQ(ids(3, -4).size(), 0u);
  // Without a limit that binds, the count in the headers ends the listing.
  Bytes all(16 * 4);
  // The buffer has just 64 bytes, so the call depends on the listing ending by itself after the 16
  // sectors.
  EXPECT_EQ(image.readSectorIds(2, all.data(), INT_MAX), 16 * 4);
  EXPECT_TRUE(sameBytes(all, idsOf(disk.tracks.at(2), 16)));
  EXPECT_EQ(ids(164, 64).size(), 0u);
}

TEST_F(ReaderTest, ListingStopsAtTheCountedLastSectorOrACountOfZero) {
  Disk disk = standardDisk(1);
  // A count of zero ends the listing before its own header: the sixth header has it, so five IDs
  // remain. The count of 3 in the third header of track 1 ends the listing after that header,
  // which gives three.
  disk.tracks[0][5].sectorCount = 0;
  disk.tracks[1][2].sectorCount = 3;
  openAndSelect(build({disk}));
  EXPECT_TRUE(sameBytes(ids(0, 64), idsOf(disk.tracks[0], 5)));
  EXPECT_TRUE(sameBytes(ids(1, 64), idsOf(disk.tracks[1], 3)));
}

// Images as real tools wrote them, quirks and all. Each row gives a good
// disk a quirk and may put more after it; reads must then give back the
// disk as its description says: the tracks it names, and the sectors each
// track holds in stored order.

enum class After { nothing, zeroPadding, secondDisk };

struct QuirkCase {
  const char* name;
  int cylinders;
  // Changes the description itself, so the expected tracks and sectors already include the quirk.
  // What it changes outside the tracks, such as a size field, must not alter what is read.
  void (*quirk)(Disk& disk);
  After after;
  int diskCount;
  // How many track table entries the reader should find in the header, 164 or 160.
  int tableEntries;

  friend void PrintTo(const QuirkCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class QuirkTest : public ReaderTest,
                  public ::testing::WithParamInterface<QuirkCase> {};

// The data of the first sector on the track with that ID: what reads take.
const Bytes& firstWithId(const std::vector<Sector>& sectors, const Sector& s) {
  for (const Sector& other : sectors)
    if (other.c == s.c && other.h == s.h && other.r == s.r && other.n == s.n)
      return other.data;
  return s.data;
}

TEST_P(QuirkTest, ReadsWhatIsThere) {
  const QuirkCase& row = GetParam();
  Disk first = standardDisk(row.cylinders);
  row.quirk(first);
  Bytes bytes = build({first});
  // 1024 zero bytes are more than the 688 of a header, so what follows the disk is long enough to
  // be one, with a size of zero. It must not count as a second disk.
  if (row.after == After::zeroPadding) bytes.resize(bytes.size() + 1024, 0);
  if (row.after == After::secondDisk)
    bytes = concat({bytes, build({standardDisk(2, 1)})});
  open(bytes);
  EXPECT_EQ(image.getDiskCount(), row.diskCount);
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_EQ(image.getTableEntries(), row.tableEntries);
  // Goes over the whole table, so an entry wrongly taken for a track shows up as well as one
  // wrongly left out.
  for (int track = 0; track < d88::kTrackCount; ++track)
    EXPECT_EQ(image.hasTrack(track), first.tracks.count(track) == 1)
        << "track " << track;
  for (const auto& [track, sectors] : first.tracks) {
    EXPECT_TRUE(sameBytes(ids(track, 4096), idsOf(sectors, sectors.size())))
        << "track " << track;
    // The limit of 65535 lies above every stored length here, so a sector with 512 bytes of data
    // under size code 1 must come back whole.
    for (const Sector& s : sectors)
      EXPECT_TRUE(sameBytes(sector(track, s.c, s.h, s.r, s.n, 65535),
                            firstWithId(sectors, s)))
          << "track " << track << " R " << s.r;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, QuirkTest,
    ::testing::Values(
        // Older tools: a 672-byte header whose first track follows 160
        // entries; the next four words are that track's first header.
        QuirkCase{"TableOf160Entries", 80,
                  [](Disk& d) { d.tableEntries = 160; }, After::nothing, 1,
                  160},
        QuirkCase{"UnusedEntriesAtTheDiskEnd", 2,
                  [](Disk& d) { d.absentEntriesAtDiskEnd = true; },
                  After::secondDisk, 2, 164},
        QuirkCase{"DiskSizeZero", 2, [](Disk& d) { d.diskSizeOverride = 0; },
                  After::nothing, 1, 164},
        QuirkCase{"DiskSizeBelowAHeader", 2,
                  [](Disk& d) { d.diskSizeOverride = 600; }, After::nothing, 1,
                  164},
        QuirkCase{"ZeroPaddingAfterTheLastDisk", 2, [](Disk&) {},
                  After::zeroPadding, 1, 164},
        QuirkCase{"DiskSizeOf2To31", 2,
                  [](Disk& d) { d.diskSizeOverride = std::int64_t{1} << 31; },
                  After::nothing, 1, 164},
        // Several readers correct counts stored byte-swapped; each track
        // ends where the next begins all the same.
        QuirkCase{"ByteSwappedCounts", 2,
                  [](Disk& d) {
                    // 0x1000 is 16, or 0x0010, with its two bytes swapped. Read as it stands, it
                    // claims 4096 sectors on a track of 16.
                    for (int track = 0; track < 4; ++track)
                      d.withSectorCount(track, 0x1000);
                  },
                  After::nothing, 1, 164},
        QuirkCase{"OneCountTooBig", 2,
                  [](Disk& d) { d.withSectorCount(1, 17); }, After::nothing, 1,
                  164},
        QuirkCase{"DuplicateIdWhoseFirstIsFlagged", 2,
                  [](Disk& d) {
                    // Taken by value, because the insert below may move the track's sectors and
                    // leave a reference dangling. Its other data, all 0xAB, shows which of the two
                    // sectors a read returned, and firstWithId picks the expected one by stored
                    // order.
                    Sector copy = d.sector(1, 5);
                    copy.status = 0xB0;
                    copy.data = Bytes(256, 0xAB);
                    d.tracks[1].insert(d.tracks[1].begin() + 3, copy);
                  },
                  After::nothing, 1, 164},
        QuirkCase{"ShortAndLongData", 2,
                  [](Disk& d) {
                    // Both sectors keep size code 1, for 256 bytes, while storing 128 and 512.
                    // Finding the records behind them depends on the stored data length, not on
                    // the code.
                    d.sector(0, 3).data.resize(128);
                    d.sector(0, 4).data = sectorPattern(0, 0, 4, 512);
                  },
                  After::nothing, 1, 164},
        QuirkCase{"EntriesOfNoTrack", 3,
                  [](Disk& d) {
                    // A disk of 3 cylinders has tracks 0 to 5, so entry 7 belongs to no track from
                    // the start. Offset 100 lies within the 688-byte header, and 0xFFFFFFFF lies
                    // beyond any image built here.
                    d.withTrackAbsent(2).withTrackAbsent(4).withTrackAbsent(7);
                    d.trackOffsetOverrides[4] = 100;  // into the header
                    d.trackOffsetOverrides[7] = 0xFFFFFFFF;
                  },
                  After::nothing, 1, 164},
        QuirkCase{"OneEntryPerCylinderOnOneSide", 40,
                  [](Disk& d) { d = singleSidedDisk(40); }, After::nothing, 1,
                  164}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole sector headers and what the imaging machine recorded.

std::vector<d88::SectorHeader> headersOf(D88Image& image, int track) {
  std::vector<d88::SectorHeader> headers;
  image.visitSectorHeaders(
      track,
      [](void* context, const d88::SectorHeader& header, std::int64_t) {
        static_cast<std::vector<d88::SectorHeader>*>(context)->push_back(
            header);
        return true;
      },
      &headers);
  return headers;
}

// The header the builder wrote for the sector, field by field.
void expectHeader(const d88::SectorHeader& got, const Sector& want,
                  int sectorCount) {
  EXPECT_EQ(got.c, want.c);
  EXPECT_EQ(got.h, want.h);
  EXPECT_EQ(got.r, want.r);
  EXPECT_EQ(got.n, want.n);
  // The count is passed in by the caller because it describes the whole track, not this one
  // sector.
  EXPECT_EQ(got.sectorCount, sectorCount);
  EXPECT_EQ(got.density, want.density);
  EXPECT_EQ(got.deletedMark, want.deletedMark);
  EXPECT_EQ(got.status, want.status);
  // The length of the data really stored, which may differ from what size code N stands for.
  EXPECT_EQ(got.dataSize, static_cast<int>(want.data.size()));
  // A deleted mark or a status other than zero flags a sector; an unusual density alone does not.
  EXPECT_EQ(got.flagged(), want.deletedMark != 0 || want.status != 0);
}

struct HeaderCase {
  const char* name;
  int track;
  int listed;  // how many of the track's 16 headers the listing gives
  void (*damage)(Disk& disk);
  bool truncateLastHeader;

  friend void PrintTo(const HeaderCase& row, std::ostream* out) {
    *out << row.name;
  }
};

class HeaderListingTest : public ReaderTest,
                          public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderListingTest, GivesEachHeaderAsTheBuilderWroteIt) {
  const HeaderCase& row = GetParam();
  Disk disk = standardDisk(2);
  row.damage(disk);
  Layout layout;
  Bytes bytes = build({disk}, &layout);
  // Track 3 is the last of the two cylinders and 15 its last stored position. Keeping 15 of that
  // header's 16 bytes leaves 15 complete headers on the track.
  if (row.truncateLastHeader)
    bytes = truncated(bytes, layout.sectorHeaderStart[0][3][15] + 15);
  openAndSelect(bytes);
  const std::vector<d88::SectorHeader> headers = headersOf(image, row.track);
  // This has to be an ASSERT: with fewer headers than expected, the loop below would read past the
  // end of the vector.
  ASSERT_EQ(headers.size(), static_cast<std::size_t>(row.listed));
  for (int i = 0; i < row.listed; ++i)
    expectHeader(headers[i], disk.tracks.at(row.track)[i], 16);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, HeaderListingTest,
    ::testing::Values(HeaderCase{"NothingFlagged", 2, 16, [](Disk&) {}, false},
                      HeaderCase{"FlagsOnOneSector", 1, 16,
                                 [](Disk& d) {
                                   Sector& flagged = d.tracks[1][6];
                                   flagged.density = 0x40;
                                   flagged.deletedMark = 0x10;
                                   flagged.status = 0xB0;
                                 },
                                 false},
                      HeaderCase{"TruncatedLastHeader", 3, 15, [](Disk&) {},
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReaderTest, VisitingEndsWhenTheVisitorSaysSo) {
  openAndSelect(build({standardDisk(1)}));
  int seen = 0;
  const D88Image::Walk walk = image.visitSectorHeaders(
      0,
      [](void* context, const d88::SectorHeader&, std::int64_t) {
        // Increments first and then compares, so the third call returns false. The header that
        // stops the walk still counts as visited, hence 3 and not 2.
        return ++*static_cast<int*>(context) < 3;
      },
      &seen);
  EXPECT_EQ(walk.visited, 3);
  EXPECT_EQ(walk.end, D88Image::WalkEnd::stopped);
  EXPECT_EQ(seen, 3);
  // Track 164 is out of range and has no headers, so the null visitor is not called.
  EXPECT_EQ(image.visitSectorHeaders(164, nullptr, nullptr).visited, 0);
}

TEST_F(ReaderTest, RunLogsTheSectorsItCopiedInReadOrder) {
  Disk disk = standardDisk(10);
  disk.sector(16, 3).status = 0xB0;
  disk.sector(17, 1).deletedMark = 0x10;  // read: the run goes on to head 1
  disk.sector(16, 4).data.resize(100);    // copied, but ends the run
  d88::SectorHeader entries[8];
  std::int64_t offsets[8];
  int lengths[8];
  // The log starts with 99 where a fresh one has 0; the read must set the count anew instead of
  // adding to it.
  D88Image::SectorLog log{entries, 8, 99, {}, offsets, lengths};
  Layout layout;
  Bytes got(4096);
  openAndSelect(build({disk}, &layout));
  // The return value and the log differ on purpose: 768 bytes are three full sectors, while the
  // log also lists the fourth, of which 100 bytes were copied.
  EXPECT_EQ(image.readSectors(16, 8, 0, 1, 1, got.data(), 4096, &log), 768);
  ASSERT_EQ(log.count, 4);
  const auto& stored = disk.tracks.at(16);
  for (int r = 1; r <= 4; ++r) {
    expectHeader(entries[r - 1], disk.sector(16, r), 16);
    EXPECT_EQ(lengths[r - 1], r < 4 ? 256 : 100);
    // The log follows the order of reading, by R, but the layout lists offsets in stored order.
    // The position of each R on the track links the two.
    const auto position =
        std::find_if(stored.begin(), stored.end(),
                     [&](const Sector& s) { return s.r == r; }) -
        stored.begin();
    EXPECT_EQ(offsets[r - 1],
              static_cast<std::int64_t>(layout.sectorHeaderStart[0].at(16).at(
                  static_cast<std::size_t>(position))));
  }

  // Gives R 4 its full length again. The second read starts at R 16 and so goes straight on to R 1
  // of track 17, whose deleted mark must not stop it.
  disk.sector(16, 4).data.resize(256);
  openAndSelect(build({disk}));
  // This log has room for just two entries, exactly what 512 bytes need, and null in place of the
  // two arrays for offsets and lengths, which are optional.
  log = {entries, 2, 0, {}, nullptr, nullptr};
  EXPECT_EQ(image.readSectors(16, 8, 0, 16, 1, got.data(), 512, &log), 512);
  ASSERT_EQ(log.count, 2);
  expectHeader(entries[0], disk.sector(16, 16), 16);
  expectHeader(entries[1], disk.sector(17, 1), 16);
}

TEST_F(ReaderTest, SelectionGivesTheDiskHeaderFields) {
  Disk first = standardDisk(1, 0);
  first.writeProtect = 0x10;
  Layout layout;
  open(build({first, standardDisk(2, 1)}, &layout));
  EXPECT_EQ(image.getWriteProtect(), -1);
  ASSERT_TRUE(image.selectDisk(1));
  EXPECT_EQ(image.getDiskOffset(), static_cast<int>(layout.diskStart[1]));
  // The disk ends with the last record of track 3: its 16-byte header and 256 bytes of data.
  // Subtracting the disk's start turns the file position into a size.
  EXPECT_EQ(image.getDiskSize(),
            static_cast<int>(layout.sectorHeaderStart[1][3].back() + 16 + 256 -
                             layout.diskStart[1]));
  EXPECT_EQ(image.getWriteProtect(), 0);
  EXPECT_TRUE(image.hasTrack(3));
  EXPECT_FALSE(image.hasTrack(4));
  // Track offsets count from the start of their disk, so this is 688 even though disk 1 begins
  // further into the file.
  EXPECT_EQ(image.getTrackOffset(0), 688);
  ASSERT_TRUE(image.selectDisk(0));
  EXPECT_EQ(image.getWriteProtect(), 0x10);
  EXPECT_EQ(image.getTrackOffset(-1), 0);
}

// A stream whose first read fails and whose later ones work, as a disk that
// recovers would: the error indicator the failure left set must not make
// the real end of the stream read as another failure.
#ifdef __GLIBC__
struct FlakyStream {
  Bytes bytes;
  std::size_t at;
  bool failed;
};

ssize_t readFlaky(void* cookie, char* dest, std::size_t size) {
  auto* flaky = static_cast<FlakyStream*>(cookie);
  if (!flaky->failed) {
    // Set before returning, so that exactly one read fails and every later one delivers data.
    flaky->failed = true;
    errno = EIO;
    return -1;
  }
  // The subtraction can't wrap around, because seekFlaky refuses positions past the end and reads
  // stop there. At the end the count is 0, which stdio takes as the end of the stream.
  const std::size_t count = std::min(size, flaky->bytes.size() - flaky->at);
  std::memcpy(dest, flaky->bytes.data() + flaky->at, count);
  flaky->at += count;
  return static_cast<ssize_t>(count);
}

int seekFlaky(void* cookie, off64_t* offset, int whence) {
  auto* flaky = static_cast<FlakyStream*>(cookie);
  const auto size = static_cast<off64_t>(flaky->bytes.size());
  const off64_t base = whence == SEEK_END   ? size
                       : whence == SEEK_CUR ? static_cast<off64_t>(flaky->at)
                                            : 0;
  // A position equal to the size is allowed, since seeking to the end is how a stream's length can
  // be found.
  if (base + *offset < 0 || base + *offset > size) return -1;
  // fopencookie requires the new position to be passed back through offset, so the line below
  // matters as much as the change to at.
  flaky->at = static_cast<std::size_t>(base + *offset);
  *offset = static_cast<off64_t>(flaky->at);
  return 0;
}
#endif

TEST(ByteSourceTest, AFailedReadDoesNotMakeTheRealEndAFailure) {
#ifndef __GLIBC__
  GTEST_SKIP() << "no custom streams on this system";
#else
  FlakyStream flaky{bytesOf("0123456789"), 0, false};
  // The cookie functions are read, write, seek and close; the stream needs no write or close. The
  // stream keeps a pointer to flaky, which is declared before source and therefore outlives it.
  std::FILE* stream =
      fopencookie(&flaky, "rb", {readFlaky, nullptr, seekFlaky, nullptr});
  ASSERT_NE(stream, nullptr);
  d88::ByteSource source;
  source.openStream(stream);
  unsigned char got[4] = {};
  // The first read hits the failure: nothing is copied and the error is reported as EIO, not as an
  // end of the data.
  EXPECT_EQ(source.copy(0, got, 4), 0);
  EXPECT_EQ(source.getLastError(), EIO);
  // Two of the ten bytes remain at offset 8, so the copy is short because the data ends. The error
  // must be 0 again, although the stream failed earlier.
  EXPECT_EQ(source.copy(8, got, 4), 2);
  EXPECT_EQ(source.getLastError(), 0);
  EXPECT_TRUE(sameBytes(Bytes(got, got + 2), bytesOf("89")));
#endif
}

std::string dataSha1(D88Image& image) {
  unsigned char digest[d88::Sha1::kDigestSize];
  // EXPECT and not ASSERT, because this function returns a value.
  EXPECT_TRUE(d88::diskDataSha1(image, digest));
  // Two hex digits for each byte and one for the terminator: 41 characters for the 20 bytes of a
  // SHA-1.
  char text[2 * sizeof digest + 1];
  d88::toHex(digest, sizeof digest, text);
  return text;
}

TEST_F(ReaderTest, OneDiskInAnyContainerHasOneDataDigest) {
  const Disk good = standardDisk(4);
  // Computed from the description and not through the reader, so a digest that is wrong in the
  // same way for every container would still show.
  const std::string want = dataSha1Of(good);
  const struct {
    const char* name;
    void (*change)(Disk&);
  } containers[] = {
      {"as built", [](Disk&) {}},
      {"another name", [](Disk& d) { d.name = "OTHER NAME"; }},
      {"write protected", [](Disk& d) { d.writeProtect = 0x10; }},
      {"another medium", [](Disk& d) { d.mediaType = 0x20; }},
      {"160-entry table", [](Disk& d) { d.tableEntries = 160; }},
      {"tracks backwards, padded",
       [](Disk& d) {
         d.tracksStoredBackwards = true;
         d.paddingAfterTrack = 100;
       }},
  };
  for (const auto& row : containers) {
    // Each row changes a fresh copy, so the changes do not add up.
    Disk disk = good;
    row.change(disk);
    openAndSelect(build({disk}));
    EXPECT_EQ(dataSha1(image), want) << row.name;
  }
  // As the second disk, good lies at other file offsets and follows foreign data, neither of which
  // may enter its digest.
  open(build({standardDisk(2, 5), good}));
  ASSERT_TRUE(image.selectDisk(1));
  EXPECT_EQ(dataSha1(image), want) << "disk 1 of two";
}

TEST_F(ReaderTest, AnyChangeOfASectorChangesTheDataDigest) {
  const Disk good = standardDisk(4);
  openAndSelect(build({good}));
  const std::string before = dataSha1(image);
  // Each change is as small as its kind allows for: R 17 is used by no other sector of the track,
  // and the data change flips one bit of the last of 256 bytes, so a digest that left out the end
  // of a sector would be caught.
  const struct {
    const char* name;
    void (*change)(Sector&);
  } changes[] = {
      {"an ID byte", [](Sector& s) { s.r = 17; }},
      {"a flag", [](Sector& s) { s.status = 0xB0; }},
      {"a data byte", [](Sector& s) { s.data[255] ^= 1; }},
  };
  for (const auto& row : changes) {
    Disk disk = good;
    row.change(disk.sector(5, 9));
    // Compares two results of different origin: the reader's digest of the good disk and the one
    // computed from the changed description. The check below then ties the reader to the changed
    // disk as well.
    EXPECT_NE(dataSha1Of(disk), before) << row.name;
    openAndSelect(build({disk}));
    EXPECT_EQ(dataSha1(image), dataSha1Of(disk)) << row.name;
  }
}

}  // namespace

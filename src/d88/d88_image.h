// Read-only access to the disks of a D88 image file.
//
// Open an image (a file, a stream, or bytes in memory), select one of its
// disks, then read sectors of that disk by their ID bytes. Every read returns
// the number of bytes it delivered; 0 means nothing was read. The reader
// prints nothing, and allocates only for a track that holds more sectors of
// its families than its fixed index keeps (sector_index.h); a file is read
// through a window of its own (a fixed buffer of 64 KiB, so keep the reader
// off small stacks),
// and every walk, index and result is the same over each kind of source.
// Where it has met the sectors of a track it remembers (sector_index.h), so
// that the look-ups of a run walk each track once.
//
// Images as real tools wrote them are read as they are:
// - the track table ends where the first track begins: a header whose
//   lowest track offset lies in 0x2A0 to 0x2AF has 160 entries, else 164;
// - a table entry names a track only when it points past the table and
//   below the disk's size, so an entry equal to the size marks no track;
// - a track ends where the next one of its disk begins, or at the disk's
//   end, whatever its sector count says;
// - a disk size field below one header's length is no size: the first disk
//   then runs to the end of the file, and a later one ends the index there.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88/byte_source.h"
#include "d88/d88_layout.h"
#include "d88/sector_index.h"

class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Closes any open image and forgets its disks, then opens and indexes the
  // file at path, named in the C library's encoding. A null path only
  // closes. False when the path cannot be opened for reading; the reader is
  // then closed.
  bool open(const char* path);

  // The same over a stream opened for reading, which the reader then owns
  // and closes; it is read by position from its start.
  void openStream(std::FILE* stream);

  // The same over a file the system opened (see byte_source.h), which the
  // reader then closes.
  void openFile(const d88::FileAccess& access);

  // The same over bytes the caller holds, which must stay until the reader
  // is closed or opens another image.
  void openMemory(const unsigned char* bytes, std::size_t size);

  // The same over bytes the reader then holds: it gives them to release when
  // it is closed or opens another image.
  void openHeldMemory(unsigned char* bytes, std::size_t size,
                      void (*release)(void* bytes));

  // Loads the header of disk `index` (0 = first in the file).
  bool selectDisk(int index);

  // The sector numbers (R) a track runs from and to, for run reads.
  void setSectorRange(int first, int last);

  // Whether run reads go on to the other head of a cylinder before the next
  // cylinder (true), or stay on one head (false).
  void setBothSides(bool flag);

  // Copies the data of the sector with ID (c, h, r, n) on the track, at most
  // maxLength bytes: the first sector of the track with that ID.
  int readSector(int track, int c, int h, int r, int n, unsigned char* dest,
                 int maxLength);

  // Reads the sector header that starts at offset in the file (as a walk
  // hands it on) into *header and copies at most maxLength bytes of its
  // data: a later sector with the same ID as an earlier one is read so.
  // 0, with *header zeroed, when the header does not arrive whole.
  int readSectorAt(std::int64_t offset, d88::SectorHeader* header,
                   unsigned char* dest, int maxLength);

  // Reads length bytes from consecutive sectors starting at the given ID,
  // 128 << n bytes each. Stops before the first sector that is missing or
  // shorter than its share; the count covers only whole shares.
  int readSectors(int track, int c, int h, int r, int n, unsigned char* dest,
                  int length);

  // Why a run read stopped before its length.
  enum class RunStop {
    none,        // it did not: every share was read whole
    noTrack,     // the track table names no such track
    notOnTrack,  // the track holds no sector with the ID
    shortData,   // the sector's data is shorter than its share
    fileEnd,     // the file ends before the sector or its data does
    readError,   // the system could not read the image (getLastError)
  };

  // Where a run stopped short: the address it sought and why.
  struct StopPoint {
    RunStop why;
    int track;
    d88::SectorId id;
    int dataSize;  // of the sector that was short, for shortData
    int error;     // the system's error number, for readError
  };

  // The headers of the sectors a run copied data from, in the order read,
  // the last one included when it came short, as many as capacity holds;
  // where each lies, and where the run stopped.
  struct SectorLog {
    d88::SectorHeader* entries;
    int capacity;
    int count;       // set by the run
    StopPoint stop;  // set by the run
    // Where each logged header starts in the file, when not null: as many
    // as entries.
    std::int64_t* offsets;
    // How many bytes of each logged sector's data reached the destination
    // (fewer than its share for the last, when it came short), when not
    // null: as many as entries.
    int* lengths;
  };

  // Moves a run's address on to the next sector, as readSectors steps: past
  // the last sector number of the range to the first on the next track.
  void stepToNextSector(int* track, int* c, int* h, int* r) const;

  // readSectors that also logs what it read and where it stopped.
  int readSectors(int track, int c, int h, int r, int n, unsigned char* dest,
                  int length, SectorLog* log);

  // Lists the IDs (C, H, R, N: 4 bytes each) of the track's sectors in stored
  // order, as many as fit in maxLength. The listing ends after the header
  // whose position is its own sector count less one, at a count of 0 (that
  // header is not listed), at the track's end, or where a header or its data
  // is cut short.
  int readSectorIds(int track, unsigned char* dest, int maxLength);

  // How a walk of a track's sector headers ended.
  enum class WalkEnd {
    noTrack,    // nothing to walk
    counted,    // after the header whose position is its count less one
    zeroCount,  // at a header whose sector count is 0 (not visited)
    trackEnd,   // the next header would end past the track's end (unread)
    fileEnd,    // a header or a visited sector's data is cut short
    readError,  // the system could not read the image (getLastError)
    stopped,    // the visitor asked to stop
  };
  struct Walk {
    int visited;
    WalkEnd end;
    std::int64_t endOffset;  // file offset where the walk stopped
  };

  // Calls visit with each whole sector header of the track in stored order,
  // and the file offset it starts at, ending where readSectorIds ends or as
  // soon as visit returns false.
  using SectorVisitor = bool (*)(void* context, const d88::SectorHeader&,
                                 std::int64_t offset);
  Walk visitSectorHeaders(int track, SectorVisitor visit, void* context);

  // Copies up to count bytes of the file from position on; fewer where the
  // file ends or cannot be read (getLastError says which). A visitor of a
  // walk may call it.
  int readBytesAt(std::int64_t position, unsigned char* dest, int count);

  int getDiskCount() const { return diskCount; }
  int getMediaType() const { return mediaType; }
  const char* getDiskName() const { return diskName; }
  int getSelectedDisk() const { return selectedDisk; }

  // The open file's length in bytes, and where the index of its disks ended:
  // the end of the last disk indexed, or the start of the bytes after it
  // that hold no disk. Whether a 65th whole disk header follows the 64
  // indexed ones.
  std::int64_t getFileSize() const { return fileSize; }
  std::int64_t getIndexEnd() const { return indexEnd; }
  bool hasMoreDisks() const { return moreDisks; }

  // What the open file is when its first bytes carry the signature of
  // another format ("a zip archive"; see foreign_format.h), else null. Such
  // a file is not indexed: it holds no disk.
  const char* getForeignFormat() const { return foreign; }

  // The selected disk: its offset in the file, its disk size field as stored,
  // the size it is taken to have, its write-protect byte and the length of
  // its track table (-1, 0, 0, -1 and 0 when no disk is selected).
  std::int64_t getDiskOffset() const { return diskBase; }
  std::uint32_t getDiskSize() const { return diskSize; }
  std::int64_t getDiskExtent() const { return diskExtent; }
  int getWriteProtect() const { return writeProtect; }
  int getTableEntries() const { return tableEntries; }

  // Whether the selected disk's track table names the track, and the entry
  // itself (0 outside the table).
  bool hasTrack(int track) const;
  std::uint32_t getTrackOffset(int track) const;

  // Where the track's bytes lie in the file: from its first header up to
  // where the next track of the disk begins, or the disk ends. False when
  // the table names no such track.
  bool getTrackExtent(int track, std::int64_t* start, std::int64_t* end) const;

  // Why the last failed open, seek or read of the image failed: the system's
  // error number, or 0 when it met the end of the file or nothing has failed
  // since the last open.
  int getLastError() const { return lastError; }

 private:
  // Whether a sector was found, and if not, why.
  using Lookup = RunStop;

  void close();
  void forgetSelection();
  void indexSource();
  void indexDisks();
  bool readDiskHeader(std::int64_t offset, unsigned char* header);
  bool loadDiskHeader(int index, unsigned char* header);
  void loadTrackTable(const unsigned char* header);
  void findTrackEnds();
  bool seekTrack(int track);
  template <typename OnHeader>
  Walk walkTrack(int track, OnHeader onHeader);
  WalkEnd failedReadEnd() const;
  Lookup findSector(int track, int c, int h, int r, int n,
                    d88::SectorHeader* found, std::int64_t* offset);
  Lookup walkToSector(int track, const d88::SectorId& id,
                      d88::SectorHeader* found, std::int64_t* offset);
  Lookup lookUpInWalk(const d88::IndexedWalk& walk, int track,
                      const d88::SectorId& id, d88::SectorHeader* found,
                      std::int64_t* offset);
  static Lookup missOf(WalkEnd end);
  int copySector(int track, int c, int h, int r, int n, unsigned char* dest,
                 int maxLength, d88::SectorHeader* found, std::int64_t* offset,
                 Lookup* lookup);
  bool readSectorHeader(d88::SectorHeader* header);
  bool seekTo(std::int64_t position);
  int copyBytes(unsigned char* dest, int count);
  bool readBytes(unsigned char* dest, int count);
  void skipBytes(int count);

  // Widest first, so that the fields pack without holes.
  d88::ByteSource source;
  d88::SectorIndex index;
  std::int64_t diskOffsets[d88::kMaxDisks];
  std::int64_t fileSize;
  std::int64_t indexEnd;
  std::int64_t diskExtent;
  std::int64_t diskBase;
  std::int64_t trackEnds[d88::kTrackCount];
  // Where the next header or data is taken from.
  std::int64_t cursor;
  const char* foreign;
  std::uint32_t trackOffsets[d88::kTrackCount];
  std::uint32_t diskSize;
  int diskCount;
  int firstSector;
  int lastSector;
  int tableEntries;
  int mediaType;
  int writeProtect;
  int selectedDisk;
  int lastError;
  // The first disk's header as the index read it: a run that reads only the
  // first disk reads its header once.
  unsigned char firstHeader[d88::kDiskHeaderSize];
  char diskName[d88::kNameLength + 1];
  bool moreDisks;
  bool bothSides;
};

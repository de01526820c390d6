// Read-only access to the disks of a D88 image file.
//
// Open a file, select one of its disks, then read sectors of that disk by
// their ID bytes. Every read returns the number of bytes it delivered; 0 means
// nothing was read. The reader prints nothing and allocates nothing: it takes
// headers and data from a window of its own, a fixed buffer filled by
// positioned reads, so each byte of a run is read from the file once.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88/d88_layout.h"

class D88Image {
 public:
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Closes any open image and forgets its disks, then opens and indexes the
  // file at path (UTF-8 on Windows). A null path only closes. False when the
  // path cannot be opened for reading; the reader is then closed.
  bool open(const char* path);

  // Loads the header of disk `index` (0 = first in the file).
  bool selectDisk(int index);

  // The sector numbers (R) a track runs from and to, for run reads.
  void setSectorRange(int first, int last);

  // Whether run reads go on to the other head of a cylinder before the next
  // cylinder (true), or stay on one head (false).
  void setBothSides(bool flag);

  // Copies the data of the sector with ID (c, h, r, n) on the track, at most
  // maxLength bytes.
  int readSector(int track, int c, int h, int r, int n, unsigned char* dest,
                 int maxLength);

  // Reads length bytes from consecutive sectors starting at the given ID,
  // 128 << n bytes each. Stops before the first sector that is missing or
  // shorter than its share; the count covers only whole shares.
  int readSectors(int track, int c, int h, int r, int n, unsigned char* dest,
                  int length);

  // The headers of the sectors a run copied data from, in the order read,
  // the last one included when it came short; as many as capacity holds.
  struct SectorLog {
    d88::SectorHeader* entries;
    int capacity;
    int count;  // set by the run
  };

  // readSectors that also logs the header of each sector it copied from.
  int readSectors(int track, int c, int h, int r, int n, unsigned char* dest,
                  int length, SectorLog* log);

  // Lists the IDs (C, H, R, N: 4 bytes each) of the track's sectors in stored
  // order, as many as fit in maxLength. The listing ends after the header
  // whose position is its own sector count less one, at a count of 0 (that
  // header is not listed), or where a header or its data is cut short.
  int readSectorIds(int track, unsigned char* dest, int maxLength);

  // Calls visit with each whole sector header of the track in stored order,
  // however many there are, ending where readSectorIds ends or as soon as
  // visit returns false. Returns the number of headers visited.
  using SectorVisitor = bool (*)(void* context, const d88::SectorHeader&);
  int visitSectorHeaders(int track, SectorVisitor visit, void* context);

  int getDiskCount() const { return diskCount; }
  int getMediaType() const { return mediaType; }
  const char* getDiskName() const { return diskName; }
  int getSelectedDisk() const { return selectedDisk; }

  // The selected disk: its offset in the file, its disk size field and its
  // write-protect byte (-1, 0 and -1 when no disk is selected).
  int getDiskOffset() const { return diskBase; }
  int getDiskSize() const { return diskSize; }
  int getWriteProtect() const { return writeProtect; }

  // Whether the selected disk's track table entry for the track points at a
  // track inside the disk, and the entry itself (0 outside 0 to 163).
  bool hasTrack(int track) const;
  int getTrackOffset(int track) const;

  // Why the last failed open, seek or read of the image failed: the system's
  // error number, or 0 when it met the end of the file or nothing has failed
  // since the last open.
  int getLastError() const { return lastError; }

 private:
  void close();
  void forgetSelection();
  void indexDisks();
  void stepToNextSector(int* track, int* c, int* h, int* r) const;
  bool trackInRange(int track) const;
  bool seekTrack(int track);
  template <typename OnHeader>
  void walkTrack(int track, OnHeader onHeader);
  bool findSector(int track, int c, int h, int r, int n,
                  d88::SectorHeader* found);
  int copySector(int track, int c, int h, int r, int n, unsigned char* dest,
                 int maxLength, d88::SectorHeader* found);
  bool readSectorHeader(d88::SectorHeader* header);
  bool seekTo(std::int64_t position);
  int copyBytes(unsigned char* dest, int count);
  bool readBytes(unsigned char* dest, int count);
  void skipBytes(int count);
  bool windowHolds(std::int64_t position) const;
  bool fillWindowAt(std::int64_t position);
  void dropWindow();

  // Reads fill the window 16 KiB at a time and extend it along the file up to
  // its capacity, so that a track of many records, walked from its start at
  // every look-up, is read from the file once.
  static constexpr int kWindowFill = 16 * 1024;
  static constexpr int kWindowCapacity = 64 * 1024;

  std::FILE* file;
  int diskCount;
  int firstSector;
  int lastSector;
  int diskOffsets[d88::kMaxDisks];
  int diskSize;
  int diskBase;
  int trackOffsets[d88::kTrackCount];
  int mediaType;
  char diskName[d88::kNameLength + 1];
  int writeProtect;
  bool bothSides;
  int selectedDisk;
  int lastError;

  // Where the next header or data is taken from, the stretch of the file the
  // window holds, and where the stream stands (-1: not known).
  std::int64_t cursor;
  std::int64_t windowStart;
  int windowLength;
  std::int64_t streamPosition;
  unsigned char window[kWindowCapacity];
};

/* The least work that cuts the five files from a good image, as a yardstick
   for d88cut's whole run: disk 0's header read once, each needed track read
   once, and each file written as safely as the tool writes it (a temporary
   beside it, one write, a sync, a close, one rename, and the directory synced
   once at the end). Built with LEAST_WORK_NO_SYNC, it leaves out the syncs,
   so that their cost can be told apart. No checks beyond what keeps it from
   misbehaving on the benchmark's images. */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kTrackSpan = 65536 };

static int image;
static unsigned char header[688];
static unsigned char track[kTrackSpan];
static unsigned char buffer[16384];
static char out[256];
static size_t outLength;

static int le16(const unsigned char *p) { return p[0] | p[1] << 8; }
static long le32(const unsigned char *p) {
  return (long)((unsigned long)p[0] | (unsigned long)p[1] << 8 |
                (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24);
}

/* Copies records first..first+count-1 of a track, N 1, into dest. */
static void readRecords(int index, int first, int count, unsigned char *dest) {
  const long offset = le32(header + 32 + 4 * index);
  const ssize_t got = pread(image, track, kTrackSpan, offset);
  const int records = got >= 16 ? le16(track + 4) : 0;
  long at = 0;
  int i;
  for (i = 0; i < records && at + 16 <= got; ++i) {
    const int r = track[at + 2], size = le16(track + at + 14);
    if (track[at + 3] == 1 && r >= first && r < first + count)
      memcpy(dest + 256 * (r - first), track + at + 16, 256);
    at += 16 + size;
  }
}

#ifdef LEAST_WORK_NO_SYNC
static int synced(int file) { return file >= 0; }
#else
static int synced(int file) { return fsync(file) == 0; }
#endif

static void save(const char *name, const unsigned char *data, int length) {
  char temporary[64];
  int file;
  snprintf(temporary, sizeof temporary, ".%s.least-%ld", name, (long)getpid());
  outLength += (size_t)snprintf(out + outLength, sizeof out - outLength,
                                "cutting ... %s\n", name);
  file = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (file < 0) return;
  if (write(file, data, (size_t)length) != length || !synced(file) ||
      close(file) != 0 || rename(temporary, name) != 0)
    unlink(temporary);
}

static void syncDirectory(void) {
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0) return;
  (void)synced(directory);
  close(directory);
}

int main(int argc, char **argv) {
  static const struct { const char *name; int track, r, count; } regions[] = {
      {"DRIVER", 16, 1, 16}, {"MUS00", 16, 1, 4},
      {"MUS01", 30, 1, 4}, {"1A00", 84, 7, 8}};
  int i;
  if (argc < 2 || (image = open(argv[1], O_RDONLY)) < 0) return 1;
  if (read(image, header, sizeof header) != (ssize_t)sizeof header) return 1;
  readRecords(16, 1, 16, buffer); /* DRIVER's track holds MUS00 too */
  save(regions[0].name, buffer, 4096);
  save(regions[1].name, buffer, 1024);
  for (i = 2; i < 4; ++i) {
    readRecords(regions[i].track, regions[i].r, regions[i].count, buffer);
    save(regions[i].name, buffer, 256 * regions[i].count);
  }
  for (i = 0; i < 4; ++i) readRecords(18 + 2 * i, 1, 16, buffer + 4096 * i);
  save("GAME", buffer, 16384);
  syncDirectory();
  close(image);
  return write(1, out, outLength) == (ssize_t)outLength ? 0 : 1;
}

/* The yardstick for d88cut's whole run: the same reads and writes done by a
   plain C program, with no checks beyond what keeps it from misbehaving. */
#include <stdio.h>
#include <string.h>

static FILE *image;
/* Offsets of the first disk's tracks. That disk starts at byte 0, so they serve as file positions
   unchanged. An entry of 0 makes findSector give up before reading. */
static long trackStart[164];
static unsigned char buffer[327680];

static int le16(const unsigned char *p) { return p[0] | p[1] << 8; }
static long le32(const unsigned char *p) {
  return (long)((unsigned long)p[0] | (unsigned long)p[1] << 8 |
                (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24);
}

static void indexAndSelect(void) {
  unsigned char header[688];
  long offset = 0;
  int disk;
  /* Each disk starts where the size stored at byte 28 of the one before it ends. */
  for (disk = 0; disk < 64; ++disk) {
    if (fseek(image, offset, SEEK_SET) != 0 || fread(header, 1, 688, image) != 688) break;
    offset += le32(header + 28);
  }
  fseek(image, 0, SEEK_SET);
  /* On a short read the static table stays all zero, so every later findSector returns 0. */
  if (fread(header, 1, 688, image) != 688) return;
  for (disk = 0; disk < 164; ++disk) trackStart[disk] = le32(header + 32 + 4 * disk);
}

/* Returns the bytes copied to dest, at most 256, or 0 when the walk ends without a match. */
static int findSector(int track, int c, int h, int r, unsigned char *dest) {
  unsigned char header[16], scratch[512];
  int i;
  if (trackStart[track] == 0 || fseek(image, trackStart[track], SEEK_SET) != 0) return 0;
  for (i = 0;; ++i) {
    int count, size;
    if (fread(header, 1, 16, image) != 16) return 0;
    count = le16(header + 4);
    size = le16(header + 14);
    if (count == 0) return 0;
    if (header[0] == c && header[1] == h && header[2] == r && header[3] == 1)
      return (int)fread(dest, 1, size < 256 ? size : 256, image);
    /* Reading through the data leaves the file at the next header; 1000 bytes take a read of 512
       and one of 488. */
    while (size > 0) {
      int chunk = size < 512 ? size : 512;
      if (fread(scratch, 1, chunk, image) != (size_t)chunk) return 0;
      size -= chunk;
    }
    /* The count comes from the header just read: 16 ends the walk at i = 15, while 1 at i = 3 lets
       it go on. */
    if (i == count - 1) return 0;
  }
}

/* Stops at the first missing or short record and leaves it out of the total. A length of 4096
   takes up to 16 look-ups. */
static int readRun(int track, int r, unsigned char *dest, int length) {
  int total = 0;
  for (; total < length; total += 256, ++r)
    if (findSector(track, track / 2, track % 2, r, dest + total) < 256) break;
  return total;
}

static void save(const char *name, const unsigned char *data, int length) {
  FILE *out;
  printf("cutting ... %s\n", name);
  out = fopen(name, "wb");
  if (out == NULL) return;
  fwrite(data, 1, length, out);
  fclose(out);
}

int main(int argc, char **argv) {
  static const struct { const char *name; int track, r, length; } regions[] = {
      {"DRIVER", 16, 1, 4096}, {"MUS00", 16, 1, 1024},
      {"MUS01", 30, 1, 1024}, {"1A00", 84, 7, 2048}};
  int i;
  if (argc < 2 || (image = fopen(argv[1], "rb")) == NULL) return 1;
  indexAndSelect();
  findSector(0, 0, 0, 1, buffer);
  for (i = 0; i < 4; ++i)
    if (readRun(regions[i].track, regions[i].r, buffer, regions[i].length) > 0)
      save(regions[i].name, buffer, regions[i].length);
  /* Tracks 18, 20, 22 and 24 fill consecutive 4096-byte quarters of the 16384 bytes saved. */
  for (i = 0; i < 4; ++i) readRun(18 + 2 * i, 1, buffer + 4096 * i, 4096);
  save("GAME", buffer, 16384);
  fclose(image);
  return 0;
}

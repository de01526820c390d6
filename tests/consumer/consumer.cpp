// Prints the first disk's name and the first 23 bytes of track 84, R 7.
#include <d88/d88_image.h>

#include <cstdio>

int main(int argc, char** argv) {
  D88Image image;
  unsigned char data[256];
  if (argc != 2 || !image.open(argv[1]) || !image.selectDisk(0)) return 1;
  const int got = image.readSector(84, 42, 0, 7, 1, data, sizeof data);
  if (got != 256) return 1;
  std::printf("%s: %.23s\n", image.getDiskName(), data);
  return 0;
}

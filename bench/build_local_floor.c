/* build_local_floor: the floor under Build Local, as a plain C program. It
 * reads a dBASE III table in 64 KiB blocks and writes, for every record not
 * marked deleted, the rows of the classic page: a <TR> line, one cell line
 * for each of the first COLUMNS fields (the field's bytes up to their
 * trailing blanks, between the cell's start and end tags), a </TR> line,
 * each line ending in CR LF, through a 64 KiB buffer. It does nothing else:
 * no settings, no code page, no temporary file. It prints the seconds from
 * opening the table to closing the file it wrote.
 *
 *   build_local_floor TABLE OUT COLUMNS CELL-BACKGROUND CELL-FONT-COLOUR
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 64 * 1024, kMaxFields = 255 };

static char out[kBlock];
static size_t outUsed;
static int outFd = -1;

static int Flush(void) {
  size_t done = 0;
  while (done < outUsed) {
    ssize_t n = write(outFd, out + done, outUsed - done);
    if (n <= 0) return 0;
    done += (size_t)n;
  }
  outUsed = 0;
  return 1;
}

static int Put(const char* bytes, size_t count) {
  while (count > 0) {
    size_t room = sizeof out - outUsed;
    size_t take = count < room ? count : room;
    memcpy(out + outUsed, bytes, take);
    outUsed += take;
    bytes += take;
    count -= take;
    if (outUsed == sizeof out && !Flush()) return 0;
  }
  return 1;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr,
            "usage: build_local_floor TABLE OUT COLUMNS CELL-BACKGROUND CELL-FONT-COLOUR\n");
    return 2;
  }
  const double start = Now();
  char cellStart[512];
  const int startLength = snprintf(cellStart, sizeof cellStart,
                                   "<TD bgcolor=\"%s\"><font color=\"%s\">", argv[4], argv[5]);
  if (startLength < 0 || (size_t)startLength >= sizeof cellStart) return 2;
  static const char cellEnd[] = "</font></TD>\r\n";
  int columns = atoi(argv[3]);

  const int table = open(argv[1], O_RDONLY);
  if (table < 0) {
    perror(argv[1]);
    return 1;
  }
  unsigned char header[32];
  if (pread(table, header, 32, 0) != 32) return 1;
  const unsigned long records =
      header[4] | header[5] << 8 | header[6] << 16 | (unsigned long)header[7] << 24;
  const size_t headerLength = header[8] | header[9] << 8;
  const size_t recordLength = header[10] | header[11] << 8;
  size_t offsets[kMaxFields], widths[kMaxFields];
  int fields = 0;
  size_t offset = 1;
  for (;;) {
    unsigned char d[32];
    if (fields == kMaxFields || 32 + 32 * (size_t)fields >= headerLength) break;
    if (pread(table, d, 32, 32 + 32 * (off_t)fields) != 32 || d[0] == 0x0D) break;
    offsets[fields] = offset;
    widths[fields] = d[16];
    offset += d[16];
    ++fields;
  }
  if (columns > fields) columns = fields;
  if (columns < 0) columns = 0;

  outFd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (outFd < 0) {
    perror(argv[2]);
    return 1;
  }
  /* A block of whole records at a time; the part of a record that a block
   * cuts off waits at the buffer's start for the next one. */
  static unsigned char in[kBlock + 65536];
  size_t kept = 0;
  off_t at = (off_t)headerLength;
  unsigned long left = records;
  while (left > 0) {
    const ssize_t n = pread(table, in + kept, kBlock, at);
    if (n <= 0) break;
    at += n;
    const size_t have = kept + (size_t)n;
    size_t r = 0;
    for (; r + recordLength <= have && left > 0; r += recordLength, --left) {
      const unsigned char* record = in + r;
      if (record[0] == '*') continue;
      if (!Put("<TR>\r\n", 6)) return 1;
      for (int f = 0; f < columns; ++f) {
        const unsigned char* text = record + offsets[f];
        size_t length = widths[f];
        while (length > 0 && text[length - 1] == ' ') --length;
        if (!Put(cellStart, (size_t)startLength) || !Put((const char*)text, length) ||
            !Put(cellEnd, sizeof cellEnd - 1))
          return 1;
      }
      if (!Put("</TR>\r\n", 7)) return 1;
    }
    kept = have - r;
    memmove(in, in + r, kept);
  }
  if (!Flush() || close(outFd) != 0) return 1;
  close(table);
  printf("%.6f\n", Now() - start);
  return 0;
}

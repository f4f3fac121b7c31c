/* Integrated loudness of 16-bit PCM WAV files by libebur128: one line per file, in LUFS.
 * With -t, each line also gives the seconds spent in the measurement (file reading excluded). */
#include <ebur128.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct pcm {
  unsigned channels;
  unsigned long rate;
  size_t frames;
  int16_t *samples;
};

/* p[3] is cast before shifting, because shifting a promoted int by 24 would overflow for bytes of
   128 or more. */
static uint32_t le32(const unsigned char *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint16_t le16(const unsigned char *p) { return p[0] | p[1] << 8; }

/* Reads the "fmt " and "data" chunks of a RIFF/WAVE file holding 16-bit linear PCM. */
static int read_wav(const char *path, struct pcm *out) {
  /* Walks the chunks in file order. The data chunk is read in place, so the fmt chunk must come
     before it or the file is refused. */
  FILE *f = fopen(path, "rb");
  if (!f) return -1;
  unsigned char head[12], ck[8], fmt[16];
  int ok = fread(head, 1, 12, f) == 12 && !memcmp(head, "RIFF", 4) && !memcmp(head + 8, "WAVE", 4);
  int have_fmt = 0;
  while (ok && fread(ck, 1, 8, f) == 8) {
    uint32_t size = le32(ck + 4);
    if (!memcmp(ck, "fmt ", 4)) {
      /* Accepts only format tag 1 with 16 bits per sample. A longer fmt chunk is allowed, and its
         extra bytes are skipped below. */
      ok = size >= 16 && fread(fmt, 1, 16, f) == 16 && le16(fmt) == 1 && le16(fmt + 14) == 16;
      out->channels = le16(fmt + 2);
      out->rate = le32(fmt + 4);
      have_fmt = 1;
      /* RIFF pads chunks of odd size with one byte, so size & 1 adds it to the skip. */
      if (ok && size > 16) fseek(f, size - 16 + (size & 1), SEEK_CUR);
    } else if (!memcmp(ck, "data", 4)) {
      if (!have_fmt) break;
      /* Two bytes per sample: 19200 data bytes in stereo give 4800 frames. */
      out->frames = size / (2u * out->channels);
      /* The extra byte keeps the size above zero, so an empty data chunk still gets a buffer and
         reads as zero frames. */
      out->samples = malloc(out->frames * out->channels * 2 + 1);
      ok = out->samples && fread(out->samples, 2, out->frames * out->channels, f) == out->frames * out->channels;
      fclose(f);
      return ok ? 0 : -1;
    } else {
      fseek(f, size + (size & 1), SEEK_CUR);
    }
  }
  fclose(f);
  return -1;
}

static double measure(const struct pcm *w) {
  /* Converts and feeds at most 4800 frames at a time, so the double buffer stays small for long
     files. */
  enum { CHUNK = 4800 };
  ebur128_state *st = ebur128_init(w->channels, w->rate, EBUR128_MODE_I);
  double *buf = malloc(sizeof(double) * CHUNK * w->channels);
  for (size_t at = 0; at < w->frames; at += CHUNK) {
    size_t n = w->frames - at < CHUNK ? w->frames - at : CHUNK;
    const int16_t *s = w->samples + at * w->channels;
    /* Dividing by 32768 maps samples into [-1, 1): −32768 becomes −1.0 and 32767 about 0.99997. */
    for (size_t i = 0; i < n * w->channels; i++) buf[i] = s[i] / 32768.0;
    ebur128_add_frames_double(st, buf, n);
  }
  double l;
  /* When no loudness can be computed, the value is minus infinity, which printf writes as "-inf". */
  if (ebur128_loudness_global(st, &l) != EBUR128_SUCCESS) l = -HUGE_VAL;
  free(buf);
  ebur128_destroy(&st);
  return l;
}

int main(int argc, char **argv) {
  /* -t is recognised only as the first argument; all later arguments are file paths. */
  int timed = argc > 1 && !strcmp(argv[1], "-t");
  for (int a = 1 + timed; a < argc; a++) {
    struct pcm w = {0};
    if (read_wav(argv[a], &w)) {
      fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", argv[a]);
      /* Stops at the first bad file with status 1, after the lines for the files before it. */
      return 1;
    }
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    double l = measure(&w);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (timed)
      printf("%.6f %.3f\n", l, (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9);
    else
      printf("%.6f\n", l);
    free(w.samples);
  }
  return 0;
}

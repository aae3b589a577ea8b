/* Preloaded into `vantor` by the host tests, for the start-up waits that
 * last minutes:
 *   VANTOR_TEST_TIME_SCALE=N  CLOCK_MONOTONIC runs N times as fast, and the
 *                             time-outs of poll() and ppoll() are that much
 *                             shorter, so a 180-second wait takes 180/N s.
 *   VANTOR_TEST_NO_CTS=DEV    the device DEV (a pseudo-terminal, which has no
 *                             modem lines) reads as a serial port whose CTS,
 *                             the board's ready line, is off.
 *   VANTOR_TEST_LINES=DEV     the device DEV reads as a serial port with modem
 *   VANTOR_TEST_LINES_FILE=F  lines: the far end's (CTS, DSR, DCD, RI, as
 *                             TIOCM bits in decimal) are what the file F holds
 *                             when they are read, and the lines the program
 *                             drives (DTR, RTS) are written to F.out.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static long long Scale(void) {
  static long long scale = 0;
  if (scale == 0) {
    const char* text = getenv("VANTOR_TEST_TIME_SCALE");
    scale = text ? atoll(text) : 1;
    if (scale < 1) scale = 1;
  }
  return scale;
}

/* A sleep overshoots by the kernel's timer slack (50 us by default), which
 * the scale makes that many times longer: keep it at the least. */
__attribute__((constructor)) static void TightTimers(void) {
  if (Scale() > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  static int (*real)(clockid_t, struct timespec*) = NULL;
  static long long origin = -1;
  if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  int result = real(clock, ts);
  if (result != 0 || clock != CLOCK_MONOTONIC || Scale() == 1) return result;
  long long now = ts->tv_sec * 1000000000LL + ts->tv_nsec;
  if (origin < 0) origin = now;
  long long warped = origin + (now - origin) * Scale();
  ts->tv_sec = warped / 1000000000LL;
  ts->tv_nsec = warped % 1000000000LL;
  return 0;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask) {
  static int (*real)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*) = NULL;
  if (!real) {
    real = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(RTLD_NEXT, "ppoll");
  }
  if (!timeout) return real(fds, count, timeout, mask);
  long long ns = (timeout->tv_sec * 1000000000LL + timeout->tv_nsec) / Scale();
  struct timespec shorter = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
  return real(fds, count, &shorter, mask);
}

int poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
  static int (*real)(struct pollfd*, nfds_t, int) = NULL;
  if (!real) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  if (timeout_ms > 0) timeout_ms = (int)((timeout_ms + Scale() - 1) / Scale());
  return real(fds, count, timeout_ms);
}

/* Whether `fd` is the device that the variable `name` names. */
static int IsDevice(int fd, const char* name) {
  const char* device = getenv(name);
  if (!device || !*device) return 0;
  char link[64], target[PATH_MAX], wanted[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0 || !realpath(device, wanted)) return 0;
  target[n] = 0;
  return strcmp(target, wanted) == 0;
}

/* The modem lines of VANTOR_TEST_LINES, from and to its files. */
static int FileLines(unsigned long request, int* bits) {
  static int driven = 0; /* DTR and RTS as the program set them */
  const char* path = getenv("VANTOR_TEST_LINES_FILE");
  if (!path) return -1;
  if (request == TIOCMGET) {
    int far = 0;
    FILE* in = fopen(path, "r");
    if (in) {
      if (fscanf(in, "%d", &far) != 1) far = 0;
      fclose(in);
    }
    *bits = (far & (TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG)) | driven;
    return 0;
  }
  int mask = *bits & (TIOCM_DTR | TIOCM_RTS);
  driven = request == TIOCMBIS ? driven | mask : driven & ~mask;
  char out[PATH_MAX];
  snprintf(out, sizeof out, "%s.out", path);
  char temporary[PATH_MAX + 8];
  snprintf(temporary, sizeof temporary, "%s.new", out);
  FILE* file = fopen(temporary, "w");
  if (file) {
    fprintf(file, "%d\n", driven);
    fclose(file);
    rename(temporary, out);
  }
  return 0;
}

int ioctl(int fd, unsigned long request, ...) {
  static int (*real)(int, unsigned long, ...) = NULL;
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  int modem = request == TIOCMGET || request == TIOCMBIS || request == TIOCMBIC;
  if (modem && IsDevice(fd, "VANTOR_TEST_NO_CTS")) {
    if (request == TIOCMGET) *(int*)arg = TIOCM_DSR | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS;
    return 0;
  }
  if (modem && IsDevice(fd, "VANTOR_TEST_LINES")) return FileLines(request, (int*)arg);
  return real(fd, request, arg);
}

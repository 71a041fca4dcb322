// Watches an X screen for the first-paint benchmark: grabs the whole root window as fast as it
// can (MIT-SHM when the server has it) and prints "CLOCK_MONOTONIC-nanoseconds hash" on standard
// output each time the picture changes, starting with the first grab. "ready" comes first, once
// the first grab is done. Runs until standard input closes. The display is $DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

static uint64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// FNV-1a over every pixel: a caret or a single glyph changes it.
static uint64_t picture_hash(const XImage* image) {
  uint64_t hash = 1469598103934665603u;
  for (int y = 0; y < image->height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(
        image->data + static_cast<size_t>(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      hash ^= row[x] & 0xffffffu;
      hash *= 1099511628211u;
    }
  }
  return hash;
}

static int input_closed(void) {
  struct pollfd fd = {.fd = 0, .events = POLLIN, .revents = 0};
  if (poll(&fd, 1, 0) <= 0) return 0;
  char buffer[256];
  return read(0, buffer, sizeof buffer) <= 0;
}

int main(void) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);

  XShmSegmentInfo segment{};
  XImage* image = nullptr;
  const int shared = XShmQueryExtension(display);
  if (shared) {
    image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
    segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height,
                           IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    shmctl(segment.shmid, IPC_RMID, nullptr);
  }

  uint64_t last = 0;
  int first = 1;
  while (!input_closed()) {
    if (shared) {
      XShmGetImage(display, root, image, 0, 0, AllPlanes);
    } else {
      if (image != nullptr) XDestroyImage(image);
      image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    const uint64_t at = now_ns();
    const uint64_t hash = picture_hash(image);
    if (first || hash != last) {
      if (first) printf("ready\n");
      printf("%llu %016llx\n", static_cast<unsigned long long>(at),
             static_cast<unsigned long long>(hash));
      fflush(stdout);
      first = 0;
      last = hash;
    }
    usleep(1000);
  }
  if (shared) {
    XShmDetach(display, &segment);
    shmdt(segment.shmaddr);
  }
  XCloseDisplay(display);
  return 0;
}

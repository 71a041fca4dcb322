// Watches an X screen for the first-paint benchmark: grabs the whole root window as fast as it
// can (MIT-SHM when the server has it) and, each time the picture changes, prints
// "CLOCK_MONOTONIC-nanoseconds changed-pixels hash" on standard output (the first grab counts as
// a change of every pixel). "ready" comes first, once the first grab is done. Runs until standard
// input closes. The display is $DISPLAY.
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
#include <cstring>
#include <vector>

namespace {

uint64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

bool input_closed() {
  pollfd fd{.fd = 0, .events = POLLIN, .revents = 0};
  if (poll(&fd, 1, 0) <= 0) return false;
  char buffer[256];
  return read(0, buffer, sizeof buffer) <= 0;
}

// The grabbed picture, one 0x00RRGGBB word per pixel, row after row.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    root_ = RootWindow(display, screen);
    width_ = DisplayWidth(display, screen);
    height_ = DisplayHeight(display, screen);
    shared_ = XShmQueryExtension(display) == True;
    if (!shared_) return;
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &segment_, width_, height_);
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height_,
                            IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    XShmAttach(display, &segment_);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  ~ScreenGrabber() {
    if (shared_) {
      XShmDetach(display_, &segment_);
      shmdt(segment_.shmaddr);
    }
  }
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  void grab(std::vector<uint32_t>& pixels) {
    if (shared_) {
      XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
    } else {
      if (image_ != nullptr) XDestroyImage(image_);
      image_ = XGetImage(display_, root_, 0, 0, width_, height_, AllPlanes, ZPixmap);
    }
    pixels.resize(static_cast<size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      const char* row = image_->data + static_cast<size_t>(y) * image_->bytes_per_line;
      uint32_t* out = pixels.data() + static_cast<size_t>(y) * width_;
      std::memcpy(out, row, static_cast<size_t>(width_) * sizeof(uint32_t));
      for (int x = 0; x < width_; ++x) out[x] &= 0xffffffu;
    }
  }

 private:
  Display* display_;
  Window root_{};
  int width_ = 0;
  int height_ = 0;
  bool shared_ = false;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

// FNV-1a over every pixel: names a picture so that a return to an earlier one can be seen.
uint64_t picture_hash(const std::vector<uint32_t>& pixels) {
  uint64_t hash = 1469598103934665603u;
  for (uint32_t pixel : pixels) {
    hash ^= pixel;
    hash *= 1099511628211u;
  }
  return hash;
}

size_t changed_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t changed = 0;
  for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i] ? 1 : 0;
  return changed;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  {
    ScreenGrabber screen(display);
    std::vector<uint32_t> previous;
    std::vector<uint32_t> current;
    screen.grab(previous);
    std::printf("ready\n%llu %zu %016llx\n", static_cast<unsigned long long>(now_ns()),
                previous.size(), static_cast<unsigned long long>(picture_hash(previous)));
    std::fflush(stdout);
    while (!input_closed()) {
      usleep(1000);
      screen.grab(current);
      const uint64_t at = now_ns();
      if (std::memcmp(current.data(), previous.data(), current.size() * sizeof(uint32_t)) == 0) {
        continue;
      }
      std::printf("%llu %zu %016llx\n", static_cast<unsigned long long>(at),
                  changed_pixels(current, previous),
                  static_cast<unsigned long long>(picture_hash(current)));
      std::fflush(stdout);
      previous.swap(current);
    }
  }
  XCloseDisplay(display);
  return 0;
}

// Checks the real program on a real X server: a window titled "Trinket" is
// mapped, centred, and its client area below the menu bar is 581 x 588 with
// the level canvas's frame drawn at its top-left corner.
//
// Usage: x11_window_check <pid of the program> <seconds to wait>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>

namespace {

constexpr int kClientWidth = 581;
constexpr int kClientHeight = 588;
constexpr unsigned long kFrameBorder = 0xFF8080;   // the level canvas frame's border
constexpr unsigned long kFrameFill = 0xFFC0C0;
constexpr unsigned long kPaletteBorder = 0x8080FF;

std::string WindowName(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    std::string name(reinterpret_cast<char*>(data), count);
    XFree(data);
    return name;
  }
  char* plain = nullptr;
  if (XFetchName(d, w, &plain) && plain != nullptr) {
    std::string name(plain);
    XFree(plain);
    return name;
  }
  return {};
}

std::optional<Window> FindTrinket(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        WindowName(d, children[i]) == "Trinket") {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

int Fail(const std::string& why) {
  std::fprintf(stderr, "window check failed: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: x11_window_check <pid> <seconds>");
  const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));

  Display* d = nullptr;
  while (d == nullptr) {
    d = XOpenDisplay(nullptr);
    if (d == nullptr) {
      if (std::chrono::steady_clock::now() > deadline) return Fail("cannot open the display");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Wait for the window to be mapped and for its frame to be painted.
  std::optional<Window> window;
  int menuBar = -1;
  XWindowAttributes attributes{};
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Alive(pid)) return Fail("the program ended before its window was checked");
    window = FindTrinket(d);
    if (window && XGetWindowAttributes(d, *window, &attributes)) {
      XImage* image = XGetImage(d, *window, 0, 0, attributes.width, attributes.height, AllPlanes,
                                ZPixmap);
      if (image != nullptr) {
        // The client area starts where the frame's border first shows in
        // the leftmost column.
        for (int y = 0; y < attributes.height && menuBar < 0; ++y) {
          if ((XGetPixel(image, 0, y) & 0xFFFFFF) == kFrameBorder &&
              (XGetPixel(image, 1, y + 1) & 0xFFFFFF) == kFrameFill) {
            menuBar = y;
          }
        }
        const bool paletteDrawn =
            menuBar >= 0 &&
            (XGetPixel(image, 272, menuBar + 256) & 0xFFFFFF) == kPaletteBorder;
        XDestroyImage(image);
        if (paletteDrawn) break;
        menuBar = -1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!window) return Fail("no mapped window titled \"Trinket\"");
  if (menuBar < 0) return Fail("the window's controls were not drawn");

  const int clientW = attributes.width;
  const int clientH = attributes.height - menuBar;
  std::printf("window %dx%d at %d,%d; menu bar %d; client area %dx%d\n", attributes.width,
              attributes.height, attributes.x, attributes.y, menuBar, clientW, clientH);
  if (clientW != kClientWidth || clientH != kClientHeight) {
    return Fail("client area is " + std::to_string(clientW) + "x" + std::to_string(clientH));
  }

  // Centred on the screen (there is no window manager, so no frame).
  Window child;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
  const int screenW = DisplayWidth(d, DefaultScreen(d));
  const int screenH = DisplayHeight(d, DefaultScreen(d));
  const int wantX = (screenW - attributes.width) / 2;
  const int wantY = (screenH - attributes.height) / 2;
  if (std::abs(rootX - wantX) > 1 || std::abs(rootY - wantY) > 1) {
    return Fail("window at " + std::to_string(rootX) + "," + std::to_string(rootY) +
                ", centred would be " + std::to_string(wantX) + "," + std::to_string(wantY));
  }

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!Alive(pid)) return Fail("the program ended after showing its window");
  XCloseDisplay(d);
  std::puts("window check passed");
  return 0;
}

// Checks the real program on a real X server: a window titled "Trinket" is
// mapped, centred, and its client area below the menu bar is 581 x 588 with
// the level canvas's frame drawn at its top-left corner; it carries the
// program's icon and takes drops.
//
// With --refuse and --drop it drags a list of files onto the window the way a
// file manager does (the XDND protocol: XdndEnter, XdndPosition, the data
// through the XdndSelection selection, XdndDrop), and checks the window's
// answers. With --level it waits for the level canvas to show a picture,
// pixel for pixel.
//
// Usage: x11_window_check <pid of the program> <seconds to wait>
//          [--icon PNG] [--refuse URI-LIST]... [--drop URI-LIST] [--level PNG]
// Qt before Xlib, whose macros (Status, CursorShape) clash with its names.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Watches the running program from outside, through its own connection to the X server, and stops
// at the first check that fails. main finds the window by its title and waits until its frame is
// painted, which also tells where the client area starts; the canvas and drag positions build on
// that offset. Size, place and icon come first, then the drags played by XdndSource, refused ones
// before the drop, and last the picture on the canvas. One deadline, set at the start, is shared
// by the polling loops, so a slow start leaves less time for the later steps.
constexpr int kClientWidth = 581;
constexpr int kClientHeight = 588;
// Colours are 0xRRGGBB; pixels read from the window are masked to these 24 bits before they are
// compared.
constexpr unsigned long kFrameBorder = 0xFF8080;   // the level canvas frame's border
constexpr unsigned long kFrameFill = 0xFFC0C0;
constexpr unsigned long kPaletteBorder = 0x8080FF;
constexpr int kCanvasLeft = 8;  // the level canvas in the client area
constexpr int kCanvasTop = 8;
// Used twice: as the lowest version the window may announce, and as the version given in
// XdndEnter.
constexpr long kXdndVersion = 5;

using Clock = std::chrono::steady_clock;

// An empty icon or level means that the check is skipped. The drop is optional instead, so that an
// empty list given on the command line still counts as a drop.
struct Options {
  pid_t pid = 0;
  int seconds = 0;
  std::string icon;
  std::vector<std::string> refuse;
  std::optional<std::string> drop;
  std::string level;
};

// Prefers the UTF-8 title and falls back on the older WM_NAME; a window with neither gives an
// empty string. Xlib allocates the text, so it is copied before XFree.
std::string WindowName(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so 1024 allows a title of 4096 bytes.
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

// "Trinket" with no image open, "game.nes — Trinket" (with a star after the
// name while it has unsaved edits) with one.
bool IsTrinketTitle(const std::string& title) {
  static const std::string kEnd = " \u2014 Trinket";
  return title == "Trinket" ||
         (title.size() > kEnd.size() && title.compare(title.size() - kEnd.size(), kEnd.size(), kEnd) == 0);
}

std::optional<Window> FindTrinket(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        IsTrinketTitle(WindowName(d, children[i]))) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A 32-bit property as a list of longs (Xlib hands format 32 back as long).
std::vector<unsigned long> Cardinals(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> values;
  long offset = 0;
  for (;;) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Offset and length count 32-bit items, at most 65536 a read. A 256 x 256 icon takes 2 + 65536
    // = 65538 of them, so a second read fetches the last two.
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), offset, 1 << 16, False, type,
                           &actual, &format, &count, &after, &data) != Success ||
        data == nullptr) {
      break;
    }
    const auto* longs = reinterpret_cast<unsigned long*>(data);
    values.insert(values.end(), longs, longs + count);
    XFree(data);
    offset += static_cast<long>(count);
    // Nothing left ends the loop; so does a read that brings no items though bytes remain, as for
    // a property of another type, which would otherwise repeat for ever.
    if (after == 0 || count == 0) break;
  }
  return values;
}

// Signal 0 is not delivered; kill only checks that the process could be signalled. One that this
// user may not signal therefore counts as gone.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// A uri list on one line, for messages.
std::string OneLine(const std::string& uris) {
  std::string line;
  for (char c : uris) {
    // Only the line feed turns into a space and the carriage return is dropped, so "a\r\nb\r\n"
    // becomes "a b" once the trailing space is removed.
    if (c == '\n') line += ' ';
    if (c != '\r' && c != '\n') line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Returns the exit code, so that main can print the reason and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "window check failed: %s\n", why.c_str());
  return 1;
}

// --- The icon -------------------------------------------------------------

// Whether _NET_WM_ICON holds `png` at its size: every opaque pixel the same.
std::string CheckIcon(Display* d, Window w, const std::string& png) {
  // The property is a row of icons, each its width, its height and then its pixels, row by row.
  // The result is the problem found; an empty string means that the icon matches.
  const std::vector<unsigned long> icons = Cardinals(d, w, "_NET_WM_ICON", XA_CARDINAL);
  if (icons.empty()) return "the window has no _NET_WM_ICON";
  const QImage want = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32);
  if (want.isNull()) return "cannot read " + png;
  std::string sizes;
  for (std::size_t at = 0; at + 2 <= icons.size();) {
    const unsigned long width = icons[at], height = icons[at + 1];
    sizes += ' ';
    sizes += std::to_string(width) + "x" + std::to_string(height);
    // An icon that claims more pixels than the property holds ends the search before they are
    // read.
    if (at + 2 + width * height > icons.size()) break;
    if (static_cast<int>(width) == want.width() && static_cast<int>(height) == want.height()) {
      for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
          const QRgb px = want.pixel(x, y);
          // Each pixel comes in a long, which may have 64 bits; the mask keeps the 32 that hold
          // ARGB.
          const unsigned long got = icons[at + 2 + y * width + x] & 0xFFFFFFFF;
          // Pixels that are not fully opaque are not compared.
          if (qAlpha(px) == 255 && got != px) {
            return "the " + std::to_string(width) + " px icon differs at " + std::to_string(x) +
                   "," + std::to_string(y);
          }
        }
      }
      // The first icon of the wanted size decides; a later one of the same size is not looked at.
      return {};
    }
    // Steps over the two size fields and the pixels: 258 items for a 16 x 16 icon.
    at += 2 + width * height;
  }
  return "no " + std::to_string(want.width()) + " px icon among" + sizes;
}

// --- Drag and drop, as a file manager does it -----------------------------

class XdndSource {
 public:
  // The source needs a window to own the selection and to receive the answers, but it is never
  // mapped. Property changes are selected for ServerTime, which would wait for ever without them.
  XdndSource(Display* d, Window target) : d_(d), target_(target) {
    source_ = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(d, source_, PropertyChangeMask);
    for (const char* name : {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave",
                             "XdndDrop", "XdndFinished", "XdndSelection", "XdndActionCopy",
                             "text/uri-list"}) {
      atoms_.push_back(XInternAtom(d, name, False));
    }
  }
  // Needs the display still open; main holds the object in a block that ends before XCloseDisplay.
  ~XdndSource() { XDestroyWindow(d_, source_); }

  struct Answer {
    bool accepted = false;
    Atom action = None;
  };

  // Drags `uris` over the root point (x, y) of the target: the window's
  // answer, or nothing when it gives none in time.
  std::optional<Answer> dragOver(const std::string& uris, int x, int y, Clock::time_point until) {
    // The list and the selection's owner are set before the first message, since the target may
    // ask for the data as soon as it hears of the drag.
    uris_ = uris;
    time_ = ServerTime();
    XSetSelectionOwner(d_, atom(kSelection), source_, time_);
    // The version goes in the top byte: 5 << 24 is 0x05000000. Bit 0 stays clear, which says that
    // the types are in this message, here a single one.
    send(atom(kEnter), {static_cast<long>(source_), kXdndVersion << 24,
                        static_cast<long>(atom(kUriList)), 0, 0});
    // Both root coordinates share one field: x = 300, y = 200 gives 0x012C00C8.
    send(atom(kPosition), {static_cast<long>(source_), 0, (long(x) << 16) | long(y),
                           static_cast<long>(time_), static_cast<long>(atom(kActionCopy))});
    std::optional<Answer> answer;
    serveUntil(atom(kStatus), until, [&](const XClientMessageEvent& m) {
      // In XdndStatus bit 0 of the second field says whether a drop would be accepted, and the
      // fifth names the action.
      answer = Answer{(m.data.l[1] & 1) != 0, static_cast<Atom>(m.data.l[4])};
    });
    return answer;
  }

  // Ends a drag without a drop, so that the next dragOver can begin with a new XdndEnter. No
  // answer is awaited.
  void leave() { send(atom(kLeave), {static_cast<long>(source_), 0, 0, 0, 0}); }

  // Drops what was dragged: the window's answer once it has taken the data.
  std::optional<Answer> drop(Clock::time_point until) {
    // Uses the time stamp of the last dragOver, which must have come first and been accepted.
    send(atom(kDrop), {static_cast<long>(source_), 0, static_cast<long>(time_), 0, 0});
    std::optional<Answer> answer;
    serveUntil(atom(kFinished), until, [&](const XClientMessageEvent& m) {
      // XdndFinished carries the action in its third field, not in the fifth as XdndStatus does.
      answer = Answer{(m.data.l[1] & 1) != 0, static_cast<Atom>(m.data.l[2])};
    });
    return answer;
  }

  Atom copyAction() const { return atom(kActionCopy); }

 private:
  // The order must match the names in the constructor, because atom() uses these values as indexes
  // into atoms_.
  enum AtomIndex {
    kAware, kEnter, kPosition, kStatus, kLeave, kDrop, kFinished, kSelection, kActionCopy, kUriList
  };
  Atom atom(AtomIndex i) const { return atoms_[i]; }

  // A time stamp of the server's own, from a change to our window.
  Time ServerTime() {
    // Appending nothing leaves the property as it is, yet the server reports a change and stamps
    // it with its time.
    XChangeProperty(d_, source_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    // Waits without regard to the deadline, and takes only a property change of this window from
    // the queue; other events stay for serveUntil.
    XWindowEvent(d_, source_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  // Sends a client message straight to the target. The message has room for five longs, which is
  // what the callers pass.
  void send(Atom type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target_;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(d_, target_, False, NoEventMask, &e);
    XFlush(d_);
  }

  // Hands the uri list to whoever asks for it, until the message `awaited`
  // comes from the target or time runs out.
  void serveUntil(Atom awaited, Clock::time_point until,
                  const std::function<void(const XClientMessageEvent&)>& take) {
    // take runs at most once; when time runs out it does not run, and the caller's answer stays
    // empty.
    while (Clock::now() < until) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        // Requests must be served while waiting: a target that needs the list before it answers
        // would otherwise never send the awaited message.
        if (e.type == SelectionRequest) answerRequest(e.xselectionrequest);
        if (e.type == ClientMessage && e.xclient.message_type == awaited &&
            static_cast<Window>(e.xclient.data.l[0]) == target_) {
          take(e.xclient);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // A request is answered even when it cannot be met: the property then stays None, which tells
  // the requestor that it gets no data.
  void answerRequest(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.selection == atom(kSelection) && r.target == atom(kUriList)) {
      // Older clients may leave the property out; by convention the target's name then serves as
      // the property.
      const Atom property = r.property != None ? r.property : r.target;
      // The data must be in place before the notice goes out, since the requestor reads the
      // property when the notice arrives.
      XChangeProperty(d_, r.requestor, property, atom(kUriList), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uris_.data()),
                      static_cast<int>(uris_.size()));
      reply.xselection.property = property;
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, &reply);
    XFlush(d_);
  }

  Display* d_;
  Window target_;
  Window source_;
  std::vector<Atom> atoms_;
  // Served anew at each request, so it must stay unchanged until the drag or drop is over.
  std::string uris_;
  Time time_ = CurrentTime;
};

// --- The level canvas -----------------------------------------------------

// The first pixel where the canvas differs from `want`, or nothing.
std::optional<std::string> CanvasDifference(Display* d, Window w, int clientTop,
                                            const QImage& want) {
  XImage* image = XGetImage(d, w, kCanvasLeft, clientTop + kCanvasTop,
                            static_cast<unsigned>(want.width()),
                            static_cast<unsigned>(want.height()), AllPlanes, ZPixmap);
  // An unreadable canvas must give a text, as an empty result means that the pictures match.
  if (image == nullptr) return "the canvas could not be read";
  std::optional<std::string> difference;
  for (int y = 0; y < want.height() && !difference; ++y) {
    for (int x = 0; x < want.width() && !difference; ++x) {
      // Both sides are cut to 24 bits, because QImage pixels carry an alpha byte: 0xFFFF8080
      // becomes 0xFF8080.
      const unsigned long got = XGetPixel(image, x, y) & 0xFFFFFF;
      const unsigned long expected = want.pixel(x, y) & 0xFFFFFF;
      if (got != expected) {
        char text[96];
        std::snprintf(text, sizeof text, "at %d,%d the canvas shows %06lX, not %06lX", x, y, got,
                      expected);
        difference = text;
      }
    }
  }
  // The loops stop through their conditions instead of returning, so the image is freed whatever
  // the outcome.
  XDestroyImage(image);
  return difference;
}

// After the pid and the seconds come pairs of a name and a value. A name without a value or an
// unknown name gives nothing, and main prints the usage. A repeated --refuse adds a drag; for the
// other options the last value counts.
std::optional<Options> ParseOptions(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Options o;
  o.pid = static_cast<pid_t>(std::atol(argv[1]));
  o.seconds = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    if (name == "--icon") {
      o.icon = value;
    } else if (name == "--refuse") {
      o.refuse.push_back(value);
    } else if (name == "--drop") {
      o.drop = value;
    } else if (name == "--level") {
      o.level = value;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    return Fail("usage: x11_window_check <pid> <seconds> [--icon PNG] [--refuse URI-LIST]... "
                "[--drop URI-LIST] [--level PNG]");
  }
  const pid_t pid = options->pid;
  const auto deadline = Clock::now() + std::chrono::seconds(options->seconds);

  Display* d = nullptr;
  // The server may still be starting, so a failed connection is tried again until the deadline.
  while (d == nullptr) {
    d = XOpenDisplay(nullptr);
    if (d == nullptr) {
      if (Clock::now() > deadline) return Fail("cannot open the display");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Wait for the window to be mapped and for its frame to be painted.
  std::optional<Window> window;
  int menuBar = -1;
  XWindowAttributes attributes{};
  while (Clock::now() < deadline) {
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
        // The palette was not drawn yet, so painting is not finished. The offset is cleared to
        // make the next pass search afresh, and to let the check after the loop tell a timeout
        // from success.
        menuBar = -1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!window) return Fail("no mapped window titled \"Trinket\"");
  if (menuBar < 0) return Fail("the window's controls were not drawn");

  const int clientW = attributes.width;
  // The menu bar's height is taken from the picture, not assumed: a window 610 high with a bar of
  // 22 has the wanted 588.
  const int clientH = attributes.height - menuBar;
  std::printf("window %dx%d at %d,%d; menu bar %d; client area %dx%d\n", attributes.width,
              attributes.height, attributes.x, attributes.y, menuBar, clientW, clientH);
  if (clientW != kClientWidth || clientH != kClientHeight) {
    return Fail("client area is " + std::to_string(clientW) + "x" + std::to_string(clientH));
  }

  // Centred on the screen (there is no window manager, so no frame).
  Window child;
  int rootX = 0, rootY = 0;
  // The attributes give a position relative to the parent; this one is relative to the root, as
  // the centring and the drags need it.
  XTranslateCoordinates(d, *window, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
  const int screenW = DisplayWidth(d, DefaultScreen(d));
  const int screenH = DisplayHeight(d, DefaultScreen(d));
  const int wantX = (screenW - attributes.width) / 2;
  const int wantY = (screenH - attributes.height) / 2;
  // One pixel of slack covers rounding: a width of 581 on a screen of 1280 leaves 699, whose half
  // is 349.5.
  if (std::abs(rootX - wantX) > 1 || std::abs(rootY - wantY) > 1) {
    return Fail("window at " + std::to_string(rootX) + "," + std::to_string(rootY) +
                ", centred would be " + std::to_string(wantX) + "," + std::to_string(wantY));
  }

  if (!options->icon.empty()) {
    const std::string problem = CheckIcon(d, *window, options->icon);
    if (!problem.empty()) return Fail(problem);
    std::puts("the window carries the program's icon");
  }

  const std::vector<unsigned long> aware = Cardinals(d, *window, "XdndAware", XA_ATOM);
  // The first item of XdndAware is the highest protocol version that the window supports.
  if (aware.empty() || aware[0] < static_cast<unsigned long>(kXdndVersion)) {
    return Fail("the window does not take drops (XdndAware)");
  }
  if (!options->refuse.empty() || options->drop) {
    XdndSource source(d, *window);
    // Over the level canvas.
    const int x = rootX + kCanvasLeft + 100;
    // The position messages carry root coordinates, so the window's place on the screen is added
    // to the point on the canvas.
    const int y = rootY + menuBar + kCanvasTop + 50;
    for (const std::string& uris : options->refuse) {
      const auto answer = source.dragOver(uris, x, y, deadline);
      // No answer counts as a failure too: a refusal must be stated, not merely left out.
      if (!answer) return Fail("no answer to a drag of " + OneLine(uris));
      if (answer->accepted) return Fail("a drag of " + OneLine(uris) + " was accepted");
      source.leave();
      std::printf("refused as it should be: %s\n", OneLine(uris).c_str());
    }
    if (options->drop) {
      const auto answer = source.dragOver(*options->drop, x, y, deadline);
      const std::string what = OneLine(*options->drop);
      if (!answer) return Fail("no answer to a drag of " + what);
      if (!answer->accepted) return Fail("a drag of " + what + " was refused");
      // Checked on the answer to the drag and again after the drop, since the window names an
      // action in both messages.
      if (answer->action != source.copyAction()) return Fail("the drag was not taken as a copy");
      const auto finished = source.drop(deadline);
      if (!finished) return Fail("the drop was never finished");
      if (!finished->accepted || finished->action != source.copyAction()) {
        return Fail("the drop was not taken as a copy");
      }
      std::printf("dropped: %s\n", what.c_str());
    }
  }

  if (!options->level.empty()) {
    const QImage want =
        QImage(QString::fromStdString(options->level)).convertToFormat(QImage::Format_RGB32);
    if (want.isNull()) return Fail("cannot read " + options->level);
    // Starts with a text, so that a deadline already spent on the earlier steps fails the check
    // instead of passing with nothing compared.
    std::optional<std::string> difference = "nothing compared";
    // A difference is not final: the canvas may still be painting, so it is read again until it
    // matches or time is up.
    while (Clock::now() < deadline && difference) {
      if (!Alive(pid)) return Fail("the program ended while the level was awaited");
      difference = CanvasDifference(d, *window, menuBar, want);
      if (difference) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (difference) return Fail("the level was not drawn: " + *difference);
    std::printf("the canvas shows %s\n", options->level.c_str());
  }

  // Half a second more shows whether the program survives what was just done to it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (!Alive(pid)) return Fail("the program ended after showing its window");
  XCloseDisplay(d);
  std::puts("window check passed");
  return 0;
}

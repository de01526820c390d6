#include "d88info/ordered_listing.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "system/system.h"
#include "system/terminal_text.h"

namespace {

// One image's place in the order: what it wrote, once it is done.
struct Slot {
  bool done = false;
  bool listed = false;
  std::string text;
  std::string problem;
};

// The images in the order given, which the workers take one at a time and
// which leave the program in that order.
class Order {
 public:
  Order(std::size_t count, int workers)
      : slots(count), window(2 * static_cast<std::size_t>(workers)) {}

  // The next image to list, or -1 when none is left. A worker waits while
  // it would run too far ahead of the images written, so that the done
  // ones held stay few.
  long claim() {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] {
      return claimed >= slots.size() || claimed < written + window;
    });
    return claimed < slots.size() ? static_cast<long>(claimed++) : -1;
  }

  // Waits until every image before this one is written: it may then write
  // as it goes.
  void awaitTurn(std::size_t image) {
    std::unique_lock<std::mutex> held(lock);
    changed.wait(held, [&] { return written == image; });
  }

  // The image is done: it, and every later one done, leaves in order.
  void finish(std::size_t image, Slot slot) {
    std::lock_guard<std::mutex> held(lock);
    slots[image] = std::move(slot);
    slots[image].done = true;
    for (; written < slots.size() && slots[written].done; ++written)
      writeOut(&slots[written]);
    changed.notify_all();
  }

  int status() const { return failed ? 1 : 0; }

 private:
  void writeOut(Slot* slot) {
    writeText(stdout, slot->text.c_str());
    std::fflush(stdout);
    if (!slot->listed) {
      writeText(
          stderr,
          ("d88info: " + escapedForTerminal(slot->problem) + "\n").c_str());
      failed = true;
    }
    *slot = Slot{true, slot->listed, {}, {}};
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::size_t window;
  std::size_t claimed = 0;
  std::size_t written = 0;
  bool failed = false;
};

// An image's text, gathered; past kWholeOutput, written as it comes once it
// is the image's turn.
class ImageOutput : public ListingOutput {
 public:
  ImageOutput(Order& order, std::size_t image) : order(order), image(image) {}

  void write(const std::string& text) override {
    if (streaming) {
      writeText(stdout, text.c_str());
      return;
    }
    gathered += text;
    if (gathered.size() <= kWholeOutput) return;
    order.awaitTurn(image);
    writeText(stdout, gathered.c_str());
    std::string().swap(gathered);
    streaming = true;
  }

  std::string gathered;

 private:
  Order& order;
  std::size_t image;
  bool streaming = false;
};

void work(Order* order, const std::vector<const char*>* images,
          ListingForm form, const ListingOptions* options) {
  for (long image; (image = order->claim()) >= 0;) {
    const auto at = static_cast<std::size_t>(image);
    ImageOutput out(*order, at);
    Slot slot;
    slot.listed = listImage((*images)[at], form, out, &slot.problem, *options);
    slot.text = std::move(out.gathered);
    order->finish(at, std::move(slot));
  }
}

}  // namespace

int listInOrder(const std::vector<const char*>& images, ListingForm form,
                const ListingOptions& options, int workers) {
  // An image's text that fits leaves the stream's buffer in one write. The
  // buffer is the process's, as the stream is, and outlives every write.
  static char buffer[kWholeOutput + (std::size_t{1} << 16)];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  Order order(images.size(), workers);
  std::vector<std::thread> helpers;
  // The program's own thread is a worker too; when no more threads can be
  // had, the workers there are list every image.
  for (int i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back(work, &order, &images, form, &options);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(&order, &images, form, &options);
  for (std::thread& helper : helpers) helper.join();
  return order.status();
}

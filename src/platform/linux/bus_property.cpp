/*
 * Sends one property request, then drives the bus from the calling thread until the reply callback
 * has run or time is up. The callback and the waiting loop share a Reply on the caller's stack.
 */
#include "platform/linux/bus_property.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace quivo::platform {

namespace {

struct Reply {
  const char* type;
  const std::function<bool(sd_bus_message*)>* reader;
  bool done = false;
  bool valid = false;
};

int TakeReply(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  auto& got = *static_cast<Reply*>(userdata);
  got.done = true;
  // The order matters: the reader runs only once the reply is known to be no error and its variant
  // has been entered.
  got.valid = !sd_bus_message_is_method_error(reply, nullptr) &&
              sd_bus_message_enter_container(reply, 'v', got.type) >= 0 && (*got.reader)(reply);
  return 0;
}

}  // namespace

posix::Clock::time_point BusUntil(posix::Deadline deadline) {
  constexpr std::chrono::seconds kBusMost{2};
  const posix::Clock::time_point most = posix::Clock::now() + kBusMost;
  // A deadline 500 ms away stays as it is; one 10 s away becomes 2 s.
  return deadline ? std::min(most, *deadline) : most;
}

bool ReadBusProperty(sd_bus* bus, const BusProperty& property, const char* type,
                     posix::Clock::time_point until,
                     const std::function<bool(sd_bus_message*)>& read) {
  const auto left = [until] {
    // Rounded up, so that 0.3 µs left counts as 1 and not as none.
    return std::chrono::ceil<std::chrono::microseconds>(until - posix::Clock::now()).count();
  };
  sd_bus_message* made = nullptr;
  if (left() <= 0 || sd_bus_message_new_method_call(bus, &made, property.destination, property.path,
                                                    "org.freedesktop.DBus.Properties", "Get") < 0) {
    return false;
  }
  const std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> call(made,
                                                                              sd_bus_message_unref);
  // Declared before the slot, so it is destroyed after it and the callback never outlives what it
  // writes to.
  Reply got{type, &read};
  sd_bus_slot* pending = nullptr;
  if (sd_bus_message_append(call.get(), "ss", property.interface, property.name) < 0 ||
      sd_bus_call_async(bus, &pending, call.get(), TakeReply, &got, static_cast<uint64_t>(left())) <
          0) {
    return false;
  }
  // A reply that comes after the wait has given up finds no one to take it.
  const std::unique_ptr<sd_bus_slot, decltype(&sd_bus_slot_unref)> slot(pending, sd_bus_slot_unref);
  while (!got.done) {
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return false;
    // More messages may already be queued, so they are handled before any sleep.
    if (processed > 0) continue;
    const auto wait = left();
    if (wait <= 0 || sd_bus_wait(bus, static_cast<uint64_t>(wait)) < 0) return false;
  }
  return got.valid;
}

}  // namespace quivo::platform

// One property read over D-Bus with sd-bus, bounded in time. The call is
// asynchronous: sd-bus's own waits would allow a connection's
// authentication far longer than a box can wait.
#pragma once

#include <systemd/sd-bus.h>

#include <functional>

#include "posix/clock.h"

namespace quivo::platform {

// A bus that does not answer counts as no answer: at most 2 s, and never
// past `deadline`.
posix::Clock::time_point BusUntil(posix::Deadline deadline);

struct BusProperty {
  const char* destination;
  const char* path;
  const char* interface;
  const char* name;
};

// Asks `bus` (started; its authentication may still be under way) for
// `property` and hands the reply, entered into the property's variant of
// `type`, to `read`. False when the bus has not answered by `until`, when it
// answered with an error or a value of another type, or when `read` fails.
bool ReadBusProperty(sd_bus* bus, const BusProperty& property, const char* type,
                     posix::Clock::time_point until,
                     const std::function<bool(sd_bus_message*)>& read);

}  // namespace quivo::platform

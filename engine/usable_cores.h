// How many threads a conversion or a decode should use.
#pragma once

namespace whorlview::engine {

// The processors this process may run on: its affinity mask, which taskset,
// a container or a job scheduler may have narrowed below the machine's
// count; at least 1.
int usable_cores();

}  // namespace whorlview::engine

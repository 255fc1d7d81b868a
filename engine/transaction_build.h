// A transaction made from a JSON description and the pictures it names:
//   {"version": "0400",
//    "type1": {"1.004": "CAR", "1.005": "20261215", ...},
//    "bitrate": 0.75,
//    "records": [{"type": 2, "fields": {"2.018": "DOE,JANE"}},
//                {"type": 4, "image": "r_index.png", "fgp": 2, "compression": "WSQ20"}, ...]}
// Field values are strings, a list of strings for subfields, a list of lists
// for information items. Image paths are relative to the description's
// folder and never lead out of it (no absolute paths, no ".." above it, no
// symbolic link pointing elsewhere). Plain C++ with no toolkit, shared by whorlconv and the viewer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace whorlview::engine {

// The largest description read.
inline constexpr std::uint64_t kMaxDescriptionBytes = 1 << 20;

struct TransactionBuild {
  bool ok = false;
  std::string error;  // why, naming the part of the description at fault
  std::vector<std::uint8_t> bytes;
};

// Builds the transaction `description_path` describes; pictures are read
// within `max_pixels` (0: the library's default).
TransactionBuild build_transaction(const std::string &description_path, std::uint64_t max_pixels);

// The same from description text, with image paths relative to `folder`.
TransactionBuild build_transaction_from_text(const std::string &text, const std::string &folder,
                                             std::uint64_t max_pixels);

}  // namespace whorlview::engine

// Texts about ANSI/NIST-ITL transactions shared by whorlconv and the viewer:
// which file names are transactions, field values made safe to show, and why
// a walk stopped. Plain C++ with no toolkit.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace whorlview::engine {

// The extensions of transaction files, lower case, without their dot.
inline constexpr std::array<std::string_view, 3> kTransactionExtensions{"an2", "eft", "nist"};

// True when the file name ends in one of kTransactionExtensions, in any letter case.
bool has_transaction_extension(std::string_view path);

// A field value for display: subfields (RS) separated by "; ", information
// items (US) by ", ", other control bytes written as \xNN so that no data
// steer a terminal or a table.
std::string printable_field_value(std::string_view value);

// Why the walk of a transaction stopped at a record, from
// wk_ansi_nist_damage's status.
std::string transaction_damage_reason(int status);

}  // namespace whorlview::engine

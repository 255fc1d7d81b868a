// whorlconv's commands for ANSI/NIST-ITL transactions: the list of records,
// the Type-1 fields, and one record's image written to a file. Library and
// standard library only; each prints to the streams it is given and returns
// the program's exit status.
#pragma once

#include <cstdio>

#include "whorlkit.h"

namespace whorlconv {

// True when the file name ends in ".an2", ".eft" or ".nist" (any letter
// case) or the file begins like a transaction's header record.
bool is_transaction_file(const char *path);

// `--records FILE`: one line per record, "INDEX TYPE IDC WIDTH HEIGHT
// COMPRESSION" separated by tabs, INDEX from 1, "-" for what a record lacks.
int print_records(const char *path, std::FILE *out, std::FILE *err);

// `--info FILE` for a transaction: the file, the number of records and the
// Type-1 fields by name.
int print_transaction_info(const char *path, std::FILE *out, std::FILE *err);

// `FILE OUT --record INDEX`: record INDEX's (from 1) image in OUT's format.
int extract_record(const char *transaction_path, const char *output_path, int record_number,
                   const wk_write_options *options, std::FILE *err);

}  // namespace whorlconv

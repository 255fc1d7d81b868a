// whorlconv's commands, one file each. Each prints what it reports and why it
// failed, and returns the program's exit status (see command_line.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"

namespace whorlconv {

// `IN OUT`: one picture converted, WSQ output at a bitrate or to a size.
int convert_command(const std::string &in, const std::string &out, const Options &options);

// `--batch IN_DIR OUT_DIR`: a directory tree converted on every core, with a
// progress bar on a terminal.
int batch_command(const std::vector<std::string> &names, const Options &options);

// `--info FILE`: a picture's size; a WSQ file's structure from its headers.
int info_command(const std::string &path, const Options &options);

// `--compare A B`: how far two pictures of one size lie apart.
int compare_command(const std::string &first, const std::string &second, const Options &options);

// `--thumbnail SIZE IN OUT.png`, on the arguments after --thumbnail: a small
// gray PNG of a WSQ picture for file managers' thumbnailers.
int thumbnail_command(int argc, char **argv);

// ANSI/NIST-ITL transactions (records_command.cpp).

// True when the file name ends in ".an2", ".eft" or ".nist" (any letter
// case) or the file begins like a transaction's header record.
bool is_transaction_file(const char *path);

// `--records FILE`: one line per record, "INDEX TYPE IDC WIDTH HEIGHT
// COMPRESSION" separated by tabs, INDEX from 1, "-" for what a record lacks.
int print_records(const char *path, std::FILE *out, std::FILE *err);

// `--info FILE` for a transaction: the file, the number of records and the
// Type-1 fields by name.
int print_transaction_info(const char *path, std::FILE *out, std::FILE *err);

// `TRANSACTION OUT --record INDEX`: record INDEX's (from 1) image written
// to OUT in the --to format or OUT's; Type-8 output gets its ".txt" sidecar.
int record_command(const std::string &transaction, const std::string &out, int record_number,
                   const Options &options);

// `--validate FILE`, on the arguments after --validate: one tab-separated
// line "RECORD FIELD SEVERITY MESSAGE" per finding; exit kExitOk without an
// error, kExitFailed with one, kExitUnreadable when FILE cannot be read.
int validate_command(int argc, char **argv);

// `--build DESC.json OUT`, on the arguments after --build: a transaction
// from a JSON description, written only when it passes the check.
int build_command(int argc, char **argv);

// `--edit FILE OUT [--set R:F=VALUE]... [--replace R IMAGE]... [--remove R]...
// [--bitrate B]`, on the arguments after --edit; R from 1.
int edit_command(int argc, char **argv);

// Findings as --validate prints them, one tab-separated line each.
void print_findings(const wk_ansi_nist_findings *findings, std::FILE *out);

}  // namespace whorlconv

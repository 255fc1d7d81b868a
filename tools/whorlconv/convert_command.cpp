// `whorlconv IN OUT`: one picture from a file or standard input to a file or
// standard output, in the format OUT's extension or --to names; WSQ output
// at a bitrate, or with --target-size at the one whose stream fits a size.
#include <cstdint>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "engine/wsq_encoding.h"
#include "whorlkit.h"

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

// WSQ at the bitrate whose stream is the largest within the budget.
int convert_to_size(const std::string &in, const std::string &out, const Options &options) {
  engine::Picture picture;
  if (int status = read_input(in, options, picture)) return status;
  engine::WsqSettings settings;
  // The caller has checked that --target-size is set and that the format is WSQ; without that,
  // reading the empty optional here would be undefined.
  settings.target_size = *options.target_size;
  settings.ppi = options.ppi.value_or(WK_WSQ_DEFAULT_PPI);
  settings.comment = options.comment;
  const engine::WsqEncoding encoding = engine::encode_wsq(picture.image(), settings);
  const std::string name = out == "-" ? "standard output" : out;
  // Tested ahead of the general failure so that the message can name the size asked for along with
  // the reason.
  if (encoding.status == WK_ERR_BUDGET)
    return fail(name, "cannot make a WSQ file of at most " + std::to_string(settings.target_size) +
                          " bytes: " + wk_status_message(encoding.status));
  if (!encoding.ok()) return fail(name, wk_status_message(encoding.status));
  // The report below is printed only once the write has succeeded, so a failed write gives no
  // bitrate= line.
  if (out == "-") {
    if (int status = write_standard_output(encoding.stream.data(), encoding.stream.size())) return status;
  } else if (const engine::WriteOutcome written = engine::write_bytes_file(out, encoding.stream); !written.ok()) {
    return fail(out, "cannot write the file: " + written.reason);
  }
  // The report goes where the picture does not.
  std::fprintf(out == "-" ? stderr : stdout, "bitrate=%.4f size=%zu\n", encoding.bitrate, encoding.stream.size());
  return kExitOk;
}

}  // namespace

// Settles the format and turns down contradictory options before it reads anything, so a wrong
// command line ends with kExitUsage and neither waits for standard input nor touches OUT. Later
// failures return the status of the step that failed.
int convert_command(const std::string &in, const std::string &out, const Options &options) {
  // --to wins over the name: OUT "scan.png" with --to WSQ is written as WSQ.
  const wk_format *format = options.to != nullptr ? options.to : wk_format_by_extension(out.c_str());
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) {
    // A dot counts only after the last slash: "dir/out.tif" gives ".tif", while "run.1/out" has
    // its dot at 3 and its slash at 5 and gives an empty extension.
    const std::size_t dot = out.rfind('.');
    const std::size_t slash = out.rfind('/');
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(dot) : "";
    std::fprintf(stderr, "whorlconv: %s: cannot write files with the extension '%s' (use %s, or --to)\n",
                 out.c_str(), extension.c_str(), extension_list(WK_FORMAT_WRITE).c_str());
    return kExitUsage;
  }
  const bool type8 = format == engine::type8_format();
  if (options.target_size) {
    // The size search picks the bitrate itself, so a bitrate given as well would contradict it.
    if (format != wk_format_by_name("WSQ") || options.bitrate) {
      std::fprintf(stderr, "whorlconv: --target-size needs WSQ output and no --bitrate\n");
      return kExitUsage;
    }
    if (options.group4) std::fprintf(stderr, "whorlconv: --type8 applies to .bin output only; ignored\n");
    return convert_to_size(in, out, options);
  }
  // Options the format cannot use bring a note and not a failure; the conversion still goes ahead.
  if ((format->flags & WK_FORMAT_OPTION_BITRATE) == 0 && (options.bitrate || options.ppi || options.comment))
    std::fprintf(stderr, "whorlconv: --bitrate, --ppi and --comment apply to WSQ output only; ignored\n");
  if (!type8 && options.group4) std::fprintf(stderr, "whorlconv: --type8 applies to .bin output only; ignored\n");
  if (type8 && out == "-") {
    std::fprintf(stderr, "whorlconv: Type-8 output needs a file for its sidecar\n");
    return kExitUsage;
  }

  engine::Picture picture;
  if (int status = read_input(in, options, picture)) return status;
  // Only the encoder's own NISTCOM comment unless --comment asks for more.
  picture.drop_comment();
  // Zeroed first, so a field not set below is 0 and not garbage.
  wk_write_options write{};
  write.bitrate = options.bitrate.value_or(WK_WSQ_DEFAULT_BITRATE);
  write.ppi = options.ppi.value_or(WK_WSQ_DEFAULT_PPI);
  write.comment = options.comment;
  write.type8_compression = options.group4.value_or(false) ? 1 : 0;
  write.threads = engine::usable_cores();

  if (out == "-") {
    uint8_t *data = nullptr;
    size_t size = 0;
    const int status = wk_write_memory(&picture.image(), format, &write, &data, &size);
    if (status != WK_OK) return fail("standard output", wk_status_message(status));
    // The buffer is this function's to free once wk_write_memory succeeds; the write's status is
    // held back so that a failed write frees it too.
    const int written = write_standard_output(data, size);
    wk_free(data);
    return written;
  }
  const engine::WriteOutcome outcome = engine::write_picture_file(out, picture.image(), format, write);
  if (!outcome.ok()) return fail(out, "cannot write the file: " + outcome.reason);
  return kExitOk;
}

}  // namespace whorlconv

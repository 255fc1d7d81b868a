/*
 * Composes the lines that describe the build, the available memory and the operating system.
 * Functions that query the running system fetch raw text from a file or a command and pass it to
 * parsers that work on text alone. Missing information turns into 0, a general name or an empty
 * optional, depending on the function. The platform branches are chosen at compile time.
 */
#include "system_info.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>

#include <array>

namespace whorlview {

namespace {

// System description files are a few kilobytes; more is not read.
constexpr qint64 kSystemFileLimit = 256 * 1024;

std::optional<QString> read_system_file(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.read(kSystemFileLimit));
}

qint64 meminfo_value(const QString &meminfo, const char *key) {
  // The key has to start a line, so it cannot match the tail of a longer name. It goes into the
  // pattern unescaped and must hold no special characters.
  const QRegularExpression pattern(QStringLiteral("(?:^|\\n)%1:\\s+(\\d+)").arg(key));
  const QRegularExpressionMatch match = pattern.match(meminfo);
  // -1 stands for a missing entry, which keeps it apart from a real value of 0.
  return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

struct KernelRelease {
  // With -1 for an unreadable release, the name lookup lands outside its table and falls back to
  // "macOS".
  int major = -1;
  int minor = -1;
};

KernelRelease parse_kernel_release(const QString &release) {
  // The end is left open, so "6.1.0-18-amd64" gives 6 and 1.
  static const QRegularExpression pattern("^\\s*(\\d+)\\.(\\d+)");
  const QRegularExpressionMatch match = pattern.match(release);
  if (!match.hasMatch()) return {};
  return {match.captured(1).toInt(), match.captured(2).toInt()};
}

QString unquote_shell_value(QString value) {
  value = value.trimmed();
  // Guards front and back against empty text, and keeps a lone quote from being taken for both
  // ends of a pair.
  if (value.size() < 2) return value;
  const QChar quote = value.front();
  if ((quote != '"' && quote != '\'') || value.back() != quote) return value;
  value = value.mid(1, value.size() - 2);
  // In a shell, backslashes inside single quotes are ordinary characters, so nothing is unescaped.
  if (quote == '\'') return value;
  QString unescaped;
  for (qsizetype i = 0; i < value.size(); ++i) {
    // Drops the backslash and keeps the character after it, whatever that is. A backslash at the
    // very end has nothing to escape and stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    unescaped += value[i];
  }
  return unescaped;
}

}  // namespace

QString build_platform() {
#if defined(Q_OS_MACOS)
  const QString system = "macOS";
#elif defined(Q_OS_LINUX)
  const QString system = "Linux";
#else
  const QString system = QSysInfo::kernelType();
#endif
  return system + QString(" %1-bit").arg(QT_POINTER_SIZE * 8);
}

QString compilation_line(const QString &platform, const QDate &date, const QTime &time) {
  return "Whorlview compiled for " + platform + ", compilation date: " +
         date.toString("yyyy/MM/dd") + ", time: " + time.toString("HH:mm");
}

QDate build_date(const char *compiler_date) {
  // The compiler pads single-digit days with a second space; simplified() reduces "Mar  7 2024" to
  // single spaces to fit the format.
  return QDate::fromString(QString::fromLatin1(compiler_date).simplified(), "MMM d yyyy");
}

QTime build_time(const char *compiler_time) {
  return QTime::fromString(QString::fromLatin1(compiler_time), "HH:mm:ss");
}

qint64 available_memory_kilobytes(const QString &meminfo) {
  // Tried in order of preference. A MemAvailable of 0 is a valid answer and does not fall through
  // to MemFree.
  for (const char *key : {"MemAvailable", "MemFree"})
    if (const qint64 value = meminfo_value(meminfo, key); value >= 0) return value;
  return 0;
}

qint64 GetFreeMem() {
  const std::optional<QString> meminfo = read_system_file("/proc/meminfo");
  return meminfo ? available_memory_kilobytes(*meminfo) : 0;
}

QString available_memory_line(qint64 kilobytes, const QLocale &locale) {
  QLocale grouped = locale;
  // Clears the flag in case the caller's locale leaves out the separators.
  grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  // Integer division drops the remainder: 2097152 kilobytes give 2048, and 1023 give 0.
  return "Available memory: " + grouped.toString(kilobytes / 1024) + " Mb";
}

QString macos_system_name(int kernel_major, int kernel_minor) {
  // Ordered by kernel major number from 4 upwards. Each entry stops after a dot, ready for the
  // minor number and the closing parenthesis.
  static const std::array<const char *, 17> prefixes{
      "Mac OS X Cheetah (Version 10.0.",      "Mac OS X Puma (Version 10.1.",
      "Mac OS X Jaguar (Version 10.2.",       "Mac OS X Panther (Version 10.3.",
      "Mac OS X Tiger (Version 10.4.",        "Mac OS X Leopard (Version 10.5.",
      "Mac OS X Snow Leopard (Version 10.6.", "OS X Lion (Version 10.7.",
      "OS X Mountain Lion (Version 10.8.",    "OS X Mavericks (Version 10.9.",
      "OS X Yosemite (Version 10.10.",        "OS X El Capitan (Version 10.11.",
      "macOS Sierra (Version 10.12.",         "macOS High Sierra (Version 10.13.",
      "macOS Mojave (Version 10.14.",         "macOS Catalina (Version 10.15.",
      "macOS Big Sur (Version 11."};
  // 19 gives index 15, Catalina; 20 gives 16, the last entry.
  const int index = kernel_major - 4;
  if (index < 0 || index >= int(prefixes.size())) return "macOS";
  // For the last entry the kernel's minor number runs one ahead of the system's, so 20.6 gives
  // 11.5.
  const int minor = index == 16 ? kernel_minor - 1 : kernel_minor;
  return QString::fromLatin1(prefixes[std::size_t(index)]) + QString::number(minor) + ")";
}

QString macos_system_line(const QString &kernel_release, const QStringList &sw_vers_lines) {
  const KernelRelease release = parse_kernel_release(kernel_release);
  const QString name = macos_system_name(release.major, release.minor);
  if (sw_vers_lines.size() < 3) return name;
  const QString &line = sw_vers_lines[2];
  const qsizetype colon = line.indexOf(':');
  // Trimming removes the blank or tab that follows the colon.
  const QString value = (colon < 0 ? QString() : line.mid(colon + 1)).trimmed();
  return name + " (" + value + ")";
}

QString os_release_pretty_name(const QString &os_release) {
  for (const QString &line : os_release.split('\n')) {
    const QString trimmed = line.trimmed();
    // 12 is the length of "PRETTY_NAME=". The first such line wins.
    if (trimmed.startsWith("PRETTY_NAME=")) return unquote_shell_value(trimmed.mid(12));
  }
  return {};
}

QString linux_system_line(const QString &pretty_name, const QString &kernel_release) {
  return (pretty_name.isEmpty() ? QString("Linux") : pretty_name) + " (" + kernel_release + ")";
}

std::optional<QString> system_line() {
#if defined(Q_OS_MACOS)
  QProcess sw_vers;
  sw_vers.start("sh", {"-c", "/usr/bin/sw_vers"});
  // Blocks the calling thread for up to ten seconds. The exit code has meaning only after a normal
  // exit, so that is checked first.
  if (!sw_vers.waitForFinished(10000) || sw_vers.exitStatus() != QProcess::NormalExit ||
      sw_vers.exitCode() != 0)
    return std::nullopt;
  // Empty lines are dropped, so the build stays the third entry even if blank lines come between.
  const QStringList lines =
      QString::fromUtf8(sw_vers.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  return macos_system_line(QSysInfo::kernelVersion(), lines);
#else
  std::optional<QString> os_release = read_system_file("/etc/os-release");
  // The second path is tried only when the first cannot be read, not when the first lacks a name.
  if (!os_release) os_release = read_system_file("/usr/lib/os-release");
  return linux_system_line(os_release ? os_release_pretty_name(*os_release) : QString(),
                           QSysInfo::kernelVersion());
#endif
}

}  // namespace whorlview

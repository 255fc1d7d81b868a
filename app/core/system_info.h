// The system lines of the About page: the build, the available memory and
// the operating system. The pieces that parse system files take their text,
// so that they can be checked against any content.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

namespace whorlview {

// "Linux 64-bit", "macOS 64-bit", ...: the platform the program was built for.
QString build_platform();
// "Whorlview compiled for PLATFORM, compilation date: 2024/03/07, time: 09:05"
QString compilation_line(const QString &platform, const QDate &date, const QTime &time);
// The date and time of a build from the compiler's __DATE__ ("Mar  7 2024")
// and __TIME__ ("09:05:59").
QDate build_date(const char *compiler_date);
QTime build_time(const char *compiler_time);

// Kilobytes of available memory in /proc/meminfo text: MemAvailable (which
// counts the page cache the system gives back on demand) when present,
// otherwise MemFree, otherwise 0.
qint64 available_memory_kilobytes(const QString &meminfo);
// The same for the running system; 0 when /proc/meminfo cannot be read.
qint64 GetFreeMem();
// "Available memory: 2,048 Mb": megabytes with the locale's thousands separators.
QString available_memory_line(qint64 kilobytes, const QLocale &locale);

// macOS names by kernel release: 19.6 gives "macOS Catalina (Version 10.15.6)",
// an unknown major number "macOS".
QString macos_system_name(int kernel_major, int kernel_minor);
// The name for a kernel release such as "19.6.0" followed by the build from
// the third line of the output of sw_vers ("BuildVersion: 19H2") in
// parentheses; without that line the name alone.
QString macos_system_line(const QString &kernel_release, const QStringList &sw_vers_lines);

// PRETTY_NAME of /etc/os-release text, unquoted; empty when absent.
QString os_release_pretty_name(const QString &os_release);
// "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)"; "Linux" stands in for
// a missing name.
QString linux_system_line(const QString &pretty_name, const QString &kernel_release);

// The operating-system line of the running system, or nothing when the
// system's description cannot be obtained (macOS: sw_vers did not run).
std::optional<QString> system_line();

}  // namespace whorlview

/*
 * Converts numbers to text and back through one locale setup, so that what is displayed can be
 * typed in again. The parsers ignore surrounding blanks and return nothing, not 0, for text that
 * is not a number.
 */
#include "number_format.h"

namespace whorlview {

QLocale number_locale() {
  QLocale locale;
  // Adds the flag to the locale's own options instead of replacing them.
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale;
}

QChar decimal_separator() {
  const QString separator = number_locale().decimalPoint();
  return separator.isEmpty() ? QChar('.') : separator.front();
}

QString shortest_decimal(double value) {
  return number_locale().toString(value, 'g', QLocale::FloatingPointShortest);
}

QString fixed_decimal(double value, int decimals) {
  return number_locale().toString(value, 'f', decimals);
}

std::optional<double> parse_decimal(const QString &text) {
  bool ok = false;
  const double value = number_locale().toDouble(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<int> parse_integer(const QString &text) {
  bool ok = false;
  const int value = number_locale().toInt(text.trimmed(), &ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace whorlview

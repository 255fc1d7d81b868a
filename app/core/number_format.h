// Numbers as the user reads and types them: plain decimals with the locale's
// decimal separator and no digit grouping.
#pragma once

#include <QChar>
#include <QLocale>
#include <QString>

#include <optional>

namespace whorlview {

// The default locale with digit grouping switched off.
QLocale number_locale();
QChar decimal_separator();

// Shortest text that reads back as the same double ("1.3", "0.75", "2").
QString shortest_decimal(double value);
// Fixed number of decimals ("10.667" for three).
QString fixed_decimal(double value, int decimals);

std::optional<double> parse_decimal(const QString &text);
std::optional<int> parse_integer(const QString &text);

}  // namespace whorlview

/*
 * Builds a page with a header row of logo, title, icon and OK button above two read-only text
 * boxes. The description and the version are set once in the constructor, while the system box
 * stays empty until FillSysInfo is called with the settings path. The OK button only emits
 * closeRequested, so what closing means is left to whoever is connected to that signal.
 */
#include "about_page.h"

#include "core/image_formats.h"
#include "core/system_info.h"
#include "glyphs.h"
#include "widget_helpers.h"

#include <whorlkit.h>

#include <QGridLayout>
#include <QPlainTextEdit>

namespace whorlview {

namespace {

// The description on the About page, with a line for every format the
// registry reads.
QStringList about_text() {
  // Each entry becomes one paragraph, because the constructor joins the list with line breaks.
  // Neighbouring literals with no comma or << between them merge into a single entry, so a dropped
  // separator would run two paragraphs together.
  QStringList lines{
      "Views and converts between WSQ and other graphic file formats.",
      "The Whorlkit WSQ codec library behind this program is also available as an add-on SDK for "
      "software developers.",
      "",
      "For latest version and more information please visit:",
      "https://www.tessarine.example/",
      "",
      "Supported image formats:"};
  // Appending a list adds its entries one by one, so the formats land directly under the heading
  // that ends the list above.
  lines << formats::supported_format_lines();
  lines << ""
        << "WSQ format description"
        << ""
        << "Since 1924 the FBI has collected fingerprint cards, and the collection has grown by "
           "thousands of cards every working day."
        << "By 1995 it held some 200 million cards. The FBI began to digitise them for its "
           "Integrated Automated Fingerprint Identification System (IAFIS): scanned at 500 dpi "
           "with 8-bit grayscale, one card takes about 10 Mbytes."
        << "Lossless methods reach only about 2:1 on such images, and JPEG blurs and blocks the "
           "ridge detail at useful ratios. Wavelet Scalar Quantization was therefore developed and "
           "became the FBI standard for 500 dpi fingerprint images."
        << "WSQ is a lossy method that keeps the fine ridge detail examiners rely on at typical "
           "compression ratios of 12:1 to 15:1."
        << ""
        << "WSQ file format specifications"
        << ""
        << "Name: FBI's Wavelet Scalar Quantization file format."
        << "Also known as: FBI Fingerprint Format or FBI WSQ"
        << "Application: The standard file format used by the FBI for storage and interchange of "
           "grayscale fingerprint images"
        << "Originator: FBI (U.S. Federal Bureau of Investigation)"
        << "Type: Bitmap"
        << "Colors: 8 bit grayscale"
        << "Compression: Wavelet Scalar Quantization"
        << "Maximum image size: 64K x 64K"
        << "Multiple images per file: No"
        << ""
        << "Importance of WSQ format"
        << ""
        << "Electronic fingerprints submitted to the FBI either through Integrated Automated "
           "Fingerprint Identification System (IAFIS), or Electronic Fingerprint Image Print "
           "System (EFIPS) may not be compressed with any technique other than WSQ."
        << ""
        << "Licensed under the Apache License 2.0.";
  return lines;
}

}  // namespace

TAboutPage::TAboutPage(QWidget *parent) : QWidget(parent) {
  setObjectName("TabSheetAbout");
  // Constructing the layout with the page as parent installs it as the page's layout, so the
  // widgets added below are positioned by it.
  auto *layout = new QGridLayout(this);
  AboutOkButton = button(this, "AboutOkButton", "Ok");
  WhorlviewAboutLabel = named<QLabel>(this, "WhorlviewAboutLabel");
  // This is a copy of the label's font; the change shows only once it is handed back with setFont.
  QFont bold = WhorlviewAboutLabel->font();
  bold.setBold(true);
  WhorlviewAboutLabel->setFont(bold);
  WhorlviewAboutLabel->setFixedHeight(27);
  TessarineLogoImage = named<QLabel>(this, "TessarineLogoImage");
  TessarineLogoImage->setPixmap(glyphs::maker_logo());
  WSQiconImage = named<QLabel>(this, "WSQiconImage");
  WSQiconImage->setPixmap(glyphs::wsq_icon(48));
  AboutMemo = named<QPlainTextEdit>(this, "AboutMemo");
  // Read-only blocks typing but not calls from code, so FillSysInfo can still clear and append.
  AboutMemo->setReadOnly(true);
  SysInfoMemo = named<QPlainTextEdit>(this, "SysInfoMemo");
  SysInfoMemo->setReadOnly(true);
  for (QPlainTextEdit *memo : {AboutMemo, SysInfoMemo}) {
    // Bars that are always shown keep the text area the same size whether or not the content
    // overflows.
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  // The description's paragraphs wrap at the page's width; the system lines
  // (a long settings path among them) keep theirs and scroll.
  AboutMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  SysInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With this box fixed in height, extra height on the page goes to the description above it.
  SysInfoMemo->setFixedHeight(120);

  layout->addWidget(TessarineLogoImage, 0, 0);
  layout->addWidget(WhorlviewAboutLabel, 0, 1);
  layout->addWidget(WSQiconImage, 0, 2);
  layout->addWidget(AboutOkButton, 0, 3);
  // Both text boxes span all four columns of the header row, one below the other.
  layout->addWidget(AboutMemo, 1, 0, 1, 4);
  layout->addWidget(SysInfoMemo, 2, 0, 1, 4);
  // Only the title's column stretches, so a wider page leaves the logo, icon and button at their
  // own widths and keeps the button at the right edge.
  layout->setColumnStretch(1, 1);

  WhorlviewAboutLabel->setText(QStringLiteral("Whorlview v. ") + WHORLVIEW_PRODUCT_VERSION);
  AboutMemo->setPlainText(about_text().join('\n'));
  // The signal is connected straight to the page's own signal; nothing here hides or closes the
  // page.
  connect(AboutOkButton, &QPushButton::clicked, this, &TAboutPage::closeRequested);
}

// Clearing first makes repeated calls replace the text instead of adding to it. The system line
// comes last because it is the one that can fail, and by then the other entries are already in the
// box.
bool TAboutPage::FillSysInfo(const QString &settingsFileName) {
  SysInfoMemo->clear();
  SysInfoMemo->appendPlainText("FBI certified WSQ implementation number: " +
                               QString::number(wk_wsq_implementation_number()));
  // __DATE__ and __TIME__ are fixed when this source file is compiled, so a build that recompiles
  // only other files keeps showing the earlier moment.
  SysInfoMemo->appendPlainText(
      compilation_line(build_platform(), build_date(__DATE__), build_time(__TIME__)));
  SysInfoMemo->appendPlainText("INI file location:");
  SysInfoMemo->appendPlainText(settingsFileName);
  // The figure is read at the time of the call and does not follow later changes; another call is
  // needed to refresh it. The default locale is passed along for the line.
  SysInfoMemo->appendPlainText(available_memory_line(GetFreeMem(), QLocale()));
  const std::optional<QString> system = system_line();
  // An empty optional means there is no system line to show, so the caller gets false and nothing
  // is written in its place.
  if (!system) return false;
  SysInfoMemo->appendPlainText(*system);
  return true;
}

}  // namespace whorlview

// Draws the pane's images into a folder: the six edition logos (PNG) and the alert icon "HL4_Icons" (an icns
// holding one PNG image), so that the bundle carries pictures of our own.
#include "CommandUsage.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cstdio>
#include <string>

namespace {

// One image to draw: `name` becomes the file name without its extension, `edition` is the subtitle
// (empty for the plain logo), and `codec` adds "ZYN" to it.
struct Logo {
    const char* name;
    const char* edition;
    QColor accent;
    bool codec;
};

const Logo kLogos[] = {
    {"Logo_HL40", "", QColor(0x1f, 0x6f, 0xb5), false},
    {"Logo_HL40_ZYN", "", QColor(0x1f, 0x6f, 0xb5), true},
    {"Logo_HL40_Dask", "Rack", QColor(0x3a, 0x3a, 0x3a), false},
    {"Logo_HL40_Dask_ZYN", "Rack", QColor(0x3a, 0x3a, 0x3a), true},
    {"Logo_HL40_QE", "QE", QColor(0x2e, 0x8b, 0x57), false},
    {"Logo_HL40_QE_ZYN", "QE", QColor(0x2e, 0x8b, 0x57), true},
};

QImage drawLogo(const Logo& logo)
{
    QImage image(240, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(logo.accent);
    painter.setPen(Qt::NoPen);
    // Inset by 2 pixels so that the antialiased edge stays inside the 240 by 80 image.
    painter.drawRoundedRect(QRectF(2, 2, 236, 76), 12, 12);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(14, 16, 48, 48));
    painter.setBrush(logo.accent);
    // The bar shares the disc's centre: x 30 to 46 and y 24 to 56 are centred on (38, 40), as the
    // ellipse is.
    painter.drawRect(QRectF(30, 24, 16, 32));
    // Text is drawn with the pen, which was switched off for the shapes above.
    painter.setPen(Qt::white);
    QFont font("DejaVu Sans", 26, QFont::Bold);
    painter.setFont(font);
    painter.drawText(QRectF(72, 8, 160, 40), Qt::AlignLeft | Qt::AlignVCenter, "HL40");
    font.setPointSize(11);
    // The painter holds its own copy of the font, so the smaller size counts only once it is set
    // again.
    painter.setFont(font);
    QString subtitle = QString::fromLatin1(logo.edition);
    // "Rack" becomes "Rack ZYN", while an empty edition gives "ZYN" without a leading space.
    if (logo.codec)
        subtitle += subtitle.isEmpty() ? "ZYN" : " ZYN";
    painter.drawText(QRectF(74, 46, 156, 24), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    return image;
}

QImage drawIcon()
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf2, 0xb1, 0x1b));
    // A 4-wide pen reaches 2 pixels past the outline, hence the margin around the triangle.
    painter.setPen(QPen(QColor(0x80, 0x55, 0x00), 4));
    const QPointF triangle[] = {{64, 8}, {122, 116}, {6, 116}};
    painter.drawPolygon(triangle, 3);
    painter.setBrush(Qt::black);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(58, 40, 12, 46), 5, 5);
    painter.drawEllipse(QRectF(57, 94, 14, 14));
    return image;
}

// An icns file: the magic, the file's length, then one 128-by-128 PNG entry ("ic07").
QByteArray icns(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // icns lengths are big-endian, whatever the byte order of the host.
    auto be32 = [](quint32 value) {
        QByteArray bytes(4, 0);
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    // Both lengths count their own 8-byte header: a 1000-byte PNG gives an entry length of 1008
    // and a file length of 1016.
    QByteArray entry = QByteArray("ic07") + be32(quint32(8 + png.size())) + png;
    return QByteArray("icns") + be32(quint32(8 + entry.size())) + entry;
}

}  // namespace

int main(int argc, char* argv[])
{
    const CommandUsage usage(argv[0], "<folder>");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc != 2)
        return usage.wrong();
    if (CommandUsage::looksLikeOption(argv[1]))
        return usage.wrong(std::string("unknown option ") + argv[1]);
    // Must precede the application object, whose constructor picks the platform plugin; offscreen
    // needs no display. The object in turn must exist before text is drawn.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (const Logo& logo : kLogos) {
        // Saving fails when the folder does not exist, as nothing here creates it; images saved
        // before a failure stay.
        if (!drawLogo(logo).save(folder + "/" + logo.name + ".png"))
            return 1;
    }
    QFile icon(folder + "/HL4_Icons.icns");
    return icon.open(QIODevice::WriteOnly) && icon.write(icns(drawIcon())) > 0 ? 0 : 1;
}
